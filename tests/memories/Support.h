/*
 * Helpers shared by the memories tests. Raw opens its own sqlite3 connection to read and write
 * GeneralSettings columns by name, and row() snapshots every schema field for before-and-after
 * comparison. TempInstall makes a temporary folder holding a freshly created settings database,
 * and readAll and writeAll move whole files as bytes. PrintTo makes gtest show QString values as
 * quoted text in failure messages.
 */
#pragma once
// Real settings databases in temporary folders, and raw SQL to look behind the data source.
#include "memories/DataSource.h"
#include "memories/Schema.h"
#include "memories/SettingsDatabase.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <optional>
#include <ostream>

// gtest picks up this overload for QString values, so failures print readable quoted text instead
// of raw object bytes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace memtest {

// One raw connection, for setting up and checking rows.
class Raw {
public:
    // The default flags lack SQLITE_OPEN_CREATE, so a missing file leaves db null rather than
    // creating an empty database. sqlite3_open_v2 can return a handle even on failure, which is
    // closed here.
    explicit Raw(const QString &path, int flags = SQLITE_OPEN_READWRITE)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    // sqlite3_close on a null handle does nothing, so a failed open needs no check.
    ~Raw() { sqlite3_close(db); }
    // Copying is deleted so exactly one destructor closes each handle.
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    bool exec(const QString &sql)
    {
        return db && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // nullopt for NULL or a failed read
    std::optional<QString> get(const QString &fieldName, const QString &table = "GeneralSettings")
    {
        sqlite3_stmt *s = nullptr;
        std::optional<QString> out;
        // Brackets quote the column and table names, and ORDER BY rowid LIMIT 1 reads only the
        // first row, the single settings row.
        const QByteArray sql = ("SELECT [" + fieldName + "] FROM [" + table + "] ORDER BY rowid LIMIT 1").toUtf8();
        if (db && sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        // sqlite3_finalize accepts a null statement, so this runs whether or not prepare
        // succeeded.
        sqlite3_finalize(s);
        return out;
    }
    bool set(const QString &fieldName, const std::optional<QString> &value)
    {
        sqlite3_stmt *s = nullptr;
        // No WHERE clause: every row of GeneralSettings gets the value, which in practice is the
        // one settings row.
        const QByteArray sql = ("UPDATE GeneralSettings SET [" + fieldName + "] = ?1").toUtf8();
        bool ok = db && sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK;
        // A nullopt value leaves parameter ?1 unbound, and SQLite treats an unbound parameter as
        // NULL, so set(name, nullopt) writes NULL.
        const QByteArray v = value ? value->toUtf8() : QByteArray();
        if (ok && value)
            sqlite3_bind_text(s, 1, v.constData(), v.size(), SQLITE_TRANSIENT);
        // An UPDATE ends with SQLITE_DONE even when the table has no rows, so true does not prove
        // that a row changed.
        ok = ok && sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }
    // Every field of the row, for before/after comparisons.
    std::map<QString, std::optional<QString>> row()
    {
        std::map<QString, std::optional<QString>> out;
        // A missing column and a NULL value both map to nullopt here.
        for (const QString &f : memories::GeneralSettingsFieldNames())
            out[f] = get(f);
        return out;
    }

    sqlite3 *db = nullptr;
};

// A temporary install folder holding a fresh Korvalinth.mdb.
struct TempInstall {
    QTemporaryDir dir;
    QString db;
    TempInstall()
    {
        // Places the database where the program expects it inside the install folder; the folder
        // is new, so creation must report Created.
        db = memories::SettingsDatabasePath(dir.path());
        EXPECT_EQ(memories::CreateSettingsDatabase(db), memories::CreateResult::Created);
    }
    QString path(const QString &rel) const { return dir.path() + "/" + rel; }
};

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file yields an empty array, the same as a zero-byte file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncating first means shorter contents fully replace longer ones; true only if every byte
    // was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace memtest
