#include "platform/MessageBoxes.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

namespace platform {

namespace {

// A box that only its buttons answer. A Yes/No question has no close box,
// and neither Esc nor the window manager's close takes it away: the question
// stays until it is answered.
class AnswerOnlyBox final : public QMessageBox {
public:
    explicit AnswerOnlyBox(QWidget *parent, bool question) : QMessageBox(parent), question_(question)
    {
        if (question_)
            setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
                           & ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (question_) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (question_ && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    const bool question_;
};

} // namespace

int MessageBoxes::show(QWidget *parent, const QString &title, const QString &text, MsgIcon icon, MsgButtons buttons)
{
    struct Open {
        int &count;
        explicit Open(int &c) : count(c) { ++count; }
        ~Open() { --count; }
    } open(open_);
    return ask(parent, title, text, icon, buttons);
}

int QtMessageBoxes::ask(QWidget *parent, const QString &title, const QString &text, MsgIcon icon,
                         MsgButtons buttons)
{
    AnswerOnlyBox box(parent, buttons == MsgButtons::YesNo);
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
        box.exec();
        return box.clickedButton() == box.button(QMessageBox::Yes) ? vbYes : vbNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return vbOK;
}

} // namespace platform
