#pragma once
#include <QObject>

class frmConfiguration;

namespace controller {

class Program;

// The handlers behind the Toolbox's page "PEDAL TYPE".
class PedalTypePage : public QObject {
    Q_OBJECT
public:
    PedalTypePage(Program &program, frmConfiguration &toolbox);

    void optSerial_Click();
    void optUSB_Click();
    void txtUSBorSerial_Change();
    void txtSerialFootPedalComPort_Change();

private:
    Program &p_;
    frmConfiguration &t_;
};

} // namespace controller
