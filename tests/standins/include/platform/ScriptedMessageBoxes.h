#pragma once
#include "platform/MessageBoxes.h"

#include <QString>
#include <functional>
#include <vector>

namespace platform {

// Records every box and answers from a script (vbOK / vbNo when the script runs out).
class ScriptedMessageBoxes final : public MessageBoxes {
public:
    struct Asked {
        QString title, text;
        MsgIcon icon;
        MsgButtons buttons;
    };
    std::vector<Asked> asked;
    std::vector<int> answers;
    // Runs while the box is "open", as timers would under a real one.
    std::function<void(const Asked &)> whileOpen;

    int ask(QWidget *parent, const QString &title, const QString &text, MsgIcon icon,
            MsgButtons buttons) override;
};

} // namespace platform
