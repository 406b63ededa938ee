/*
 * Reads and writes one row of a table in an SQLite settings file. open rejects unknown tables and
 * never creates a file. It records which of the program's known fields the table really has, then
 * caches the first row by rowid as optional texts, where NULL stays distinct from empty. update
 * writes fields by rowid and keeps the cache in step, while begin, commit and rollback wrap it in
 * a transaction, restoring the cache from a snapshot on rollback. A busy handler and a progress
 * handler share a per-statement lock wait and deadline, and startStatement resets both before each
 * statement.
 */
#include "memories/TableRow.h"
#include "memories/Schema.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>

namespace memories {

namespace {

// VM steps between two looks at the clock.
constexpr int ProgressSteps = 1000;
// How often a lock held elsewhere is tried again.
constexpr int LockPollMs = 10;

// READONLY_DIRECTORY must be tested on the full extended code before masking, because its low byte
// is SQLITE_READONLY and would otherwise report the file, not the folder. Every other code is
// sorted by its primary code in the low byte.
Failure kindOf(int code)
{
    if (code == SQLITE_READONLY_DIRECTORY)
        return Failure::ReadOnlyFolder;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Failure::Busy;
    case SQLITE_READONLY: return Failure::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH: return Failure::CannotOpen;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT: return Failure::NotADatabase;
    case SQLITE_INTERRUPT: return Failure::TooSlow;
    default: return Failure::Other;
    }
}

// Nothing is escaped. connect only lets in the known tables, and update only names fields that
// has() finds among the known columns.
QString quoted(const QString &name)
{
    return '"' + name + '"';
}

// Frees the statement however the step ends.
struct Statement {
    // sqlite3_finalize does nothing for a null statement, so a failed prepare is also covered.
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

} // namespace

TableRow::~TableRow()
{
    close();
}

// The kind comes from the connection's extended code, which is why this is called before the
// connection is closed.
void TableRow::fail(const QString &what)
{
    if (!db_) {
        failWith(Failure::Other, what);
        return;
    }
    failWith(kindOf(sqlite3_extended_errcode(db_)), what + ": " + QString::fromUtf8(sqlite3_errmsg(db_)));
}

void TableRow::failWith(Failure kind, const QString &what)
{
    failure_ = kind;
    lastError_ = what;
}

void TableRow::clearFailure()
{
    failure_ = Failure::None;
    lastError_.clear();
    failedField_.clear();
}

// failedField_ lets DescribeFailure name the missing field. It is set after failWith, which does
// not touch it.
void TableRow::noField(const QString &field)
{
    failWith(Failure::NoField, "no field " + field + " in " + table_);
    failedField_ = field;
}

// The snapshot is cleared too, so a later rollback restores an empty row rather than stale values.
void TableRow::rowGone()
{
    // What was read of it no longer stands for anything stored.
    failWith(Failure::NoRow, "the row of " + table_ + " is gone");
    hasRow_ = false;
    values_.clear();
    savedValues_.clear();
}

// Each statement gets its own lock budget and a fresh QueryTimeLimitMs deadline, so an earlier
// slow statement does not shorten this one.
void TableRow::startStatement(int waitMs)
{
    lockWaitMs_ = waitMs;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(QueryTimeLimitMs);
}

// This runs every ProgressSteps VM steps. Returning 1 interrupts the statement with
// SQLITE_INTERRUPT, which kindOf reports as TooSlow.
int TableRow::pastTimeLimit(void *self)
{
    return std::chrono::steady_clock::now() > static_cast<TableRow *>(self)->deadline_ ? 1 : 0;
}

// tries is 0 on the first call of each wait, which starts a new lock budget. With lockWaitMs_ at
// 25, the handler sleeps about 10, 10 and 5 ms and then returns 0.
int TableRow::waitForLock(void *self, int tries)
{
    using namespace std::chrono;
    auto *row = static_cast<TableRow *>(self);
    const steady_clock::time_point now = steady_clock::now();
    if (tries == 0)
        row->lockWaitEnd_ = now + milliseconds(row->lockWaitMs_);
    if (now >= row->lockWaitEnd_)
        return 0; // give up: the step fails as busy
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(LockPollMs), row->lockWaitEnd_ - now));
    // The wait for the lock does not count against the statement's time.
    row->deadline_ += steady_clock::now() - now;
    return 1;
}

// The text of SQLite's message is dropped, and callers take the details from the connection
// through fail().
bool TableRow::execSql(const char *sql, int waitMs)
{
    startStatement(waitMs);
    char *msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
}

