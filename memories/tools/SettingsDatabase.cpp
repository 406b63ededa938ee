/*
 * Creates the settings database for a fresh installation. FreshGeneralSettingsRow builds the
 * default GeneralSettings row from the first five typical-application presets plus four fixed
 * fields. CreateSettingsDatabase builds a SQLite file holding GeneralSettings and RevisionInfo
 * under a hidden temporary name in the target's folder, then hard-links it to the target name. An
 * existing target, or a dangling symlink there, is reported as AlreadyPresent and left alone. On
 * every return the QTemporaryFile removes the temporary name, so a failed build leaves nothing
 * behind.
 */
#include "memories/SettingsDatabase.h"
#include "memories/DataSource.h"
#include "memories/Presets.h"
#include "memories/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace memories {

// Yields 5 × 19 = 95 memory pairs followed by 4 fixed ones, 99 in all. It assumes at least five
// presets exist.
std::vector<std::pair<QString, QString>> FreshGeneralSettingsRow()
{
    std::vector<std::pair<QString, QString>> row;
    // Booleans are stored as the text True or False, like every other value here.
    auto flag = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    for (int n = 1; n <= 5; ++n) {
        // A new user finds the first five typical applications ready to pick.
        const TypicalApplicationPreset &p = TypicalApplicationPresets[n - 1];
        const QStringList names = MemoryFieldNames(n);
        // The order must match the order of the names in MemoryFieldNames(n): six sequences, the
        // name, six descriptions, then a pressed and a released repeat flag per pedal. The
        // released repeat is always False.
        const QString values[19] = {
            p.left.pressedSequence,     p.center.pressedSequence,     p.right.pressedSequence,
            p.left.releasedSequence,    p.center.releasedSequence,    p.right.releasedSequence,
            p.name,
            p.left.pressedDescription,  p.center.pressedDescription,  p.right.pressedDescription,
            p.left.releasedDescription, p.center.releasedDescription, p.right.releasedDescription,
            flag(p.left.pressedRepeat),   flag(false),
            flag(p.center.pressedRepeat), flag(false),
            flag(p.right.pressedRepeat),  flag(false)};
        for (int i = 0; i < 19; ++i)
            row.emplace_back(names[i], values[i]);
    }
    // Memory 1 is selected, with U in USBorSerial, port 1 and an empty OEM field.
    row.emplace_back("MemorySelection", "1");
    row.emplace_back("USBorSerial", "U");
    row.emplace_back("SerialPort", "1");
    row.emplace_back("OEM", "");
    return row;
}

QString FreshRevision()
{
    return QStringLiteral("1");
}

namespace {

// Double quotes make SQLite read the text as an identifier: MemorySelection becomes
// "MemorySelection".
QString quoted(const QString &name)
{
    return '"' + name + '"';
}

// Runs SQL that returns no rows. On failure it stores SQLite's own message, or the connection's
// last error when sqlite3_exec gave none, and frees the message.
bool exec(sqlite3 *db, const QString &sql, QString *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Builds one INSERT with a ? per pair, for example INSERT INTO "RevisionInfo" ("Revision") VALUES
// (?), and binds every value as text.
bool insertRow(sqlite3 *db, const QString &table, const std::vector<std::pair<QString, QString>> &row,
               QString *error)
{
    QStringList names, marks;
    for (const auto &[name, value] : row) {
        names << quoted(name);
        marks << "?";
    }
    const QByteArray sql = ("INSERT INTO " + quoted(table) + " (" + names.join(", ") + ") VALUES ("
                            + marks.join(", ") + ")").toUtf8();
    sqlite3_stmt *stmt = nullptr;
    bool ok = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < int(row.size()); ++i) {
        const QByteArray v = row[i].second.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because v is destroyed at the end of each
        // iteration.
        ok = sqlite3_bind_text(stmt, i + 1, v.constData(), v.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
    if (!ok && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return ok;
}

// Opens the existing, empty temporary file without SQLITE_OPEN_CREATE, and SQLite treats an empty
// file as an empty database. The && chain stops at the first failure before COMMIT, and closing
// with the transaction still open rolls it back.
bool build(const QString &path, QString *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    QStringList columns;
    for (const QString &name : GeneralSettingsFieldNames())
        columns << quoted(name) + " TEXT";
    bool ok = exec(db, "BEGIN", error)
              && exec(db, "CREATE TABLE \"GeneralSettings\" (" + columns.join(", ") + ")", error)
              && exec(db, "CREATE TABLE \"RevisionInfo\" (\"Revision\" TEXT)", error)
              && insertRow(db, "GeneralSettings", FreshGeneralSettingsRow(), error)
              && insertRow(db, "RevisionInfo", {{"Revision", FreshRevision()}}, error)
              && exec(db, "COMMIT", error);
    // A failed close also fails the build, and its message replaces any earlier one.
    if (sqlite3_close(db) != SQLITE_OK) {
        ok = false;
        if (error)
            *error = QStringLiteral("cannot close the new database");
    }
    return ok;
}

} // namespace

// exists() is false for a dangling symlink, so isSymLink() is what keeps such a name from being
// created through.
CreateResult CreateSettingsDatabase(const QString &path, QString *error)
{
    QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return CreateResult::AlreadyPresent;

    // The temporary file goes in the same folder because link() only works within one filesystem.
    QTemporaryFile tmp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    if (!tmp.open()) {
        if (error)
            *error = tmp.errorString();
        return CreateResult::Failed;
    }
    // The Qt handle is closed so that SQLite opens the file by name. The file itself stays until
    // tmp is destroyed.
    tmp.close();
    if (!build(tmp.fileName(), error))
        return CreateResult::Failed;
    // Owner read/write, read for group and others.
    QFile::setPermissions(tmp.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                              | QFile::ReadOther);

    // A hard link never replaces a file that appeared meanwhile.
    const QByteArray from = QFile::encodeName(tmp.fileName());
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    // link() fails with EEXIST instead of overwriting. Another process that created the target
    // first therefore wins, and the result is AlreadyPresent.
    if (::link(from.constData(), to.constData()) != 0) {
        const int err = errno;
        if (err == EEXIST)
            return CreateResult::AlreadyPresent;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return CreateResult::Failed;
    }
    return CreateResult::Created; // the temporary name goes with tmp
}

} // namespace memories
