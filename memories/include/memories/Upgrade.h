#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {
class MessageBoxes;
}

namespace memories {

struct UpgradeContext {
    QString installDir;
    QString appTitle;
    platform::MessageBoxes *messages;
    int *messageBoxAnswer;
    QWidget *parent;
};

// The folder PlaceOldDatabaseHere of the install folder, where an older
// installation's settings database is put for the import.
QString OldDatabaseFolder(const QString &installDir);

// Imports an older installation's settings database put into
// OldDatabaseFolder(installDir), and retires it. Every failure is handled
// inside; an import that copies no field says why instead of reporting an
// upgrade.
void UpgradeDatabase(UpgradeContext &ctx);

// The 38 fields an import copies, in the order it copies them.
QStringList ImportedFieldNames();

// Copies from to a temporary file beside to and renames it over to. Fails,
// leaving to as it was, when to exists and is not a writable file: one that
// access() refuses, or one without any write permission bit.
bool CopyReplacing(const QString &from, const QString &to);

// As CopyReplacing, for an SQLite database in write-ahead-log mode: the copy is
// one file that holds what the log of from holds as well.
bool CopyDatabaseReplacing(const QString &from, const QString &to);

} // namespace memories
