#include "platform/MessageBoxes.h"

#include <QMessageBox>

namespace platform {

int QtMessageBoxes::show(QWidget *parent, const QString &title, const QString &text, MsgIcon icon,
                         MsgButtons buttons)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // The program's texts break lines with LF followed by CR; the CR shows nothing.
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    box.setText(shown);
    switch (icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Closing the box without an answer counts as No.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? vbYes : vbNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return vbOK;
}

int ScriptedMessageBoxes::show(QWidget *, const QString &title, const QString &text, MsgIcon icon,
                               MsgButtons buttons)
{
    asked.push_back({title, text, icon, buttons});
    if (whileOpen)
        whileOpen(asked.back());
    int answer = buttons == MsgButtons::YesNo ? vbNo : vbOK;
    if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
    }
    return answer;
}

} // namespace platform
