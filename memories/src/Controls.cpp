#include "memories/Controls.h"

#include <QCheckBox>
#include <QLineEdit>

namespace memories {

void ActiveMapping::load(const MemoryMirror &mirror, int n, int rows)
{
    if (n < 1 || n > 5)
        return;
    const auto to = texts();
    const auto &from = mirror.boxes[n - 1];
    for (int r = 0; r < rows && r < 13; ++r) {
        if (to[r] && from[r])
            to[r]->setText(from[r]->text());
    }
    holds_ = rows >= 13 ? Holds::Memory : Holds::Mixture;
}

void ActiveMapping::put(const std::array<QString, 13> &values, const std::array<std::optional<bool>, 6> &checked)
{
    const auto to = texts();
    for (int r = 0; r < 13; ++r) {
        if (to[r])
            to[r]->setText(values[r]);
    }
    const auto boxes = flags();
    for (int i = 0; i < 6; ++i) {
        if (boxes[i] && checked[i])
            boxes[i]->setChecked(*checked[i]);
    }
    holds_ = Holds::Memory;
}

} // namespace memories
