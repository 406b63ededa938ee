#include "memories/DataSource.h"
#include "memories/Schema.h"

#include <QFile>
#include <QLineEdit>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace memories {

namespace {

// VM steps between two looks at the clock.
constexpr int ProgressSteps = 1000;
// How often a lock held elsewhere is tried again.
constexpr int LockPollMs = 10;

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

QString quoted(const QString &name)
{
    return '"' + name + '"';
}

// Frees the statement however the step ends.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

} // namespace

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    closeConnection();
}

void DataSource::setDatabaseName(const QString &path)
{
    path_ = path;
}

void DataSource::setRecordSource(const QString &table)
{
    table_ = table;
}

void DataSource::fail(const QString &what)
{
    if (!db_) {
        failWith(Failure::Other, what);
        return;
    }
    failWith(kindOf(sqlite3_extended_errcode(db_)), what + ": " + QString::fromUtf8(sqlite3_errmsg(db_)));
}

void DataSource::failWith(Failure kind, const QString &what)
{
    failure_ = kind;
    lastError_ = what;
}

void DataSource::clearFailure()
{
    failure_ = Failure::None;
    lastError_.clear();
    failedField_.clear();
}

void DataSource::notOpen()
{
    if (db_ && !hasRow_) {
        failWith(Failure::NoRow, openTable_ + " has no row");
        return;
    }
    // The failed reload that left nothing open is the reason.
    failure_ = openFailure_ == Failure::None ? Failure::Other : openFailure_;
    lastError_ = openError_.isEmpty() ? QStringLiteral("nothing is open") : openError_;
}

void DataSource::rowGone()
{
    // What was read of it no longer stands for anything stored.
    failWith(Failure::NoRow, "the row of " + openTable_ + " is gone");
    hasRow_ = false;
    values_.clear();
    savedValues_.clear();
}

void DataSource::noField(const QString &field)
{
    failWith(Failure::NoField, "no field " + field + " in " + openTable_);
    failedField_ = field;
}

void DataSource::startStatement()
{
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(QueryTimeLimitMs);
}

int DataSource::pastTimeLimit(void *self)
{
    return std::chrono::steady_clock::now() > static_cast<DataSource *>(self)->deadline_ ? 1 : 0;
}

int DataSource::waitForLock(void *self, int tries)
{
    using namespace std::chrono;
    auto *ds = static_cast<DataSource *>(self);
    const steady_clock::time_point now = steady_clock::now();
    if (tries == 0)
        ds->lockWaitEnd_ = now + milliseconds(ds->busyTimeoutMs_);
    if (now >= ds->lockWaitEnd_)
        return 0; // give up: the step fails as busy
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(LockPollMs), ds->lockWaitEnd_ - now));
    // The wait for the lock does not count against the statement's time.
    ds->deadline_ += steady_clock::now() - now;
    return 1;
}

bool DataSource::execSql(const char *sql)
{
    startStatement();
    char *msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
}

bool DataSource::openConnection(const QString &path, const QString &table)
{
    openPath_ = path;
    openTable_ = table;
    if (!KnownTables.contains(openTable_)) {
        failWith(Failure::NoTable, "unknown record source " + openTable_);
        return false;
    }
    // Never SQLITE_OPEN_CREATE: a missing settings database is a failure, not a new file.
    const int flags = (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(openPath_).constData(), &db_, flags, nullptr) != SQLITE_OK) {
        fail("cannot open " + openPath_);
        closeConnection();
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &DataSource::waitForLock, this);
    sqlite3_progress_handler(db_, ProgressSteps, &DataSource::pastTimeLimit, this);
    // A double-quoted name that is no column must fail, not read as a string.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // The file may come from anywhere (an old database put into the folder):
    // its views and triggers get no functions with side effects, and its
    // schema cannot be written through this connection.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);

    // Only the fields the program knows are ever named in SQL, and only those
    // the table really has.
    QStringList actual;
    {
        Statement q;
        const QByteArray sql = ("PRAGMA table_info(" + quoted(openTable_) + ")").toUtf8();
        startStatement();
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
            fail("cannot read the table " + openTable_);
            closeConnection();
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW)
            actual << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 1)));
        if (rc != SQLITE_DONE) {
            fail("cannot read the table " + openTable_);
            closeConnection();
            return false;
        }
        if (actual.isEmpty()) {
            failWith(Failure::NoTable, "no table " + openTable_);
            closeConnection();
            return false;
        }
    }
    columns_.clear();
    for (const QString &name : KnownFieldNames(openTable_)) {
        if (actual.contains(name, Qt::CaseInsensitive))
            columns_ << name;
    }
    return true;
}

