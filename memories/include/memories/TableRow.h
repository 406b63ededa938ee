#pragma once
#include <QString>
#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;

namespace memories {

// The two tables of the settings database.
extern const QStringList KnownTables; // "GeneralSettings", "RevisionInfo"

// Every read of a table waits this long for another connection's lock: a
// backup or a database tool may hold the file for a moment, and a read that
// gives up leaves the windows without their settings.
constexpr int ReadBusyTimeoutMs = 5000;
// At start-up nothing is on the screen yet: its writes wait as long as reads.
constexpr int StartupBusyTimeoutMs = ReadBusyTimeoutMs;
// How long a write waits for another connection's lock: long enough to ride
// out another data source's short write, short enough that a stuck lock fails
// the step instead of freezing the window.
constexpr int BusyTimeoutMs = 300;
// No statement on the one-row settings table takes more than a moment; one
// that runs longer (a view over an endless query) is stopped and fails. A wait
// for a lock does not count.
constexpr int QueryTimeLimitMs = 2000;

// What made the last step fail.
enum class Failure {
    None,
    Busy,           // another connection holds a lock
    ReadOnly,       // the file cannot be written
    ReadOnlyFolder, // the file's folder cannot take the journal a write needs
    CannotOpen,     // missing, a folder, or no permission to read it
    NotADatabase,   // no database file, or a damaged one
    NoTable,        // the record source is not in the file
    NoRow,
    NoField,
    TooSlow,        // stopped by the time limit
    Other,
};

// The first row of one table of the settings database over a connection of
// its own: only the fields the program uses are read and written, every
// statement is bounded in time, and a missing file is never created.
class TableRow {
public:
    TableRow() = default;
    ~TableRow();
    TableRow(const TableRow &) = delete;
    TableRow &operator=(const TableRow &) = delete;

    // Opens the file and reads the table's first row. False, with nothing
    // open, when the file, the table or the row cannot be read.
    bool open(const QString &path, const QString &table, bool readOnly);
    void close(); // an open transaction is rolled back
    // Reads the first row again on the open connection.
    bool readFirstRow();
    bool hasConnection() const { return db_ != nullptr; }
    bool isOpen() const { return db_ != nullptr && hasRow_; }
    QString table() const { return table_; }

    std::optional<QString> field(const QString &name) const; // a NULL field reads as the empty text
    bool isNull(const QString &name) const;
    // Whether the program may name the field in this table and the table has it.
    bool has(const QString &name) const;

    // One UPDATE of the row: each field to its text. The row keeps every old
    // text when it fails.
    bool update(const std::vector<std::pair<QString, QString>> &fields);

    // The engine's transaction. IMMEDIATE: the write lock is taken at once.
    bool begin();
    bool commit();
    void rollback();
    bool inTransaction() const { return inTrans_; }

    // A connection that the engine opened read-only although read-write is
    // asked for now (readOnly false; the file was read-only then) is opened
    // again; it is kept when the new one cannot write either. True when the new
    // one is in use.
    bool reopenWritable(bool readOnly);

    void setWriteWait(int ms) { writeWaitMs_ = ms; }
    void setReadWait(int ms) { readWaitMs_ = ms; }

    Failure failure() const { return failure_; }
    QString lastError() const { return lastError_; }
    QString failedField() const { return failedField_; }
    void failWith(Failure kind, const QString &what);
    void noField(const QString &field);
    void clearFailure();

private:
    bool connect(const QString &path, const QString &table);
    void fail(const QString &what);
    void rowGone();
    int columnOf(const QString &name) const;
    void setColumns(const std::vector<bool> &present);

    // The fields the program uses of a table.
    struct Columns {
        QString table;
        QStringList names;                                   // in their order
        QHash<QString, int> byName;                          // place in names
        std::vector<std::string> lowered;                    // names in lower case
        std::unordered_map<std::string_view, int> byLowered; // place in names
        static const Columns &of(const QString &table);
        int find(const char *name, int length) const;
    };
    bool execSql(const char *sql, int waitMs);
    void startStatement(int waitMs);
    static int pastTimeLimit(void *self);
    static int waitForLock(void *self, int tries);

    sqlite3 *db_ = nullptr;
    QString path_, table_;
    bool readOnly_ = false;
    bool hasRow_ = false;
    qint64 rowid_ = 0;
    QStringList columns_;
    std::vector<int> ofKnown_; // each known field's column, or -1
    QByteArray selectSql_;     // the first row's statement over columns_
    std::vector<std::optional<QString>> values_; // by column, as last read or stored
    bool inTrans_ = false;
    std::vector<std::optional<QString>> savedValues_; // values_ at begin()
    int writeWaitMs_ = BusyTimeoutMs;
    int readWaitMs_ = ReadBusyTimeoutMs;
    int lockWaitMs_ = BusyTimeoutMs; // the running statement's
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point lockWaitEnd_{};
    Failure failure_ = Failure::None;
    QString lastError_;
    QString failedField_;
};

} // namespace memories
