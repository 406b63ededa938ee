#pragma once
// What the two settings fuzz targets share: turning an input into a database
// file, reading a file behind the program's back, and failing loudly. The
// files live in the build tree, or in memory once UseMemoryFiles is called.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace settingsfuzz {

using Row = std::map<QString, std::optional<QString>>;

// Ends the run with a message: the fuzzer reports it as a crash.
[[noreturn]] void fail(const char *what, const QString &detail = QString());
inline void expect(bool cond, const char *what, const QString &detail = QString())
{
    if (!cond)
        fail(what, detail);
}

// An input is either a database file's bytes (it starts with SQLite's header)
// or a recipe: a first line of options, then one line per field of the
// settings row in table order ("\N" for NULL; missing lines keep the fresh
// values). Options:
//   E  the settings table has no row      T  a second row after the first
//   R  RevisionInfo has no row            r  Revision is NULL
//   X  there is no table RevisionInfo     B  values stored as blobs
//   Dc drop the field numbered by byte c  V  GeneralSettings is a view of the table
//   N  (import) the user answers No     "endless": GeneralSettings is an endless view
struct Recipe {
    bool raw = false;
    QByteArray options;
    bool has(char o) const { return !raw && options.contains(o); }
};

// Writes the input's database to path, over a copy of a fresh settings
// database; a recipe is carried out in memory and the file written once.
Recipe WriteDatabase(const QString &path, const std::uint8_t *data, std::size_t size, const QByteArray &fresh);

// A fresh settings database's bytes, made once.
const QByteArray &FreshDatabase();

// The first row of GeneralSettings by a connection of the harness's own,
// read-only and bounded in time, over a copy of the file's bytes (with the
// file itself when a journal or a log lies beside it); nullopt when it
// cannot be read. Missing fields are absent. Unchanged bytes are not read again.
std::optional<Row> ReadRow(const QString &path);
// The same for a database's bytes.
std::optional<Row> RowOf(const QByteArray &bytes);

// A file's bytes; in memory, for the database files the run has written.
QByteArray ReadFile(const QString &path);
bool WriteFile(const QString &path, const QByteArray &bytes);

// A private folder for the run's files, in the build tree; with memory files,
// a name only.
QString ScratchFolder();

// From here on, every database the process opens by path, the program's
// connections included, is a file in memory (SQLite's memdb) that WriteFile
// fills: no file system per input. Call after FreshDatabase, before any other
// connection is opened.
void UseMemoryFiles();

// SQLite, a library built without the sanitizers, gets a heap of its own:
// through the sanitizer's allocator its parsing cost most of each input.
// What it frees or has not handed out stays poisoned for the program's code,
// which reads SQLite's memory. Call first, before SQLite is used.
void UseOwnSqliteHeap();

// The run does not wait for the disk: the files are the run's own, thrown
// away at its end, and what a sync promises is not what the targets check.
void SkipDiskSyncs();

} // namespace settingsfuzz
