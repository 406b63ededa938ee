/*
 * Fills the working copy's text boxes and repeat check boxes from a memory's mirror boxes, from
 * read flag texts or from given values, and records what it now holds. Each fill ends in noteFill,
 * which snapshots every box's text and checked state; untouched compares the boxes against that
 * snapshot, so edits made since the last fill show.
 */
#include "memories/Controls.h"

#include <QCheckBox>
#include <QLineEdit>

namespace memories {

void ActiveMapping::load(const MemoryMirror &mirror, int n, int rows)
{
    if (!IsMemoryNumber(n))
        return;
    const auto to = texts();
    const auto &from = mirror.boxes[n - 1];
    for (int r = 0; r < rows && r < MemoryTextCount; ++r) {
        if (to[r] && from[r])
            to[r]->setText(from[r]->text());
    }
    // With rows 5, only the first five texts come from memory n and the rest keep older text, so
    // the copy is a Mixture; 13 or more rows give Memory.
    holds_ = rows >= MemoryTextCount ? Holds::Memory : Holds::Mixture;
    noteFill();
}

void ActiveMapping::loadFlags(const std::array<std::optional<QString>, MemoryFlagCount> &values)
{
    const auto boxes = flags();
    flagsRead_ = true;
    for (int i = 0; i < MemoryFlagCount; ++i) {
        // Stays true only when all six values were read; a missing value unchecks its box.
        flagsRead_ = flagsRead_ && values[i].has_value();
        if (boxes[i])
            boxes[i]->setChecked(values[i] && *values[i] == QLatin1String("True"));
    }
    noteFill();
}

void ActiveMapping::put(const std::array<QString, MemoryTextCount> &values,
                        const std::array<std::optional<bool>, MemoryFlagCount> &checked)
{
    const auto to = texts();
    for (int r = 0; r < MemoryTextCount; ++r) {
        if (to[r])
            to[r]->setText(values[r]);
    }
    const auto boxes = flags();
    for (int i = 0; i < MemoryFlagCount; ++i) {
        // A flag without a value leaves its box as it was.
        if (boxes[i] && checked[i])
            boxes[i]->setChecked(*checked[i]);
    }
    holds_ = Holds::Memory;
    flagsRead_ = true;
    noteFill();
}

void ActiveMapping::holdNothing()
{
    holds_ = Holds::Nothing;
    noteFill();
}

void ActiveMapping::noteFill()
{
    const auto boxes = texts();
    for (int r = 0; r < MemoryTextCount; ++r)
        filledTexts_[r] = boxes[r] ? boxes[r]->text() : QString();
    const auto checks = flags();
    for (int i = 0; i < MemoryFlagCount; ++i)
        filledFlags_[i] = checks[i] && checks[i]->checkState() == Qt::Checked;
}

bool ActiveMapping::untouched() const
{
    const auto boxes = texts();
    for (int r = 0; r < MemoryTextCount; ++r) {
        if ((boxes[r] ? boxes[r]->text() : QString()) != filledTexts_[r])
            return false;
    }
    const auto checks = flags();
    for (int i = 0; i < MemoryFlagCount; ++i) {
        if ((checks[i] && checks[i]->checkState() == Qt::Checked) != filledFlags_[i])
            return false;
    }
    return true;
}

} // namespace memories
