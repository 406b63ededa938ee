#include "memories/Memories.h"
#include "memories/DataSource.h"
#include "memories/Schema.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace memories {

namespace {

const char *const CaptionProperty = "memoryCaption";

bool validNumber(int n)
{
    return n >= 1 && n <= 5;
}

void menuStep(ActivationContext &ctx, int n)
{
    if (!ctx.menu)
        return;
    if (QAction *entry = ctx.menu->mnuApp[n - 1])
        entry->setEnabled(false);
    for (int i = 1; i <= 5; ++i) {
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
    if (!ctx.toolboxData)
        return;
    ctx.toolboxData->setDatabaseName(ctx.programDir + "/Korvalinth.mdb");
    ctx.toolboxData->setRecordSource("GeneralSettings");
    ctx.toolboxData->Refresh(); // a failure leaves the mirror as last loaded
}

void copyStep(ActivationContext &ctx, int n, int rows)
{
    if (!ctx.mapping)
        return;
    if (ctx.mirror) {
        const auto to = ctx.mapping->texts();
        const auto &from = ctx.mirror->boxes[n - 1];
        for (int r = 0; r < rows; ++r) {
            if (to[r] && from[r])
                to[r]->setText(from[r]->text());
        }
    }
    ctx.mapping->holdsMemory = true;
}

void flagStep(ActivationContext &ctx, int n)
{
    if (!ctx.mapping)
        return;
    const QStringList fields = MemoryFlagFieldNames(n);
    const auto boxes = ctx.mapping->flags();
    for (int i = 0; i < 6; ++i) {
        if (!boxes[i])
            continue;
        const std::optional<QString> value =
            ctx.toolboxData ? ctx.toolboxData->field(fields[i]) : std::nullopt;
        boxes[i]->setChecked(value && *value == QLatin1String("True"));
    }
}

void labelStep(ActivationContext &ctx, const QString &caption)
{
    if (ctx.usbPedalNotConnected && ctx.usbPedalNotConnected())
        return;
    if (!ctx.labelNoFootPedalConnected)
        return;
    // A name is shown as typed, never as markup.
    ctx.labelNoFootPedalConnected->setTextFormat(Qt::PlainText);
    ctx.labelNoFootPedalConnected->setText(caption);
}

QString entryCaption(const ActivationContext &ctx, int n)
{
    return ctx.menu ? MenuCaption(ctx.menu->mnuApp[n - 1]) : QString();
}

} // namespace

bool SaveMemory(int n, DataSource &ds, const ActiveMapping &mapping)
{
    if (!validNumber(n))
        return false;
    const QStringList fields = MemoryFieldNames(n);
    const auto texts = mapping.texts();
    const auto flags = mapping.flags();

    if (!ds.BeginTrans())
        return false;
    bool ok = ds.Edit();
    for (int i = 0; ok && i < 13; ++i)
        ok = texts[i] && ds.setField(fields[i], texts[i]->text());
    for (int i = 0; ok && i < 6; ++i) {
        // Only a plainly checked box is set; the greyed state is not.
        ok = flags[i] && ds.setField(fields[13 + i], flags[i]->checkState() == Qt::Checked
                                                         ? QStringLiteral("True")
                                                         : QStringLiteral("False"));
    }
    ok = ok && ds.Update();
    ok = ok && ds.CommitTrans();
    if (!ok) {
        ds.CancelUpdate();
        ds.Rollback();
    }
    return ok;
}

bool SaveActiveApplicationMemory(const QString &memorySelected, DataSource &ds,
                                 const ActiveMapping &mapping)
{
    int n = MemoryNumberOf(memorySelected);
    if (n == 0) {
        // Nothing was loaded for a number outside 1 to 5: writing memory 1
        // would overwrite it with an empty working copy.
        if (!mapping.holdsMemory)
            return false;
        n = 1;
    }
    return SaveMemory(n, ds, mapping);
}

void ActivateFromMainWindow(ActivationContext &ctx)
{
    if (!ctx.txtMemorySelected)
        return;
    const int n = MemoryNumberOf(ctx.txtMemorySelected->text());
    if (n == 0)
        return;
    menuStep(ctx, n);
    reloadStep(ctx);
    copyStep(ctx, n, 13);
    flagStep(ctx, n);
    labelStep(ctx, entryCaption(ctx, n));
}

void ActivateFromMenu(ActivationContext &ctx, int n)
{
    if (ctx.lblSequence)
        ctx.lblSequence->setText(QString());
    if (!validNumber(n))
        return;
    const QString caption = entryCaption(ctx, n);
    if (caption.isEmpty())
        return;
    labelStep(ctx, caption);
    menuStep(ctx, n);
    numberStep(ctx, n);
    reloadStep(ctx);
    copyStep(ctx, n, 6);
    flagStep(ctx, n);
}

void ActivateFromToolbox(ActivationContext &ctx, int n)
{
    if (!validNumber(n))
        return;
    if (ctx.pressSave)
        ctx.pressSave();
    if (auto *frame = qobject_cast<QGroupBox *>(ctx.framePedalAssignments))
        frame->setTitle("Application " + QString::number(n));
    numberStep(ctx, n);
    reloadStep(ctx);
    copyStep(ctx, n, 13);
    flagStep(ctx, n);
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
    if (!validNumber(n))
        return;
    QAction *entry = menu.mnuApp[n - 1];
    if (!entry)
        return;
    SetMenuCaption(entry, name);
    if (QAction *sep = menu.mnuSep[n - 1])
        sep->setVisible(!MenuCaption(entry).isEmpty());
}

} // namespace memories
