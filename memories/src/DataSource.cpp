#include "memories/DataSource.h"
#include "memories/Schema.h"

#include <QFile>
#include <QLineEdit>

#include <sqlite3.h>

namespace memories {

namespace {

// Long enough to ride out another data source's short write, short enough
// that a stuck lock fails the step instead of freezing the window.
constexpr int BusyTimeoutMs = 300;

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
    lastError_ = db_ ? what + ": " + QString::fromUtf8(sqlite3_errmsg(db_)) : what;
}

bool DataSource::execSql(const char *sql)
{
    char *msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
}

bool DataSource::openConnection()
{
    openPath_ = path_;
    openTable_ = table_;
    if (!KnownTables.contains(openTable_)) {
        lastError_ = "unknown record source " + openTable_;
        return false;
    }
    // Never SQLITE_OPEN_CREATE: a missing settings database is a failure, not a new file.
    const int flags = (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(openPath_).constData(), &db_, flags, nullptr) != SQLITE_OK) {
        fail("cannot open " + openPath_);
        closeConnection();
        return false;
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    // A double-quoted name that is no column must fail, not read as a string.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

    // Only the fields the program knows are ever named in SQL, and only those
    // the table really has.
    QStringList actual;
    {
        Statement q;
        const QByteArray sql = ("PRAGMA table_info(" + quoted(openTable_) + ")").toUtf8();
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
            fail("cannot read the table " + openTable_);
            closeConnection();
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW)
            actual << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q.stmt, 1)));
        if (rc != SQLITE_DONE || actual.isEmpty()) {
            fail("cannot read the table " + openTable_);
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
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
        fail("cannot read " + openTable_);
        return false;
    }
    const int rc = sqlite3_step(q.stmt);
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            lastError_ = openTable_ + " has no row";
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
    // A box's Change may reload this data source or bind more boxes: work on
    // a copy of the list and look each value up afresh.
    const std::vector<Binding> bindings = bindings_;
    for (const Binding &b : bindings) {
        if (!b.box || !hasRow_)
            continue;
        const int col = columnOf(b.field);
        if (col < 0 || col >= int(values_.size())) {
            lastError_ = "no field " + b.field + " in " + openTable_;
            continue; // the box keeps its text
        }
        b.box->setText(values_[col].value_or(QString()));
    }
}

bool DataSource::Refresh()
{
    closeConnection();
    if (!openConnection())
        return false;
    if (!readFirstRow()) {
        const QString why = lastError_;
        closeConnection();
        lastError_ = why;
        return false;
    }
    lastError_.clear();
    writeBoxes();
    return true;
}

bool DataSource::MoveFirst()
{
    if (!db_) {
        lastError_ = "nothing is open";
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
    if (!isOpen()) {
        lastError_ = "nothing is open";
        return false;
    }
    editing_ = true;
    pending_.clear();
    return true;
}

bool DataSource::setField(const QString &name, const QString &value)
{
    if (!editing_) {
        lastError_ = "the row is not being edited";
        return false;
    }
    if (!fieldKnown(name)) {
        lastError_ = "no field " + name + " in " + openTable_;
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
    if (!editing_ || !isOpen()) {
        lastError_ = "the row is not being edited";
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
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
        fail("cannot update " + openTable_);
        return false;
    }
    for (int i = 0; i < int(pending_.size()); ++i) {
        const QByteArray v = pending_[i].second.toUtf8();
        sqlite3_bind_text(q.stmt, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(q.stmt, rowParam, rowid_);
    if (sqlite3_step(q.stmt) != SQLITE_DONE) {
        fail("cannot update " + openTable_);
        return false;
    }
    if (sqlite3_changes(db_) != 1) {
        lastError_ = "the row of " + openTable_ + " is gone";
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
    if (!db_ || inTrans_) {
        lastError_ = db_ ? "a transaction is already open" : "nothing is open";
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
    if (!db_ || !inTrans_) {
        lastError_ = "no transaction is open";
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
    if (db_ && !sqlite3_get_autocommit(db_))
        execSql("ROLLBACK");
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
    bindings_.push_back({box, field, writeBack});
    if (writeBack) {
        // The box's text as it stands: a Change that rewrites the box runs its own
        // emission first, and the outer, older one must not undo it.
        QPointer<QLineEdit> guard(box);
        connect(box, &QLineEdit::textChanged, this, [this, guard, field](const QString &) {
            if (guard)
                this->writeBack(guard, field, guard->text());
        });
    }
}

void DataSource::writeBack(QLineEdit *, const QString &field, const QString &text)
{
    if (!isOpen())
        return;
    const int col = columnOf(field);
    if (col < 0 || col >= int(values_.size()) || !fieldKnown(field)) {
        lastError_ = "no field " + field + " in " + openTable_;
        return;
    }
    // A reload writing the stored text into the box is no change of the setting.
    if (values_[col].value_or(QString()) == text)
        return;
    const QByteArray sql =
        ("UPDATE " + quoted(openTable_) + " SET " + quoted(field) + " = ?1 WHERE rowid = ?2").toUtf8();
    Statement q;
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &q.stmt, nullptr) != SQLITE_OK) {
        fail("cannot store " + field);
        return;
    }
    const QByteArray v = text.toUtf8();
    sqlite3_bind_text(q.stmt, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(q.stmt, 2, rowid_);
    if (sqlite3_step(q.stmt) != SQLITE_DONE || sqlite3_changes(db_) != 1) {
        fail("cannot store " + field);
        return;
    }
    values_[col] = text;
}

} // namespace memories
