#include "memories/DataSource.h"

#include <QLineEdit>

namespace memories {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource() = default;

void DataSource::setDatabaseName(const QString &path)
{
    path_ = path;
}

void DataSource::setRecordSource(const QString &table)
{
    table_ = table;
}

void DataSource::notOpen()
{
    if (row_.hasConnection()) {
        row_.failWith(Failure::NoRow, row_.table() + " has no row");
        return;
    }
    // The failed reload that left nothing open is the reason.
    row_.failWith(openFailure_ == Failure::None ? Failure::Other : openFailure_,
                  openError_.isEmpty() ? QStringLiteral("nothing is open") : openError_);
}

void DataSource::writeBoxes()
{
    // A box's Change may reload this data source or bind more boxes: only the
    // boxes bound now are written, and each value is looked up afresh.
    const std::size_t count = bindings_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Binding b = bindings_[i]; // a copy: a Change may bind more boxes
        if (!b.box || !row_.isOpen())
            continue;
        const std::optional<QString> value = row_.field(b.field);
        if (!value) {
            row_.noField(b.field);
            continue; // the box keeps its text
        }
        if (b.unsaved && *b.unsaved != *value) {
            // The setting the user chose in this run, not yet stored, wins.
            b.box->setText(*b.unsaved);
            continue;
        }
        bindings_[i].unsaved.reset();
        b.box->setText(*value);
    }
}

bool DataSource::Refresh()
{
    editing_ = false;
    pending_.clear();
    if (!row_.open(path_, table_, readOnly_)) {
        openFailure_ = row_.failure();
        openError_ = row_.lastError();
        emit readFailed();
        return false;
    }
    openFailure_ = Failure::None;
    openError_.clear();
    boxesLoaded_ = true;
    writeBoxes();
    return true;
}

bool DataSource::MoveFirst()
{
    row_.clearFailure();
    if (!row_.hasConnection()) {
        notOpen();
        return false;
    }
    if (!row_.readFirstRow())
        return false;
    writeBoxes();
    return true;
}

bool DataSource::reopenForWrite()
{
    if (row_.isOpen())
        return true;
    // Only a data source whose Refresh failed: one never refreshed has no row to write.
    if (openFailure_ == Failure::None || row_.hasConnection()) {
        notOpen();
        return false;
    }
    if (!row_.open(path_, table_, readOnly_))
        return false;
    openFailure_ = Failure::None;
    openError_.clear();
    return true;
}

bool DataSource::Edit()
{
    row_.clearFailure();
    if (!row_.isOpen()) {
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
        row_.failWith(Failure::Other, "the row is not being edited");
        return false;
    }
    if (!row_.has(name)) {
        row_.noField(name);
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
    row_.clearFailure();
    if (!row_.isOpen()) {
        notOpen();
        return false;
    }
    if (!editing_) {
        row_.failWith(Failure::Other, "the row is not being edited");
        return false;
    }
    if (!row_.update(pending_))
        return false;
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
    row_.clearFailure();
    if (!reopenForWrite())
        return false;
    row_.reopenWritable(readOnly_);
    row_.clearFailure();
    return row_.begin();
}

bool DataSource::CommitTrans()
{
    row_.clearFailure();
    return row_.commit();
}

void DataSource::Rollback()
{
    row_.rollback();
    CancelUpdate();
}

void DataSource::bind(QLineEdit *box, const QString &field, bool writeBack)
{
    if (!box)
        return;
    const std::size_t binding = bindings_.size();
    bindings_.push_back({box, field, writeBack, std::nullopt});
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

void DataSource::writeBack(std::size_t binding, const QString &text)
{
    const QString field = bindings_[binding].field;
    // Already remembered (the outer run of a Change that rewrote the box, a
    // reload putting the user's text back): the retry stores it.
    if (bindings_[binding].unsaved == text)
        return;
    row_.clearFailure();
    switch (store(field, text)) {
    case Store::Done:
        bindings_[binding].unsaved.reset();
        return;
    case Store::NoSuchField:
        bindings_[binding].unsaved.reset();
        break;
    case Store::Failed:
        bindings_[binding].unsaved = text;
        break;
    }
    emit writeBackFailed(field, text);
}

DataSource::Store DataSource::store(const QString &field, const QString &text)
{
    if (!reopenForWrite())
        return Store::Failed;
    if (!row_.has(field)) {
        row_.noField(field);
        return Store::NoSuchField;
    }
    // A reload writing the stored text into the box is no change of the setting.
    if (row_.field(field) == text)
        return Store::Done;
    // A file that was read-only when this connection opened may take writes now.
    if (!editing_)
        row_.reopenWritable(readOnly_);
    row_.clearFailure();
    if (!row_.has(field)) {
        row_.noField(field);
        return Store::NoSuchField;
    }
    if (!row_.update({{field, text}}))
        return Store::Failed;
    return Store::Done;
}

QStringList DataSource::RetryWriteBacks()
{
    QStringList still;
    Failure firstKind = Failure::None;
    QString firstError, firstField;
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        if (!bindings_[i].unsaved)
            continue;
        if (!bindings_[i].box) {
            bindings_[i].unsaved.reset();
            continue;
        }
        const QString field = bindings_[i].field;
        row_.clearFailure();
        if (store(field, *bindings_[i].unsaved) != Store::Failed) {
            bindings_[i].unsaved.reset(); // stored, or a field that nothing can ever store
            continue;
        }
        if (firstKind == Failure::None) {
            firstKind = row_.failure();
            firstError = row_.lastError();
            firstField = row_.failedField();
        }
        still << field;
    }
    if (still.isEmpty())
        return {};
    row_.failWith(firstKind, firstError);
    if (firstKind == Failure::NoField)
        row_.noField(firstField);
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

std::optional<QString> DataSource::unsavedText(const QString &field) const
{
    for (const Binding &b : bindings_) {
        if (b.field == field && b.unsaved && b.box)
            return b.unsaved;
    }
    return std::nullopt;
}

} // namespace memories
