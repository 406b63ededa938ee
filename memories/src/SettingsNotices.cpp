/*
 * Turns failed reads and saves of the settings into messages and decides which of them reach the
 * user. An Action scope lets only the first notice of the outermost action through, and a Quiet
 * scope holds back every notice while it lives. watch sends a DataSource's failure signals into
 * tell. retry and lastTry ask each source to write back what it could not store, and then name
 * whatever is still unsaved. DescribeFailure gives the reason sentence that every message ends
 * with.
 */
#include "memories/SettingsNotices.h"
#include "memories/DataSource.h"

namespace memories {

namespace {

const QString kSave = QStringLiteral("Save");

// "A, B and C", the first letter raised.
QString listed(QStringList names)
{
    QString what = names.takeLast();
    if (!names.isEmpty())
        what = names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + what;
    what[0] = what[0].toUpper();
    return what;
}

// Whether the text is singular or plural follows the number of names. kept adds the promise of a
// later try, which is only right when the source still holds the value.
QString notSaved(const QStringList &names, const QString &why, bool kept)
{
    const bool one = names.size() == 1;
    QString text = listed(names) + QStringLiteral(" could not be saved.\n\n") + why;
    if (kept)
        text += QStringLiteral("\n\n") + (one ? QStringLiteral("It stays") : QStringLiteral("They stay"))
                + QStringLiteral(" in effect while Korvalinth runs, and Korvalinth tries again to save ")
                + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" each time it loads a memory.");
    return text;
}

} // namespace

// For MemorySelection, the text is the memory number. For example, "3" gives "the choice of
// Application 3 as the active memory". An unknown field falls back to its raw name.
QString SettingName(const QString &field, const QString &text)
{
    if (field == QStringLiteral("MemorySelection"))
        return QStringLiteral("the choice of Application %1 as the active memory").arg(text);
    if (field == QStringLiteral("USBorSerial"))
        return QStringLiteral("the choice of the pedal type");
    if (field == QStringLiteral("SerialPort"))
        return QStringLiteral("the COM port");
    return QStringLiteral("the setting ") + field;
}

// Only the outermost Action clears told_, so nested actions share a single notice.
SettingsNotices::Action::Action(SettingsNotices *notices) : notices_(notices)
{
    if (notices_ && notices_->depth_++ == 0)
        notices_->told_ = false;
}

SettingsNotices::Action::~Action()
{
    if (notices_)
        --notices_->depth_;
}

// Quiet scopes nest by counting: notices stay silent until the last one ends.
SettingsNotices::Quiet::Quiet(SettingsNotices *notices) : notices_(notices)
{
    if (notices_)
        ++notices_->quiet_;
}

SettingsNotices::Quiet::~Quiet()
{
    if (notices_)
        --notices_->quiet_;
}

// Quiet wins over everything. Inside an action, only the first notice is shown, and outside any
// action every notice is shown. If no show_ is set, nothing is shown.
void SettingsNotices::tell(const QString &topic, const QString &text)
{
    if (quiet_ > 0)
        return;
    if (depth_ > 0) {
        if (told_)
            return;
        told_ = true;
    }
    if (show_)
        show_(topic, text);
}

// ds is the context of both connections, so they end when ds is destroyed. They capture this, so
// this object must outlive ds.
void SettingsNotices::watch(DataSource &ds)
{
    QObject::connect(&ds, &DataSource::writeBackFailed, &ds, [this, &ds](const QString &field, const QString &text) {
        // A field the row lacks is not kept for another try.
        tell(kSave, notSaved({SettingName(field, text)}, DescribeFailure(ds), ds.unsavedFields().contains(field)));
    });
    QObject::connect(&ds, &DataSource::readFailed, &ds, [this, &ds] {
        tell(QStringLiteral("Settings Database"),
             QStringLiteral("Korvalinth could not read its settings.\n\n") + DescribeFailure(ds)
                 + QStringLiteral("\n\nNothing stored is changed. The memory menu and the Toolbox show the memories "
                                  "once Korvalinth can read them: it tries again each time it loads a memory."));
    });
}

// Null sources are skipped. Each source returns the fields that are still unsaved after its retry.
// Every field adds its own name, but a reason shared by several sources is listed once.
SettingsNotices::Unsaved SettingsNotices::tryAgain(const std::vector<DataSource *> &sources)
{
    Unsaved out;
    for (DataSource *ds : sources) {
        if (!ds)
            continue;
        const QStringList fields = ds->RetryWriteBacks();
        if (fields.isEmpty())
            continue;
        for (const QString &field : fields)
            out.names << SettingName(field, ds->unsavedText(field).value_or(QString()));
        out.count += int(fields.size());
        const QString reason = DescribeFailure(*ds);
        if (!out.why.contains(reason))
            out.why << reason;
    }
    return out;
}

// kept is true here because the sources still hold the fields for the next load.
void SettingsNotices::retry(const std::vector<DataSource *> &sources)
{
    const Unsaved still = tryAgain(sources);
    if (still.count > 0)
        tell(kSave, notSaved(still.names, still.why.join(QStringLiteral("\n\n")), true));
}

// This calls show_ directly, so neither a Quiet scope nor an earlier notice of the action can hold
// it back.
void SettingsNotices::lastTry(const std::vector<DataSource *> &sources)
{
    const Unsaved lost = tryAgain(sources);
    if (lost.count == 0)
        return;
    const bool one = lost.count == 1;
    // The last word of the run: told whatever an action said before.
    if (show_)
        show_(kSave, listed(lost.names) + QStringLiteral(" could not be saved, and ")
                         + (one ? QStringLiteral("is") : QStringLiteral("are"))
                         + QStringLiteral(" lost as Korvalinth ends.\n\n") + lost.why.join(QStringLiteral("\n\n")));
}

// File and table come from the source, so each sentence names what failed. None and Other fall
// through to the generic sentence, which adds lastError only when there is one.
QString DescribeFailure(const DataSource &ds)
{
    const QString file = ds.databaseName();
    const QString table = ds.recordSource();
    switch (ds.failure()) {
    case Failure::Busy:
        return "Another program is using " + file + ".";
    case Failure::ReadOnly:
        return file + " is read-only.";
    case Failure::ReadOnlyFolder:
        return "The folder of " + file + " is read-only, and a change of the file needs to write there.";
    case Failure::CannotOpen:
        return file + " cannot be opened: it is missing, or Korvalinth may not read it.";
    case Failure::NotADatabase:
        return file + " is damaged or is not a settings database of Korvalinth.";
    case Failure::NoTable:
        return file + " is not a settings database of Korvalinth: it has no table " + table + ".";
    case Failure::NoRow:
        return "The table " + table + " in " + file + " has no row.";
    case Failure::NoField:
        return "The table " + table + " in " + file + " has no field " + ds.failedField() + ".";
    case Failure::TooSlow:
        return file + " cannot be read: reading it does not come to an end.";
    case Failure::None:
    case Failure::Other:
        break;
    }
    if (ds.lastError().isEmpty())
        return file + " cannot be read or written.";
    return file + " cannot be read or written (" + ds.lastError() + ").";
}

} // namespace memories
