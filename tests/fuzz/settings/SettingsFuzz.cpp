#include "SettingsFuzz.h"

#include "memories/DataSource.h"
#include "memories/Schema.h"
#include "memories/SettingsDatabase.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace settingsfuzz {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "settings fuzz: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString ScratchFolder()
{
    // In memory where there is such a folder: every save and copy syncs its file.
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/settings-fuzz-XXXXXX")
                                                       : QDir::tempPath() + QStringLiteral("/settings-fuzz-XXXXXX"));
    return dir.path();
}

const QByteArray &FreshDatabase()
{
    static const QByteArray bytes = [] {
        const QString path = ScratchFolder() + "/fresh.mdb";
        if (memories::CreateSettingsDatabase(path) != memories::CreateResult::Created)
            fail("cannot create a fresh settings database");
        return ReadFile(path);
    }();
    return bytes;
}

namespace {

bool exec(sqlite3 *db, const QByteArray &sql)
{
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

QByteArray quoted(const QString &name)
{
    return '"' + name.toUtf8() + '"';
}

} // namespace

Recipe WriteDatabase(const QString &path, const std::uint8_t *data, std::size_t size, const QByteArray &fresh)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    Recipe recipe;
    QFile::remove(path + "-journal");
    if (input.startsWith(QByteArray("SQLite format 3\0", 16))) {
        recipe.raw = true;
        if (!WriteFile(path, input))
            fail("cannot write the database file");
        return recipe;
    }
    if (!WriteFile(path, fresh))
        fail("cannot write the database file");
    QList<QByteArray> lines = input.split('\n');
    recipe.options = lines.isEmpty() ? QByteArray() : lines.takeFirst();

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("cannot open the fresh copy");
    const QStringList fields = memories::GeneralSettingsFieldNames();
    exec(db, "BEGIN");
    for (int i = 0; i < int(lines.size()) && i < int(fields.size()); ++i) {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = "UPDATE GeneralSettings SET " + quoted(fields[i]) + " = ?1";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            const QByteArray &v = lines[i];
            if (v == "\\N")
                sqlite3_bind_null(st, 1);
            else if (recipe.has('B'))
                sqlite3_bind_blob(st, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(st, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
    const QByteArray &o = recipe.options;
    for (int i = 0; i + 1 < o.size(); ++i) {
        if (o[i] == 'D')
            exec(db, "ALTER TABLE GeneralSettings DROP COLUMN " + quoted(fields[uchar(o[i + 1]) % fields.size()]));
    }
    if (recipe.has('T'))
        exec(db, "INSERT INTO GeneralSettings SELECT * FROM GeneralSettings");
    if (recipe.has('E'))
        exec(db, "DELETE FROM GeneralSettings");
    if (recipe.has('R'))
        exec(db, "DELETE FROM RevisionInfo");
    if (recipe.has('r'))
        exec(db, "UPDATE RevisionInfo SET Revision = NULL");
    if (recipe.has('X'))
        exec(db, "DROP TABLE RevisionInfo");
    // The endless view costs a whole time bound per run: only when asked for by name.
    const bool endless = !recipe.raw && recipe.options.contains("endless");
    if (recipe.has('V') || endless) {
        exec(db, "ALTER TABLE GeneralSettings RENAME TO Stored");
        exec(db, endless ? "CREATE VIEW GeneralSettings AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                   "SELECT x + 1 FROM c) SELECT Stored.* FROM c, Stored WHERE x < 0"
                                 : "CREATE VIEW GeneralSettings AS SELECT * FROM Stored");
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
    return recipe;
}

std::optional<Row> ReadRow(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A missing field must fail, not read as its own name.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    static std::chrono::steady_clock::time_point deadline;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    sqlite3_progress_handler(
        db, 1000, [](void *) { return std::chrono::steady_clock::now() > deadline ? 1 : 0; }, nullptr);
    Row row;
    bool readable = false;
    for (const QString &f : memories::GeneralSettingsFieldNames()) {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = "SELECT " + quoted(f) + " FROM GeneralSettings ORDER BY rowid LIMIT 1";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            if (sqlite3_step(st) == SQLITE_ROW) {
                readable = true;
                if (sqlite3_column_type(st, 0) == SQLITE_NULL)
                    row[f] = std::nullopt;
                else
                    row[f] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                                               sqlite3_column_bytes(st, 0));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (!readable)
        return std::nullopt;
    return row;
}

} // namespace settingsfuzz
