#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Every file the program reads or appends to is taken only when it is a
// regular file. Opening a named pipe waits for its other end, reading one
// or /dev/zero need never end, and opening a device can act on it; anything
// but a regular file counts as a file that is missing. Each is looked at
// before it is opened, opened without blocking, and looked at again once
// open, in case the name was pointed elsewhere meanwhile.

bool IsRegularFile(const QString &path);

// The file opened for reading, as a descriptor the caller closes; -1 when it
// is missing, not a regular file or cannot be opened.
int OpenRegularFile(const QString &path);

// At most `limit` bytes from the start of the file; nothing when it is
// missing, not a regular file or cannot be read.
std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 limit);

// Appends all of `bytes`, creating the file when it is missing; false when
// it is something else or does not take them all.
bool AppendToRegularFile(const QString &path, const QByteArray &bytes);

} // namespace platform