// Any failure closes the connection again, so a failed open leaves no connection and no row.
// readOnly_ is set first because connect chooses its open flags from it.
bool TableRow::open(const QString &path, const QString &table, bool readOnly)
{
    close();
    clearFailure();
    readOnly_ = readOnly;
    if (!connect(path, table) || !readFirstRow()) {
        close();
        return false;
    }
    return true;
}

bool TableRow::connect(const QString &path, const QString &table)
{
    path_ = path;
    table_ = table;
    if (!KnownTables.contains(table_)) {
        failWith(Failure::NoTable, "unknown record source " + table_);
        return false;
    }
    // Never SQLITE_OPEN_CREATE: a missing settings database is a failure, not a new file.
    const int flags = (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // fail reads the error from the handle before close frees it. sqlite3_open_v2 can hand back a
    // handle even when opening fails.
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, flags, nullptr) != SQLITE_OK) {
        fail("cannot open " + path_);
        close();
        return false;
    }
    // Extended codes are needed so that kindOf can tell READONLY_DIRECTORY apart.
    sqlite3_extended_result_codes(db_, 1);
    // this is passed to both handlers, so this object must not move while the connection is open.
    sqlite3_busy_handler(db_, &TableRow::waitForLock, this);
    sqlite3_progress_handler(db_, ProgressSteps, &TableRow::pastTimeLimit, this);
    // A double-quoted name that is no column must fail, not read as a string.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // The file may come from anywhere (an old database put into the folder):
    // its views and triggers get no functions with side effects, and its
    // schema cannot be written through this connection.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);

    // Only the fields the program uses are ever named in SQL, and only those
    // the table really has.
    const Columns &known = Columns::of(table_);
    // present is indexed like known.names, one flag for each known field.
    std::vector<bool> present(std::size_t(known.names.size()), false);
    {
        Statement q;
        // table_info gives one row per column, with the name in column 1. A missing table yields
        // no rows rather than an error, which the any check below turns into NoTable.
        const QByteArray sql = ("PRAGMA table_info(" + quoted(table_) + ")").toUtf8();
        startStatement(readWaitMs_);
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
            fail("cannot read the table " + table_);
            close();
            return false;
        }
        int rc;
        bool any = false;
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
            any = true;
            // Column names the program does not know give -1 and are ignored.
            const int k = known.find(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 1)),
                                     sqlite3_column_bytes(q.stmt, 1));
            if (k >= 0)
                present[std::size_t(k)] = true;
        }
        if (rc != SQLITE_DONE) {
            fail("cannot read the table " + table_);
            close();
            return false;
        }
        if (!any) {
            failWith(Failure::NoTable, "no table " + table_);
            close();
            return false;
        }
    }
    setColumns(present);
    return true;
}

// The fields the program uses of a table, looked up without allocating: a
// table is opened at every reload.
const TableRow::Columns &TableRow::Columns::of(const QString &table)
{
    // Built once per run. Entries are only appended, so the returned references stay valid.
    static const std::vector<Columns> all = [] {
        std::vector<Columns> tables;
        for (const QString &t : KnownTables) {
            Columns c;
            c.table = t;
            c.names = KnownFieldNames(t);
            for (int i = 0; i < int(c.names.size()); ++i) {
                c.byName.insert(c.names[i], i);
                c.lowered.push_back(c.names[i].toLower().toStdString());
            }
            tables.push_back(std::move(c));
        }
        // Views into the strings, made once they no longer move.
        for (Columns &c : tables) {
            for (int i = 0; i < int(c.lowered.size()); ++i)
                c.byLowered.emplace(c.lowered[std::size_t(i)], i);
        }
        return tables;
    }();
    for (const Columns &c : all) {
        if (c.table == table)
            return c;
    }
    // An unknown table gets an empty Columns, so every lookup in it fails.
    static const Columns none;
    return none;
}

// As SQLite matches a column's name: ASCII letters in either case.
int TableRow::Columns::find(const char *name, int length) const
{
    // A name longer than 64 bytes can never match a known field. Only ASCII letters are folded, so
    // "LEFTPEDALMEMORY1" finds "LeftPedalMemory1".
    char lower[64];
    if (!name || length <= 0 || length > int(sizeof lower))
        return -1;
    for (int i = 0; i < length; ++i)
        lower[i] = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] - 'A' + 'a') : name[i];
    const auto it = byLowered.find(std::string_view(lower, std::size_t(length)));
    return it == byLowered.end() ? -1 : it->second;
}

