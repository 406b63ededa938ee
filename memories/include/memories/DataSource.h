#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

class QLineEdit;
struct sqlite3;

namespace memories {

// The two tables of the settings database, and every field SQL may name.
extern const QStringList KnownTables;              // "GeneralSettings", "RevisionInfo"
QStringList GeneralSettingsFieldNames();           // every field of the settings row, in table order
QStringList RevisionInfoFieldNames();              // "Revision"

// How long a data source waits for another connection's lock: long enough to
// ride out another data source's short write, short enough that a stuck lock
// fails the step instead of freezing the window.
constexpr int BusyTimeoutMs = 300;
// At start-up nothing is on the screen yet, and a backup or a database tool
// may hold the file for a moment: the start waits longer before giving up.
constexpr int StartupBusyTimeoutMs = 5000;
// No statement on the one-row settings table takes more than a moment; one
// that runs longer (a view over an endless query) is stopped and fails. A wait
// for a lock does not count.
constexpr int QueryTimeLimitMs = 2000;

// What made the last step of a data source fail.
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

// One window's view of one table of the settings database: the first row,
// with text boxes bound to its fields. Each data source holds its own
// connection, so several may have the same file open at once.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    // Both take effect at the next Refresh.
    void setDatabaseName(const QString &path);
    void setRecordSource(const QString &table);
    QString databaseName() const { return path_; }
    QString recordSource() const { return table_; }

    // Opens again on the first row and writes every bound box (an empty or NULL
    // field as the empty text). Boxes whose text changes run their Change
    // (textChanged) nested, during the reload. False when the file, the table or
    // the row cannot be read; the boxes then keep their texts. A box bound to a
    // field the table lacks keeps its text while the others are written.
    // Never creates a missing file. Every statement is stopped once it has run
    // QueryTimeLimitMs past its wait for a lock (Failure::TooSlow).
    bool Refresh();
    // Reads the first row again on the open connection and writes the bound boxes.
    bool MoveFirst();
    bool isOpen() const { return db_ != nullptr && hasRow_; }

    // The current row's value; nullopt when the field does not exist or nothing is open.
    // A NULL field reads as the empty text.
    std::optional<QString> field(const QString &name) const;
    // True when the current row holds no value (NULL) in that field.
    bool isNull(const QString &name) const;

    // Row editing: Edit, setField..., Update. Update writes every field set since Edit.
    bool Edit();
    bool setField(const QString &name, const QString &value);
    bool Update();
    void CancelUpdate();

    // The engine's transaction, on this data source's connection.
    bool BeginTrans();
    bool CommitTrans();
    void Rollback();

    // A bound box shows its field after each Refresh. With writeBack, a change of
    // the box's text that differs from the stored value is written to the row at
    // once; a write that fails emits writeBackFailed.
    //
    // A failed write-back is remembered for its box: the box's text is the
    // setting for this run, so a reload leaves it in the box instead of the
    // stored text (and runs no Change), until a write of it succeeds, the row
    // comes to hold it, or the user changes the box to the stored text. A field
    // the table lacks is not remembered: nothing could ever store it.
    void bind(QLineEdit *box, const QString &field, bool writeBack = false);

    // Writes every remembered write-back again. Returns the fields still not
    // stored; failure() then says why the first of them failed.
    //
    // Every write-back, first or again, goes through a connection that can
    // write: one that the engine opened read-only although this data source
    // asked for read-write (the file was read-only then) is opened again first,
    // and kept when the new one cannot write either.
    QStringList RetryWriteBacks();
    // An action of the user (a memory load) begins: what was reported before
    // it is not said again in it.
    void beginAction() { reportedInAction_ = false; }
    // Whether writeBackFailed was emitted since beginAction: the user has been
    // told in this action.
    bool reportedInAction() const { return reportedInAction_; }
    // The fields whose box holds a text that could not be stored, in binding order.
    QStringList unsavedFields() const;

    QString lastError() const { return lastError_; }
    // What the last step met: None after a reload, edit, update, transaction
    // step or write-back that went through.
    Failure failure() const { return failure_; }
    // The field a NoField failure names.
    QString failedField() const { return failedField_; }

    // From the next Refresh on.
    void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }

    // Opens the file read-only from the next Refresh on (an older database that
    // must not be changed). Default: read-write.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Whether a transaction begun by BeginTrans is open.
    bool inTransaction() const { return inTrans_; }

signals:
    // A write-back of a bound box failed: the row keeps its old value, the box the new one.
    void writeBackFailed(const QString &field);

private:
    bool openConnection(const QString &path, const QString &table);
    void closeConnection();
    bool fieldKnown(const QString &name) const;
    enum class Store { Done, Failed, NoSuchField };
    void writeBack(std::size_t binding, const QString &text);
    Store store(const QString &field, const QString &text);
    void forget(std::size_t binding);
    bool reopenWritable();
    void startStatement();
    static int pastTimeLimit(void *self);
    static int waitForLock(void *self, int tries);

    bool readFirstRow();
    void writeBoxes();
    int columnOf(const QString &name) const;
    bool execSql(const char *sql);
    void fail(const QString &what);
    void failWith(Failure kind, const QString &what);
    void clearFailure();
    void notOpen();
    void noField(const QString &field);
    void rowGone();

    struct Binding {
        QPointer<QLineEdit> box;
        QString field;
        bool writeBack;
        std::optional<QString> unsaved; // the box's text that the row does not hold
        bool justReported = false;      // this text's failure was reported since the last retry
    };

    QString path_;
    QString table_;
    QString openPath_;
    QString openTable_;
    sqlite3 *db_ = nullptr;
    bool hasRow_ = false;
    qint64 rowid_ = 0;
    QStringList columns_;
    std::vector<std::optional<QString>> values_; // by column, as last read or stored
    bool editing_ = false;
    std::vector<std::pair<QString, QString>> pending_;
    std::vector<Binding> bindings_;
    bool reportedInAction_ = false;
    QString lastError_;
    Failure failure_ = Failure::None;
    QString failedField_;
    Failure openFailure_ = Failure::None; // why the last Refresh left nothing open
    QString openError_;
    int busyTimeoutMs_ = BusyTimeoutMs;
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point lockWaitEnd_{};
    bool readOnly_ = false;
    bool inTrans_ = false;
    std::vector<std::optional<QString>> savedValues_; // values_ at BeginTrans
};

// Why the data source's last step failed, as sentences for a message box that
// name the file: "Another program is using /opt/.../Korvalinth.mdb."
QString DescribeFailure(const DataSource &ds);

} // namespace memories
