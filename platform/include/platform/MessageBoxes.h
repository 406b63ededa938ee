#pragma once
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace platform {

enum class MsgIcon { Information, Exclamation, Question, Critical };
enum class MsgButtons { OK, YesNo };

// Answers as the program tests them.
constexpr int vbOK = 1;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Modal; timers keep running while it is open. Returns vbOK, vbYes or vbNo.
    // A Yes/No question is answered by its buttons only: it cannot be closed
    // or escaped.
    int show(QWidget *parent, const QString &title, const QString &text, MsgIcon icon, MsgButtons buttons);
    // Whether a box is open now. Modality holds back only the mouse and the
    // keyboard: an accessibility action still reaches the windows behind it.
    bool anyOpen() const { return open_ > 0; }

protected:
    virtual int ask(QWidget *parent, const QString &title, const QString &text, MsgIcon icon,
                    MsgButtons buttons) = 0;

private:
    int open_ = 0;
};

class QtMessageBoxes final : public MessageBoxes {
protected:
    int ask(QWidget *parent, const QString &title, const QString &text, MsgIcon icon,
            MsgButtons buttons) override;
};

} // namespace platform
