/*
 * Wires the Toolbox's pedal-type page to the main window's pedal engine. The option buttons write
 * "U" or "S" into txtUSBorSerial, and that box's change checks the matching button. A switch of
 * type stops the other poll and ends the engine's hold; for serial it also reopens the port and
 * starts polling. The COM-port box rewrites its own text and, while serial is chosen, reopens the
 * port.
 */
#include "controller/PedalTypePage.h"

#include "controller/Program.h"
#include "controller/VbText.h"
#include "controller/frmMain.h"
#include "platform/MessageBoxes.h"
#include "toolbox/frmConfiguration.h"
#include "ui/Options.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace controller {

PedalTypePage::PedalTypePage(Program &program, frmConfiguration &toolbox) : p_(program), t_(toolbox)
{
    // Clicks count only while no message box of the program is open; index 0 is optUSB and 1 is
    // optSerial, in the order of the list.
    ui::ConnectOptionClicks(this, {t_.optUSB, t_.optSerial}, [this] { return !p_.s.messages->anyOpen(); },
                            [this](int i) { i == 0 ? optUSB_Click() : optSerial_Click(); });
    connect(t_.txtUSBorSerial, &QLineEdit::textChanged, this, [this] { txtUSBorSerial_Change(); });
    connect(t_.txtSerialFootPedalComPort, &QLineEdit::textChanged, this,
            [this] { txtSerialFootPedalComPort_Change(); });
}

void PedalTypePage::optSerial_Click()
{
    t_.txtUSBorSerial->setText(QStringLiteral("S"));
    frmMain &main = p_.Main();
    main.engine.stopUsbPoll();
    main.engine.EndHoldForPedalTypeChange(); // the serial path never gives back the USB locks
    p_.g.UsbPedalNotConnected = false;
    t_.txtSerialFootPedalComPort->setEnabled(true);
    t_.lblCom->setEnabled(true);
    main.ReopenSerialPort();
    main.engine.startSerialPoll();
    t_.GiveFocus(t_.txtFocus);
}

void PedalTypePage::optUSB_Click()
{
    t_.txtUSBorSerial->setText(QStringLiteral("U"));
    t_.txtSerialFootPedalComPort->setEnabled(false);
    t_.lblCom->setEnabled(false);
    frmMain &main = p_.Main();
    main.engine.stopSerialPoll(); // the port stays open
    main.engine.EndHoldForPedalTypeChange(); // no USB report may ever come to end it
    t_.GiveFocus(t_.txtFocus);
}

void PedalTypePage::txtUSBorSerial_Change()
{
    if (t_.txtUSBorSerial->text() == QStringLiteral("U"))
        t_.optUSB->setChecked(true);
    else
        t_.optSerial->setChecked(true);
}

void PedalTypePage::txtSerialFootPedalComPort_Change()
{
    QLineEdit *box = t_.txtSerialFootPedalComPort;
    // Each write below runs this handler again, nested; afterwards the box's new text counts.
    box->setText(NumberText(LeadingNumber(box->text())));
    const double number = LeadingNumber(box->text());
    // For example "7" is rewritten to "1", and the nested run for "1" reopens the port; text with
    // no number becomes "0", then "1". Only zero and values above 4 are reset here.
    if (number == 0.0 || number > 4.0) {
        box->setText(QStringLiteral("1"));
        return;
    }
    if (t_.optSerial->isChecked()) {
        frmMain &main = p_.Main();
        main.ReopenSerialPort();
        main.engine.startSerialPoll();
        t_.GiveFocus(t_.txtFocus);
    }
}

} // namespace controller