void DataSource::closeConnection()
{
    if (db_)
        sqlite3_close_v2(db_); // an open transaction is rolled back
    db_ = nullptr;
    hasRow_ = false;
    rowid_ = 0;
    columns_.clear();
    values_.clear();
    editing_ = false;
    pending_.clear();
    inTrans_ = false;
    savedValues_.clear();
}

bool DataSource::readFirstRow()
{
    hasRow_ = false;
    values_.clear();
    if (!db_)
        return false;
    QStringList names{"rowid"};
    for (const QString &c : columns_)
        names << quoted(c);
    const QByteArray sql =
        ("SELECT " + names.join(", ") + " FROM " + quoted(openTable_) + " ORDER BY rowid LIMIT 1").toUtf8();
    Statement q;
    startStatement();
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
        fail("cannot read " + openTable_);
        return false;
    }
    const int rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            failWith(Failure::NoRow, openTable_ + " has no row");
        else
            fail("cannot read " + openTable_);
        return false;
    }
    rowid_ = sqlite3_column_int64(q.stmt, 0);
    for (int i = 0; i < int(columns_.size()); ++i) {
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

void DataSource::writeBoxes()
{
    // A box's Change may reload this data source or bind more boxes: only the
    // boxes bound now are written, and each value is looked up afresh.
    const std::size_t count = bindings_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Binding b = bindings_[i]; // a copy: a Change may bind more boxes
        if (!b.box || !hasRow_)
            continue;
        const int col = columnOf(b.field);
        if (col < 0 || col >= int(values_.size())) {
            noField(b.field);
            continue; // the box keeps its text
        }
        const QString stored = values_[col].value_or(QString());
        if (b.unsaved && *b.unsaved != stored) {
            // The setting the user chose in this run, not yet stored, wins.
            b.box->setText(*b.unsaved);
            continue;
        }
        forget(i);
        b.box->setText(stored);
    }
}

bool DataSource::Refresh()
{
    closeConnection();
    clearFailure();
    if (!openConnection(path_, table_) || !readFirstRow()) {
        closeConnection();
        openFailure_ = failure_;
        openError_ = lastError_;
        return false;
    }
    openFailure_ = Failure::None;
    openError_.clear();
    writeBoxes();
    return true;
}

bool DataSource::MoveFirst()
{
    clearFailure();
    if (!db_) {
        notOpen();
        return false;
    }
    if (!readFirstRow())
        return false;
    writeBoxes();
    return true;
}

int DataSource::columnOf(const QString &name) const
{
    return int(columns_.indexOf(name));
}

bool DataSource::fieldKnown(const QString &name) const
{
    return KnownFieldNames(openTable_).contains(name) && columnOf(name) >= 0;
}

std::optional<QString> DataSource::field(const QString &name) const
{
    if (!isOpen())
        return std::nullopt;
    const int col = columnOf(name);
    if (col < 0 || col >= int(values_.size()))
        return std::nullopt;
    return values_[col].value_or(QString());
}

bool DataSource::isNull(const QString &name) const
{
    if (!isOpen())
        return false;
    const int col = columnOf(name);
    return col >= 0 && col < int(values_.size()) && !values_[col].has_value();
}

bool DataSource::Edit()
{
    clearFailure();
    if (!isOpen()) {
        notOpen();
        return false;
    }
    editing_ = true;
    pending_.clear();
    return true;
}

