/*
 * Records each box, runs whileOpen on it, then answers from the front of the script, or vbNo for
 * YesNo boxes and vbOK otherwise.
 */
#include "platform/ScriptedMessageBoxes.h"

namespace platform {

int ScriptedMessageBoxes::ask(QWidget *, const QString &title, const QString &text, MsgIcon icon,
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