// When no known field is present, columns_ and selectSql_ stay empty and readFirstRow falls back
// to selecting rowid only. For example, present {true, false, true} gives ofKnown {0, -1, 1}, two
// columns, and SELECT rowid, "A", "C".
void TableRow::setColumns(const std::vector<bool> &present)
{
    // Nearly every open finds the same fields: their statement is made once.
    struct Made {
        QString table;
        std::vector<bool> present;
        QStringList columns;
        std::vector<int> ofKnown;
        QByteArray sql;
    };
    // One for each table: the opens at start-up take turns between them.
    static std::vector<Made> made;
    columns_.clear();
    ofKnown_.clear();
    selectSql_.clear();
    if (std::find(present.begin(), present.end(), true) == present.end())
        return;
    auto slot = std::find_if(made.begin(), made.end(), [this](const Made &m) { return m.table == table_; });
    if (slot == made.end())
        slot = made.insert(made.end(), Made{table_, {}, {}, {}, {}});
    Made &last = *slot;
    // The cached statement is rebuilt only when this table's set of present fields changes.
    if (last.present != present || last.sql.isEmpty()) {
        const Columns &known = Columns::of(table_);
        Made fresh{table_, present, {}, std::vector<int>(present.size(), -1), {}};
        QStringList names{"rowid"};
        for (std::size_t k = 0; k < present.size(); ++k) {
            if (!present[k])
                continue;
            fresh.ofKnown[k] = int(fresh.columns.size());
            fresh.columns << known.names[int(k)];
            names << quoted(known.names[int(k)]);
        }
        fresh.sql = ("SELECT " + names.join(", ") + " FROM " + quoted(table_) + " ORDER BY rowid LIMIT 1").toUtf8();
        last = std::move(fresh);
    }
    columns_ = last.columns;
    ofKnown_ = last.ofKnown;
    selectSql_ = last.sql;
}

// close_v2 rolls back an open transaction, so inTrans_ and the snapshot are dropped with it.
void TableRow::close()
{
    if (db_)
        sqlite3_close_v2(db_); // an open transaction is rolled back
    db_ = nullptr;
    hasRow_ = false;
    rowid_ = 0;
    columns_.clear();
    ofKnown_.clear();
    selectSql_.clear();
    values_.clear();
    inTrans_ = false;
    savedValues_.clear();
}

// Result column 0 is the rowid, so field i of columns_ is read from result column i + 1. A missing
// row is NoRow, and any other failure is kinded by fail.
bool TableRow::readFirstRow()
{
    hasRow_ = false;
    values_.clear();
    if (!db_)
        return false;
    const QByteArray sql = !selectSql_.isEmpty()
                               ? selectSql_
                               : ("SELECT rowid FROM " + quoted(table_) + " ORDER BY rowid LIMIT 1").toUtf8();
    Statement q;
    startStatement(readWaitMs_);
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
        fail("cannot read " + table_);
        return false;
    }
    const int rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            failWith(Failure::NoRow, table_ + " has no row");
        else
            fail("cannot read " + table_);
        return false;
    }
    rowid_ = sqlite3_column_int64(q.stmt, 0);
    for (int i = 0; i < int(columns_.size()); ++i) {
        // NULL is stored as nullopt so that isNull can tell it apart from an empty string.
        if (sqlite3_column_type(q.stmt, i + 1) == SQLITE_NULL) {
            values_.emplace_back(std::nullopt);
        } else {
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, i + 1));
            values_.emplace_back(QString::fromUtf8(text, sqlite3_column_bytes(q.stmt, i + 1)));
        }
    }
    hasRow_ = true;
    return true;
}

// Maps a known field's index to its position in values_. The result is -1 for an unknown name or a
// field the table lacks.
int TableRow::columnOf(const QString &name) const
{
    const int k = Columns::of(table_).byName.value(name, -1);
    return k < 0 || k >= int(ofKnown_.size()) ? -1 : ofKnown_[std::size_t(k)];
}

bool TableRow::has(const QString &name) const
{
    const int col = columnOf(name);
    return col >= 0 && col < int(values_.size());
}

// A NULL value reads as an empty string here, while a field the row lacks gives nullopt.
std::optional<QString> TableRow::field(const QString &name) const
{
    if (!isOpen() || !has(name))
        return std::nullopt;
    return values_[columnOf(name)].value_or(QString());
}

bool TableRow::isNull(const QString &name) const
{
    return isOpen() && has(name) && !values_[columnOf(name)].has_value();
}

