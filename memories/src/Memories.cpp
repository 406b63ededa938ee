#include "memories/Memories.h"
#include "memories/DataSource.h"
#include "memories/Schema.h"
#include "memories/SettingsNotices.h"
#include "platform/PlainText.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <optional>

namespace memories {

namespace {

const char *const CaptionProperty = "memoryCaption";

void menuStep(ActivationContext &ctx, int n)
{
    if (!ctx.menu)
        return;
    if (QAction *entry = ctx.menu->mnuApp[n - 1])
        entry->setEnabled(false);
    for (int i = 1; i <= MemoryCount; ++i) {
        if (i == n)
            continue;
        if (QAction *entry = ctx.menu->mnuApp[i - 1])
            entry->setEnabled(true);
    }
}

void numberStep(ActivationContext &ctx, int n)
{
    if (ctx.txtMemorySelected)
        ctx.txtMemorySelected->setText(QString::number(n));
}

void reloadStep(ActivationContext &ctx)
{
    if (ctx.toolboxData) {
        ctx.toolboxData->setDatabaseName(SettingsDatabasePath(ctx.programDir));
        ctx.toolboxData->setRecordSource("GeneralSettings");
    }
    // A failure leaves the mirror as last loaded. The bound settings that could
    // not be stored stay as the user chose them, and are written again.
    const bool reloaded = ctx.toolboxData && ctx.toolboxData->Refresh();
    if (ctx.notices)
        ctx.notices->retry({reloaded ? ctx.toolboxData : nullptr, ctx.mainData});
}

void copyStep(ActivationContext &ctx, int n, int rows)
{
    if (!ctx.mapping)
        return;
    // A mirror that never showed a row holds nothing to copy.
    if (ctx.mirror && ctx.toolboxData && ctx.toolboxData->boxesLoaded())
        ctx.mapping->load(*ctx.mirror, n, rows);
    else
        ctx.mapping->holdNothing();
}

void flagStep(ActivationContext &ctx, int n)
{
    if (!ctx.mapping)
        return;
    const QStringList fields = MemoryFlagFieldNames(n);
    std::array<std::optional<QString>, MemoryFlagCount> values;
    for (int i = 0; i < MemoryFlagCount; ++i)
        values[i] = ctx.toolboxData ? ctx.toolboxData->field(fields[i]) : std::nullopt;
    ctx.mapping->loadFlags(values);
}

void labelStep(ActivationContext &ctx, const QString &caption)
{
    if (ctx.usbPedalNotConnected && ctx.usbPedalNotConnected())
        return;
    if (!ctx.labelNoFootPedalConnected)
        return;
    platform::ShowPlainText(ctx.labelNoFootPedalConnected, caption);
}

QString entryCaption(const ActivationContext &ctx, int n)
{
    return ctx.menu ? MenuCaption(ctx.menu->mnuApp[n - 1]) : QString();
}

// The texts a save of the working copy writes, in field order; nullopt for a missing control.
std::array<std::optional<QString>, MemoryFieldCount> savedTexts(const ActiveMapping &mapping)
{
    std::array<std::optional<QString>, MemoryFieldCount> out;
    const auto texts = mapping.texts();
    const auto flags = mapping.flags();
    for (int i = 0; i < MemoryTextCount; ++i) {
        if (texts[i])
            out[i] = texts[i]->text();
    }
    for (int i = 0; i < MemoryFlagCount; ++i) {
        // Only a plainly checked box is set; the greyed state is not.
        if (flags[i])
            out[MemoryTextCount + i] = flags[i]->checkState() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
    }
    return out;
}

} // namespace

bool SaveMemory(int n, DataSource &ds, const ActiveMapping &mapping)
{
    if (!IsMemoryNumber(n))
        return false;
    const QStringList fields = MemoryFieldNames(n);
    const auto values = savedTexts(mapping);

    if (!ds.BeginTrans())
        return false;
    bool ok = ds.Edit();
    for (int i = 0; ok && i < MemoryFieldCount; ++i)
        ok = values[i] && ds.setField(fields[i], *values[i]);
    ok = ok && ds.Update();
    ok = ok && ds.CommitTrans();
    if (!ok) {
        ds.CancelUpdate();
        ds.Rollback();
    }
    return ok;
}

bool MemoryIsStored(int n, const DataSource &ds, const ActiveMapping &mapping)
{
    if (!IsMemoryNumber(n))
        return false;
    const QStringList fields = MemoryFieldNames(n);
    const auto values = savedTexts(mapping);
    for (int i = 0; i < MemoryFieldCount; ++i) {
        if (!values[i] || ds.field(fields[i]) != values[i])
            return false;
    }
    return true;
}

SaveOutcome SaveActiveApplicationMemory(const QString &memorySelected, DataSource &ds,
                                        const ActiveMapping &mapping)
{
    const int n = IsMemoryNumber(MemoryNumberOf(memorySelected)) ? MemoryNumberOf(memorySelected) : 1;
    switch (mapping.holds()) {
    case ActiveMapping::Holds::Nothing:
        // Nobody changed anything: there is nothing to save, and nothing to say.
        if (mapping.untouched())
            return {};
        // Nothing read is in it: it would overwrite the memory with what nobody saw.
        return {n, false,
                QStringLiteral("Korvalinth could not read Application %1, so what the Toolbox shows is not saved over "
                               "it.")
                    .arg(n)};
    case ActiveMapping::Holds::Mixture:
        return {n, false,
                QStringLiteral("The Toolbox holds the hot-key sequences of one application with the name and the "
                               "descriptions of another, and Korvalinth does not save such a mixture.")};
    case ActiveMapping::Holds::Memory:
        break;
    }
    if (SaveMemory(n, ds, mapping))
        return {n, true, {}};
    // Nothing is lost when the memory already holds the working copy.
    return {n, MemoryIsStored(n, ds, mapping), DescribeFailure(ds)};
}

void ReopenUnread(ActivationContext &ctx)
{
    if (ctx.mainData && !ctx.mainData->boxesLoaded())
        ctx.mainData->Refresh();
    if (ctx.toolboxData && !ctx.toolboxData->boxesLoaded())
        ctx.toolboxData->Refresh();
}

void LoadWholeMemory(ActivationContext &ctx, int n)
{
    copyStep(ctx, n, MemoryTextCount);
    flagStep(ctx, n);
}

void ActivateFromMainWindow(ActivationContext &ctx)
{
    // A memory load is one action: it tells at most one thing.
    const SettingsNotices::Action action(ctx.notices);
    // The number read anew when the main window's row could not be read; the
    // Toolbox's row is read by the reload step.
    if (ctx.mainData && !ctx.mainData->boxesLoaded())
        ctx.mainData->Refresh();
    if (!ctx.txtMemorySelected)
        return;
    const int n = MemoryNumberOf(ctx.txtMemorySelected->text());
    if (n == 0)
        return;
    menuStep(ctx, n);
    if (!(ctx.chooseInToolbox && ctx.chooseInToolbox(n))) {
        reloadStep(ctx);
        copyStep(ctx, n, MemoryTextCount);
        flagStep(ctx, n);
    }
    labelStep(ctx, entryCaption(ctx, n));
}

void ActivateFromMenu(ActivationContext &ctx, int n)
{
    const SettingsNotices::Action action(ctx.notices);
    // The captions come from the Toolbox's row: read it if it never was.
    ReopenUnread(ctx);
    if (ctx.lblSequence)
        ctx.lblSequence->setText(QString());
    if (!IsMemoryNumber(n))
        return;
    const QString caption = entryCaption(ctx, n);
    if (caption.isEmpty())
        return;
    if (ctx.chooseInToolbox && ctx.chooseInToolbox(n)) {
        // The user may have kept unsaved edits and stayed: the menu and the
        // label follow the memory that is active now.
        const int active = ctx.txtMemorySelected ? MemoryNumberOf(ctx.txtMemorySelected->text()) : 0;
        if (IsMemoryNumber(active)) {
            labelStep(ctx, entryCaption(ctx, active));
            menuStep(ctx, active);
        }
        return;
    }
    labelStep(ctx, caption);
    menuStep(ctx, n);
    numberStep(ctx, n);
    reloadStep(ctx);
    copyStep(ctx, n, PedalEventCount); // the six sequences
    flagStep(ctx, n);
}

bool ActivateFromToolbox(ActivationContext &ctx, int n)
{
    const SettingsNotices::Action action(ctx.notices);
    if (!IsMemoryNumber(n))
        return true;
    ReopenUnread(ctx);
    if (ctx.pressSave && !ctx.pressSave())
        return false;
    if (auto *frame = qobject_cast<QGroupBox *>(ctx.framePedalAssignments))
        frame->setTitle("Application " + QString::number(n));
    numberStep(ctx, n);
    reloadStep(ctx);
    copyStep(ctx, n, MemoryTextCount);
    flagStep(ctx, n);
    return true;
}

void SetMenuCaption(QAction *entry, const QString &caption)
{
    if (!entry)
        return;
    entry->setProperty(CaptionProperty, caption);
    QString shown = caption;
    shown.replace('&', QLatin1String("&&"));
    // A menu bar gives an entry without text no room: blanks keep an unnamed
    // memory's entry there to be clicked.
    entry->setText(shown.isEmpty() ? QStringLiteral("   ") : shown);
}

QString MenuCaption(const QAction *entry)
{
    if (!entry)
        return {};
    const QVariant v = entry->property(CaptionProperty);
    if (v.isValid())
        return v.toString();
    return entry->text(); // never set through SetMenuCaption
}

void ApplyCaptionRule(MemoryMenu &menu, int n, const QString &name)
{
    if (!IsMemoryNumber(n))
        return;
    QAction *entry = menu.mnuApp[n - 1];
    if (!entry)
        return;
    SetMenuCaption(entry, name);
    if (QAction *sep = menu.mnuSep[n - 1])
        sep->setVisible(!MenuCaption(entry).isEmpty());
}

} // namespace memories
