#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "memories/TableRow.h"

#include <cstddef>
#include <optional>
#include <vector>

class QLineEdit;

namespace memories {

// Every field of the settings row, in table order, and of RevisionInfo.
QStringList GeneralSettingsFieldNames();
QStringList RevisionInfoFieldNames(); // "Revision"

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
    // the row cannot be read; the boxes then keep their texts, and readFailed is
    // emitted. A box bound to a field the table lacks keeps its text while the
    // others are written. Never creates a missing file. Every read waits up to
    // ReadBusyTimeoutMs for another connection's lock; every statement is
    // stopped once it has run QueryTimeLimitMs past that wait (Failure::TooSlow).
    bool Refresh();
    // Reads the first row again on the open connection and writes the bound boxes.
    bool MoveFirst();
    bool isOpen() const { return row_.isOpen(); }
    // Whether the bound boxes show a row that was read: some Refresh went
    // through. Until then their texts are not the settings.
    bool boxesLoaded() const { return boxesLoaded_; }

    // The current row's value; nullopt when the field does not exist or nothing is open.
    // A NULL field reads as the empty text.
    std::optional<QString> field(const QString &name) const { return row_.field(name); }
    // True when the current row holds no value (NULL) in that field.
    bool isNull(const QString &name) const { return row_.isNull(name); }

    // Row editing: Edit, setField..., Update. Update writes every field set since Edit.
    bool Edit();
    bool setField(const QString &name, const QString &value);
    bool Update();
    void CancelUpdate();

    // The engine's transaction, on this data source's connection. A connection
    // that was opened read-only (the file was read-only then) is opened again
    // first, so that a file made writable since takes the save; one whose last
    // Refresh failed is opened again.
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
    // the table lacks is not remembered: nothing could ever store it. A change
    // to a text already remembered is left to RetryWriteBacks.
    void bind(QLineEdit *box, const QString &field, bool writeBack = false);

    // Writes every remembered write-back again. Returns the fields still not
    // stored; failure() then says why the first of them failed.
    //
    // Every write-back, first or again, goes through a connection that can
    // write: one that the engine opened read-only although this data source
    // asked for read-write (the file was read-only then) is opened again first,
    // and kept when the new one cannot write either. After a failed Refresh the
    // row is opened again (without writing the boxes) for the write.
    QStringList RetryWriteBacks();
    // The fields whose box holds a text that could not be stored, in binding order.
    QStringList unsavedFields() const;
    // The text remembered for a field that could not be stored.
    std::optional<QString> unsavedText(const QString &field) const;

    QString lastError() const { return row_.lastError(); }
    // What the last step met: None after a reload, edit, update, transaction
    // step or write-back that went through.
    Failure failure() const { return row_.failure(); }
    // The field a NoField failure names.
    QString failedField() const { return row_.failedField(); }

    // How long a write waits for another connection's lock, from now on.
    void setBusyTimeout(int ms) { row_.setWriteWait(ms); }
    // How long a read waits for it, from now on (ReadBusyTimeoutMs unless set).
    void setReadWait(int ms) { row_.setReadWait(ms); }

    // Opens the file read-only from the next Refresh on (an older database that
    // must not be changed). Default: read-write.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Whether a transaction begun by BeginTrans is open.
    bool inTransaction() const { return row_.inTransaction(); }

signals:
    // A write-back of a bound box failed: the row keeps its old value, the box the new one (text).
    void writeBackFailed(const QString &field, const QString &text);
    // A Refresh could not read the row.
    void readFailed();

private:
    enum class Store { Done, Failed, NoSuchField };
    void writeBack(std::size_t binding, const QString &text);
    Store store(const QString &field, const QString &text);
    // After a failed Refresh: the row opened again for a write, boxes untouched.
    bool reopenForWrite();
    void writeBoxes();
    void notOpen();

    struct Binding {
        QPointer<QLineEdit> box;
        QString field;
        bool writeBack;
        std::optional<QString> unsaved; // the box's text that the row does not hold
    };

    QString path_;
    QString table_;
    TableRow row_;
    bool boxesLoaded_ = false;
    bool editing_ = false;
    std::vector<std::pair<QString, QString>> pending_;
    std::vector<Binding> bindings_;
    Failure openFailure_ = Failure::None; // why the last Refresh left nothing open
    QString openError_;
    bool readOnly_ = false;
};

// Why the data source's last step failed, as sentences for a message box that
// name the file: "Another program is using /opt/.../Korvalinth.mdb."
QString DescribeFailure(const DataSource &ds);

} // namespace memories