// Every name is checked before any SQL runs, so one missing field writes nothing. For two fields
// the statement is UPDATE "T" SET "a" = ?1, "b" = ?2 WHERE rowid = ?3.
bool TableRow::update(const std::vector<std::pair<QString, QString>> &fields)
{
    if (!isOpen()) {
        failWith(Failure::NoRow, table_ + " has no row");
        return false;
    }
    for (const auto &f : fields) {
        if (!has(f.first)) {
            noField(f.first);
            return false;
        }
    }
    if (fields.empty())
        return true;
    QStringList sets;
    for (int i = 0; i < int(fields.size()); ++i)
        sets << quoted(fields[i].first) + " = ?" + QString::number(i + 1);
    const int rowParam = int(fields.size()) + 1;
    const QByteArray sql = ("UPDATE " + quoted(table_) + " SET " + sets.join(", ") + " WHERE rowid = ?"
                            + QString::number(rowParam))
                               .toUtf8();
    Statement q;
    startStatement(writeWaitMs_);
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
        fail("cannot update " + table_);
        return false;
    }
    for (int i = 0; i < int(fields.size()); ++i) {
        const QByteArray v = fields[i].second.toUtf8();
        sqlite3_bind_text(q.stmt, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(q.stmt, rowParam, rowid_);
    // The step gets its own deadline and lock budget, apart from the prepare.
    startStatement(writeWaitMs_);
    if (sqlite3_step(q.stmt) != SQLITE_DONE) {
        fail("cannot update " + table_);
        return false;
    }
    // If no row changed, the cached rowid no longer exists in the table.
    if (sqlite3_changes(db_) != 1) {
        rowGone();
        return false;
    }
    // The cache changes only after the row is written, so a failed update leaves it as it was.
    for (const auto &[name, value] : fields)
        values_[columnOf(name)] = value;
    return true;
}

bool TableRow::begin()
{
    if (!db_) {
        failWith(Failure::Other, "nothing is open");
        return false;
    }
    if (inTrans_) {
        failWith(Failure::Other, "a transaction is already open");
        return false;
    }
    // IMMEDIATE takes the write lock now, so a lock held elsewhere fails the
    // save here, before anything was written.
    if (!execSql("BEGIN IMMEDIATE", writeWaitMs_)) {
        fail("cannot begin a transaction");
        return false;
    }
    inTrans_ = true;
    // The snapshot is what rollback restores if the transaction does not commit.
    savedValues_ = values_;
    return true;
}

bool TableRow::commit()
{
    if (!db_ || !inTrans_) {
        failWith(Failure::Other, "no transaction is open");
        return false;
    }
    if (!execSql("COMMIT", writeWaitMs_)) {
        fail("cannot commit");
        // inTrans_ and the snapshot stay set, so a later rollback can still restore the values.
        return false; // still open; the caller rolls back
    }
    inTrans_ = false;
    savedValues_.clear();
    return true;
}

void TableRow::rollback()
{
    // ROLLBACK is sent only when SQLite reports an open transaction, and it runs even if inTrans_
    // was never set.
    if (db_ && !sqlite3_get_autocommit(db_)) {
        // The failure that led here stays the one to report.
        const Failure kind = failure_;
        const QString why = lastError_;
        execSql("ROLLBACK", writeWaitMs_);
        failure_ = kind;
        lastError_ = why;
    }
    if (inTrans_) {
        values_ = savedValues_;
        savedValues_.clear();
        inTrans_ = false;
    }
}

bool TableRow::reopenWritable(bool readOnly)
{
    // This proceeds only when a row is open, the caller wants writing, no transaction is running,
    // and SQLite says the current connection cannot write.
    if (!isOpen() || readOnly || inTrans_ || sqlite3_db_readonly(db_, "main") != 1)
        return false;
    const bool wasReadOnly = readOnly_;
    readOnly_ = false;
    // The connection in use stays until a new one can write.
    sqlite3 *const old = db_;
    const QString path = path_, table = table_;
    const QStringList columns = columns_;
    const std::vector<int> ofKnown = ofKnown_;
    const QByteArray selectSql = selectSql_;
    const std::vector<std::optional<QString>> values = values_;
    const qint64 rowid = rowid_;
    db_ = nullptr;
    // Success needs a new connection that SQLite reports as writable and that reads a row again.
    // Otherwise the old connection and every cached member are put back, while the failure that
    // connect or readFirstRow recorded stays.
    if (connect(path, table) && readFirstRow() && sqlite3_db_readonly(db_, "main") == 0) {
        sqlite3_close_v2(old);
        return true;
    }
    if (db_)
        sqlite3_close_v2(db_);
    db_ = old;
    readOnly_ = wasReadOnly;
    path_ = path;
    table_ = table;
    columns_ = columns;
    ofKnown_ = ofKnown;
    selectSql_ = selectSql;
    values_ = values;
    rowid_ = rowid;
    hasRow_ = true;
    return false;
}

} // namespace memories
