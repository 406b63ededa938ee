#pragma once
#include <functional>
#include <vector>

class QAbstractButton;
class QObject;

namespace ui {

// Runs click(i) each time option button i of one group becomes selected, by the
// user or by the program, as an option button's Click runs. While taken() says
// no, the selection is undone instead: the button selected before comes back,
// and no Click runs.
void ConnectOptionClicks(QObject *context, const std::vector<QAbstractButton *> &group,
                         std::function<bool()> taken, std::function<void(int)> click);

} // namespace ui
