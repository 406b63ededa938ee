/*
 * Wires option buttons so each selection first asks a guard; if it refuses, the new button is
 * unchecked and the previous one rechecked.
 */
#include "ui/Options.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPointer>
#include <QSignalBlocker>

#include <memory>

namespace ui {

namespace {

// Exclusivity, the group's and the button's own, is lifted for the swap, since an exclusive set
// will not uncheck its checked button; signals are blocked so the handlers do not run again.
void undoSelection(QAbstractButton *now, QAbstractButton *before)
{
    QButtonGroup *group = now->group();
    const bool exclusive = group && group->exclusive();
    const bool autoExclusive = now->autoExclusive();
    if (group)
        group->setExclusive(false);
    now->setAutoExclusive(false);
    {
        const QSignalBlocker quiet(now);
        now->setChecked(false);
    }
    if (before) {
        const QSignalBlocker quiet(before);
        before->setChecked(true);
    }
    now->setAutoExclusive(autoExclusive);
    if (group)
        group->setExclusive(exclusive);
}

} // namespace

void ConnectOptionClicks(QObject *context, const std::vector<QAbstractButton *> &group,
                         std::function<bool()> taken, std::function<void(int)> click)
{
    // A selection deselects the button selected before, which is told first.
    auto before = std::make_shared<QPointer<QAbstractButton>>();
    // The index passed to click is the position in group, so skipped null entries keep later
    // indexes unchanged.
    for (int i = 0; i < static_cast<int>(group.size()); ++i) {
        QAbstractButton *button = group[static_cast<std::size_t>(i)];
        if (!button)
            continue;
        QObject::connect(button, &QAbstractButton::toggled, context, [=](bool on) {
            if (!on) {
                *before = button;
                return;
            }
            // Cleared so that a later refusal cannot recheck a stale button.
            const QPointer<QAbstractButton> was = *before;
            *before = nullptr;
            // With no guard, every selection goes through.
            if (!taken || taken())
                click(i);
            else
                undoSelection(button, was);
        });
    }
}

} // namespace ui