bool DataSource::setField(const QString &name, const QString &value)
{
    if (!editing_) {
        failWith(Failure::Other, "the row is not being edited");
        return false;
    }
    if (!fieldKnown(name)) {
        noField(name);
        return false;
    }
    for (auto &p : pending_) {
        if (p.first == name) {
            p.second = value;
            return true;
        }
    }
    pending_.emplace_back(name, value);
    return true;
}

bool DataSource::Update()
{
    clearFailure();
    if (!isOpen()) {
        notOpen();
        return false;
    }
    if (!editing_) {
        failWith(Failure::Other, "the row is not being edited");
        return false;
    }
    if (pending_.empty()) {
        editing_ = false;
        return true;
    }
    QStringList sets;
    for (int i = 0; i < int(pending_.size()); ++i)
        sets << quoted(pending_[i].first) + " = ?" + QString::number(i + 1);
    const int rowParam = int(pending_.size()) + 1;
    const QByteArray sql = ("UPDATE " + quoted(openTable_) + " SET " + sets.join(", ")
                            + " WHERE rowid = ?" + QString::number(rowParam)).toUtf8();
    Statement q;
    startStatement();
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
        fail("cannot update " + openTable_);
        return false;
    }
    for (int i = 0; i < int(pending_.size()); ++i) {
        const QByteArray v = pending_[i].second.toUtf8();
        sqlite3_bind_text(q.stmt, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(q.stmt, rowParam, rowid_);
    startStatement();
    if (sqlite3_step(q.stmt) != SQLITE_DONE) {
        fail("cannot update " + openTable_);
        return false;
    }
    if (sqlite3_changes(db_) != 1) {
        rowGone();
        return false;
    }
    for (const auto &[name, value] : pending_)
        values_[columnOf(name)] = value;
    pending_.clear();
    editing_ = false;
    return true;
}

void DataSource::CancelUpdate()
{
    editing_ = false;
    pending_.clear();
}

bool DataSource::BeginTrans()
{
    clearFailure();
    if (!db_) {
        notOpen();
        return false;
    }
    if (inTrans_) {
        failWith(Failure::Other, "a transaction is already open");
        return false;
    }
    // IMMEDIATE takes the write lock now, so a lock held elsewhere fails the
    // save here, before anything was written.
    if (!execSql("BEGIN IMMEDIATE")) {
        fail("cannot begin a transaction");
        return false;
    }
    inTrans_ = true;
    savedValues_ = values_;
    return true;
}

bool DataSource::CommitTrans()
{
    clearFailure();
    if (!db_ || !inTrans_) {
        failWith(Failure::Other, "no transaction is open");
        return false;
    }
    if (!execSql("COMMIT")) {
        fail("cannot commit");
        return false; // still open; the caller rolls back
    }
    inTrans_ = false;
    savedValues_.clear();
    return true;
}

void DataSource::Rollback()
{
    if (db_ && !sqlite3_get_autocommit(db_)) {
        // The failure that led here stays the one to report.
        const Failure kind = failure_;
        const QString why = lastError_;
        execSql("ROLLBACK");
        failure_ = kind;
        lastError_ = why;
    }
    if (inTrans_) {
        values_ = savedValues_;
        savedValues_.clear();
        inTrans_ = false;
    }
    CancelUpdate();
}

void DataSource::bind(QLineEdit *box, const QString &field, bool writeBack)
{
    if (!box)
        return;
    const std::size_t binding = bindings_.size();
    bindings_.push_back({box, field, writeBack, std::nullopt, false});
    if (writeBack) {
        // The box's text as it stands: a Change that rewrites the box runs its own
        // emission first, and the outer, older one must not undo it.
        QPointer<QLineEdit> guard(box);
        connect(box, &QLineEdit::textChanged, this, [this, guard, binding](const QString &) {
            if (guard)
                this->writeBack(binding, guard->text());
        });
    }
}

void DataSource::forget(std::size_t binding)
{
    bindings_[binding].unsaved.reset();
    bindings_[binding].justReported = false;
}

void DataSource::writeBack(std::size_t binding, const QString &text)
{
    const QString field = bindings_[binding].field;
    // The outer run of a Change that rewrote the box, nested, to a text that
    // has just failed: tried and said once is enough.
    if (bindings_[binding].justReported && bindings_[binding].unsaved == text)
        return;
    clearFailure();
    switch (store(field, text)) {
    case Store::Done:
        forget(binding);
        return;
    case Store::NoSuchField:
        forget(binding);
        break;
    case Store::Failed:
        bindings_[binding].unsaved = text;
        bindings_[binding].justReported = true;
        break;
    }
    reportedInAction_ = true;
    emit writeBackFailed(field);
}

DataSource::Store DataSource::store(const QString &field, const QString &text)
{
    if (!isOpen()) {
        notOpen();
        return Store::Failed;
    }
    int col = columnOf(field);
    if (col < 0 || col >= int(values_.size()) || !fieldKnown(field)) {
        noField(field);
        return Store::NoSuchField;
    }
    // A reload writing the stored text into the box is no change of the setting.
    if (values_[col].value_or(QString()) == text)
        return Store::Done;
    // A file that was read-only when this connection opened may take writes now.
    if (reopenWritable()) {
        col = columnOf(field);
        if (col < 0) {
            noField(field);
            return Store::NoSuchField;
        }
    }
    const QByteArray sql =
        ("UPDATE " + quoted(openTable_) + " SET " + quoted(field) + " = ?1 WHERE rowid = ?2").toUtf8();
    Statement q;
    startStatement();
    bool ok = sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) == SQLITE_OK;
    if (ok) {
        const QByteArray v = text.toUtf8();
        sqlite3_bind_text(q.stmt, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(q.stmt, 2, rowid_);
        ok = sqlite3_step(q.stmt) == SQLITE_DONE;
        if (ok && sqlite3_changes(db_) != 1) {
            rowGone();
            return Store::Failed;
        }
    }
    if (!ok) {
        fail("cannot store " + field);
        return Store::Failed;
    }
    values_[col] = text;
    return Store::Done;
}

bool DataSource::reopenWritable()
{
    if (!isOpen() || readOnly_ || inTrans_ || editing_ || sqlite3_db_readonly(db_, "main") != 1)
        return false;
    // The connection in use stays until a new one can write.
    sqlite3 *const old = db_;
    const QString path = openPath_, table = openTable_;
    const QStringList columns = columns_;
    const std::vector<std::optional<QString>> values = values_;
    const qint64 rowid = rowid_;
    db_ = nullptr;
    if (openConnection(path, table) && readFirstRow() && sqlite3_db_readonly(db_, "main") == 0) {
        sqlite3_close_v2(old);
        return true;
    }
    if (db_)
        sqlite3_close_v2(db_);
    db_ = old;
    openPath_ = path;
    openTable_ = table;
    columns_ = columns;
    values_ = values;
    rowid_ = rowid;
    hasRow_ = true;
    return false;
}

QStringList DataSource::RetryWriteBacks()
{
    if (unsavedFields().isEmpty())
        return {};
    QStringList still;
    Failure firstKind = Failure::None;
    QString firstError, firstField;
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        if (!bindings_[i].unsaved)
            continue;
        bindings_[i].justReported = false;
        if (!bindings_[i].box) {
            forget(i);
            continue;
        }
        const QString field = bindings_[i].field;
        clearFailure();
        if (store(field, *bindings_[i].unsaved) != Store::Failed) {
            forget(i); // stored, or a field that nothing can ever store
            continue;
        }
        if (firstKind == Failure::None) {
            firstKind = failure_;
            firstError = lastError_;
            firstField = failedField_;
        }
        still << field;
    }
    failure_ = firstKind;
    lastError_ = firstError;
    failedField_ = firstField;
    return still;
}

QStringList DataSource::unsavedFields() const
{
    QStringList fields;
    for (const Binding &b : bindings_) {
        if (b.unsaved && b.box)
            fields << b.field;
    }
    return fields;
}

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
