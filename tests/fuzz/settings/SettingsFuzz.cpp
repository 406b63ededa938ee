#include "SettingsFuzz.h"

#include "memories/DataSource.h"
#include "memories/Schema.h"
#include "memories/SettingsDatabase.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QTemporaryDir>

#include <sanitizer/asan_interface.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace settingsfuzz {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "settings fuzz: %s %s\n", what, qPrintable(detail));
    std::abort();
}

namespace {

bool memoryFiles = false;

// A memdb file, open for as long as the run lasts: the connections that open
// its path share it, and it keeps its bytes while none of them is open.
class MemoryFile {
public:
    explicit MemoryFile(const QString &path)
    {
        sqlite3_vfs *vfs = sqlite3_vfs_find("memdb");
        name_ = sqlite3_create_filename(QFile::encodeName(path).constData(), "", "", 0, nullptr);
        file_ = static_cast<sqlite3_file *>(sqlite3_malloc(vfs->szOsFile));
        int flags = 0;
        if (!name_ || !file_
            || vfs->xOpen(vfs, name_, file_, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &flags)
                   != SQLITE_OK)
            fail("cannot make a database file in memory", path);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    ~MemoryFile()
    {
        file_->pMethods->xClose(file_);
        sqlite3_free(file_);
        sqlite3_free_filename(name_);
    }
    QByteArray read() const
    {
        sqlite3_int64 size = 0;
        if (file_->pMethods->xFileSize(file_, &size) != SQLITE_OK)
            return {};
        QByteArray bytes(qsizetype(size), '\0');
        if (size > 0 && file_->pMethods->xRead(file_, bytes.data(), int(size), 0) != SQLITE_OK)
            return {};
        return bytes;
    }
    bool write(const QByteArray &bytes)
    {
        return file_->pMethods->xTruncate(file_, 0) == SQLITE_OK
               && (bytes.isEmpty() || file_->pMethods->xWrite(file_, bytes.constData(), int(bytes.size()), 0) == SQLITE_OK);
    }

private:
    sqlite3_filename name_ = nullptr;
    sqlite3_file *file_ = nullptr;
};

MemoryFile &memoryFile(const QString &path)
{
    static std::map<QString, std::unique_ptr<MemoryFile>> files;
    std::unique_ptr<MemoryFile> &f = files[path];
    if (!f)
        f = std::make_unique<MemoryFile>(path);
    return *f;
}

} // namespace

namespace {

bool skipSyncs = false;

// Blocks of 16 B to 1 MiB in powers of two, from 4 MiB arenas, each with a
// 16-byte head (the size asked for, the class); larger blocks are mapped alone.
// A connection's page cache and a database in memory are blocks of some
// 100 KiB: mapped alone, each would cost fresh pages every time.
namespace heap {

constexpr std::size_t Head = 16, Smallest = 16, Largest = 1024 * 1024, Arena = 4 * 1024 * 1024, Alone = 255;
struct FreeBlock {
    FreeBlock *next;
};
FreeBlock *freeLists[17];
char *arena = nullptr;
std::size_t arenaLeft = 0;

// The heap is no part of what is fuzzed: neither checked nor counted as coverage.
#define HEAP_CODE __attribute__((no_sanitize("address", "coverage"))) static

HEAP_CODE std::size_t classOf(std::size_t n)
{
    return n <= Smallest ? 0 : std::size_t(64 - __builtin_clzll(n - 1)) - 4;
}

HEAP_CODE void *map(std::size_t n)
{
    void *p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

HEAP_CODE std::size_t *head(void *user)
{
    return reinterpret_cast<std::size_t *>(static_cast<char *>(user) - Head);
}

HEAP_CODE std::size_t blockSize(std::size_t cls, std::size_t asked)
{
    return cls == Alone ? asked + Head : Smallest << cls;
}

HEAP_CODE void *allocate(int n)
{
    const std::size_t asked = std::size_t(std::max(n, 0)), total = asked + Head;
    char *block = nullptr;
    std::size_t cls = Alone;
    if (total > Largest) {
        block = static_cast<char *>(map(total));
    } else {
        cls = classOf(total);
        if (FreeBlock *f = freeLists[cls]) {
            freeLists[cls] = f->next;
            block = reinterpret_cast<char *>(f);
        } else {
            const std::size_t size = Smallest << cls;
            if (arenaLeft < size) {
                arena = static_cast<char *>(map(Arena));
                arenaLeft = arena ? Arena : 0;
            }
            if (arena) {
                block = arena;
                arena += size;
                arenaLeft -= size;
            }
        }
    }
    if (!block)
        return nullptr;
    reinterpret_cast<std::size_t *>(block)[0] = asked;
    reinterpret_cast<std::size_t *>(block)[1] = cls;
    ASAN_POISON_MEMORY_REGION(block, blockSize(cls, asked));
    ASAN_UNPOISON_MEMORY_REGION(block + Head, asked);
    return block + Head;
}

HEAP_CODE void release(void *user)
{
    if (!user)
        return;
    const std::size_t asked = head(user)[0], cls = head(user)[1];
    char *block = static_cast<char *>(user) - Head;
    if (cls == Alone) {
        // Whatever is mapped here next is not SQLite's.
        ASAN_UNPOISON_MEMORY_REGION(block, asked + Head);
        ::munmap(block, asked + Head);
        return;
    }
    ASAN_POISON_MEMORY_REGION(block, blockSize(cls, asked));
    reinterpret_cast<FreeBlock *>(block)->next = freeLists[cls];
    freeLists[cls] = reinterpret_cast<FreeBlock *>(block);
}

HEAP_CODE int sizeOf(void *user)
{
    return user ? int(head(user)[0]) : 0;
}

HEAP_CODE void *reallocate(void *user, int n)
{
    void *moved = allocate(n);
    if (moved && user)
        std::memcpy(moved, user, std::size_t(std::min(sizeOf(user), n)));
    release(user);
    return moved;
}

HEAP_CODE int roundUp(int n)
{
    return (n + 7) & ~7;
}

HEAP_CODE int init(void *)
{
    return SQLITE_OK;
}

HEAP_CODE void shutdown(void *) {}

#undef HEAP_CODE

} // namespace heap

} // namespace

void UseOwnSqliteHeap()
{
    static const sqlite3_mem_methods methods = {heap::allocate, heap::release, heap::reallocate, heap::sizeOf,
                                                heap::roundUp,  heap::init,    heap::shutdown,   nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK)
        fail("cannot give SQLite its own heap");
    // One thread uses SQLite, and nothing asks how much memory it holds: no
    // mutex around every allocation and call.
    if (sqlite3_config(SQLITE_CONFIG_SINGLETHREAD) != SQLITE_OK || sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
        fail("cannot make SQLite single-threaded");
}

void SkipDiskSyncs()
{
    skipSyncs = true;
}

void UseMemoryFiles()
{
    if (sqlite3_vfs_register(sqlite3_vfs_find("memdb"), 1) != SQLITE_OK)
        fail("cannot keep the databases in memory");
    memoryFiles = true;
}

QByteArray ReadFile(const QString &path)
{
    if (memoryFiles)
        return memoryFile(path).read();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    if (memoryFiles)
        return memoryFile(path).write(bytes);
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString ScratchFolder()
{
    static QTemporaryDir dir(QStringLiteral(SETTINGS_FUZZ_WORK_DIR "/settings-fuzz-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the scratch folder");
    return dir.path();
}

const QByteArray &FreshDatabase()
{
    static const QByteArray bytes = [] {
        const QString path = ScratchFolder() + "/fresh.mdb";
        if (memories::CreateSettingsDatabase(path) != memories::CreateResult::Created)
            fail("cannot create a fresh settings database");
        return ReadFile(path);
    }();
    return bytes;
}

namespace {

bool exec(sqlite3 *db, const QByteArray &sql)
{
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

QByteArray quoted(const QString &name)
{
    return '"' + name.toUtf8() + '"';
}

} // namespace

namespace {

void readOnlyConfig(sqlite3 *db);

// A connection of the harness's own, open for the whole run, on a database in
// memory that each use replaces with a copy of the bytes it works on.
sqlite3 *harnessConnection(bool readOnly)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, "memdb") != SQLITE_OK)
        fail("cannot open a connection of the harness");
    if (readOnly)
        readOnlyConfig(db);
    return db;
}

// Puts a copy of bytes in place of the connection's database.
bool load(sqlite3 *db, const QByteArray &bytes, bool readOnly)
{
    const sqlite3_int64 size = bytes.size();
    auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(std::max<sqlite3_int64>(size, 1))));
    if (!copy)
        return false;
    std::memcpy(copy, bytes.constData(), std::size_t(size));
    const unsigned flags = SQLITE_DESERIALIZE_FREEONCLOSE
                           | (readOnly ? SQLITE_DESERIALIZE_READONLY : SQLITE_DESERIALIZE_RESIZEABLE);
    return sqlite3_deserialize(db, "main", copy, size, size, flags) == SQLITE_OK;
}

// "UPDATE GeneralSettings SET f = ?k, ..." for the fields given by their
// places in the field list, each bound to its place plus one.
QByteArray updateOf(const std::vector<int> &places)
{
    static const QStringList fields = memories::GeneralSettingsFieldNames();
    QByteArrayList sets;
    for (int i : places)
        sets << quoted(fields[i]) + " = ?" + QByteArray::number(i + 1);
    return "UPDATE GeneralSettings SET " + sets.join(", ");
}

// The fresh database without the columns dropped, and the fields it still
// has; each such database is made once. The table is made again without them
// in one go: a column dropped at a time rewrites the table and its schema each
// time, which costs more than all the rest of an input.
struct Dropped {
    QByteArray bytes;
    std::vector<bool> present; // by place in the field list
};

const Dropped &freshWithout(sqlite3 *db, const QByteArray &fresh, const std::vector<int> &drops)
{
    static std::map<std::vector<int>, Dropped> made;
    const auto it = made.find(drops);
    if (it != made.end())
        return it->second;
    if (made.size() >= 1024)
        made.clear();
    static const QStringList fields = memories::GeneralSettingsFieldNames();
    if (!load(db, fresh, false))
        fail("cannot copy the fresh database");
    if (!drops.empty()) {
        QByteArrayList kept;
        for (int i = 0; i < int(fields.size()); ++i) {
            if (!std::binary_search(drops.begin(), drops.end(), i))
                kept << quoted(fields[i]);
        }
        // A table keeps one column at least, as ALTER TABLE leaves it.
        if (kept.isEmpty())
            kept << quoted(fields.last());
        const QByteArray list = kept.join(", ");
        if (!exec(db, "BEGIN") || !exec(db, "CREATE TABLE Kept (" + kept.join(" TEXT, ") + " TEXT)")
            || !exec(db, "INSERT INTO Kept SELECT " + list + " FROM GeneralSettings")
            || !exec(db, "DROP TABLE GeneralSettings") || !exec(db, "ALTER TABLE Kept RENAME TO GeneralSettings")
            || !exec(db, "COMMIT"))
            fail("cannot drop columns of the fresh database");
    }
    Dropped d;
    d.present.assign(std::size_t(fields.size()), false);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(GeneralSettings)", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            const int i = int(fields.indexOf(name));
            if (i >= 0)
                d.present[std::size_t(i)] = true;
        }
    }
    sqlite3_finalize(st);
    sqlite3_int64 size = 0;
    unsigned char *image = sqlite3_serialize(db, "main", &size, 0);
    if (!image)
        fail("cannot copy a database without columns");
    d.bytes = QByteArray(reinterpret_cast<const char *>(image), qsizetype(size));
    sqlite3_free(image);
    return made.emplace(drops, std::move(d)).first->second;
}

} // namespace

Recipe WriteDatabase(const QString &path, const std::uint8_t *data, std::size_t size, const QByteArray &fresh)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    Recipe recipe;
    if (!memoryFiles)
        QFile::remove(path + "-journal");
    if (input.startsWith(QByteArray("SQLite format 3\0", 16))) {
        recipe.raw = true;
        if (!WriteFile(path, input))
            fail("cannot write the database file");
        return recipe;
    }
    QList<QByteArray> lines = input.split('\n');
    recipe.options = lines.isEmpty() ? QByteArray() : lines.takeFirst();

    // The recipe is carried out in memory; the file is written once.
    static sqlite3 *const db = harnessConnection(false);
    static const QStringList fields = memories::GeneralSettingsFieldNames();
    // The columns "D" drops. A dropped field's value goes with it, so the
    // fields are set after the drops, not before.
    const QByteArray &o = recipe.options;
    std::vector<int> drops;
    for (int i = 0; i + 1 < o.size(); ++i) {
        if (o[i] == 'D')
            drops.push_back(int(uchar(o[i + 1]) % fields.size()));
    }
    std::sort(drops.begin(), drops.end());
    drops.erase(std::unique(drops.begin(), drops.end()), drops.end());
    const Dropped &base = freshWithout(db, fresh, drops);
    if (!load(db, base.bytes, false))
        fail("cannot copy the fresh database");
    exec(db, "BEGIN");
    // One statement sets every field the recipe gives that is still there.
    const int given = int(std::min(lines.size(), fields.size()));
    std::vector<int> places;
    for (int i = 0; i < given; ++i) {
        if (base.present[std::size_t(i)])
            places.push_back(i);
    }
    if (!places.empty()) {
        static std::map<std::vector<int>, QByteArray> updates;
        if (updates.size() >= 1024)
            updates.clear();
        QByteArray &sql = updates[places];
        if (sql.isEmpty())
            sql = updateOf(places);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            for (int i : places) {
                const QByteArray &v = lines[i];
                if (v == "\\N")
                    sqlite3_bind_null(st, i + 1);
                else if (recipe.has('B'))
                    sqlite3_bind_blob(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
    if (recipe.has('T'))
        exec(db, "INSERT INTO GeneralSettings SELECT * FROM GeneralSettings");
    if (recipe.has('E'))
        exec(db, "DELETE FROM GeneralSettings");
    if (recipe.has('R'))
        exec(db, "DELETE FROM RevisionInfo");
    if (recipe.has('r'))
        exec(db, "UPDATE RevisionInfo SET Revision = NULL");
    if (recipe.has('X'))
        exec(db, "DROP TABLE RevisionInfo");
    // The endless view costs a whole time bound per run: only when asked for by name.
    const bool endless = !recipe.raw && recipe.options.contains("endless");
    if (recipe.has('V') || endless) {
        exec(db, "ALTER TABLE GeneralSettings RENAME TO Stored");
        exec(db, endless ? "CREATE VIEW GeneralSettings AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                   "SELECT x + 1 FROM c) SELECT Stored.* FROM c, Stored WHERE x < 0"
                                 : "CREATE VIEW GeneralSettings AS SELECT * FROM Stored");
    }
    exec(db, "COMMIT");
    sqlite3_int64 built = 0;
    unsigned char *image = sqlite3_serialize(db, "main", &built, 0);
    const bool written = image && WriteFile(path, QByteArray(reinterpret_cast<const char *>(image), qsizetype(built)));
    sqlite3_free(image);
    if (!written)
        fail("cannot write the database file");
    return recipe;
}

namespace {

void readOnlyConfig(sqlite3 *db)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A missing field must fail, not read as its own name.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
}

// The first row of GeneralSettings on a connection that only reads, bounded in time.
std::optional<Row> readRow(sqlite3 *db)
{
    static std::chrono::steady_clock::time_point deadline;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    sqlite3_progress_handler(
        db, 1000, [](void *) { return std::chrono::steady_clock::now() > deadline ? 1 : 0; }, nullptr);
    // The fields the table has, then one statement for all of them; the
    // fields it lacks stay absent.
    // Matched as SQLite matches names: ASCII letters in either case.
    static const QHash<QByteArray, QString> fields = [] {
        QHash<QByteArray, QString> byLowered;
        for (const QString &f : memories::GeneralSettingsFieldNames())
            byLowered.insert(f.toUtf8().toLower(), f);
        return byLowered;
    }();
    QStringList present;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(GeneralSettings)", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QByteArray name(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1));
            const auto f = fields.constFind(name.toLower());
            if (f != fields.constEnd())
                present << *f;
        }
    }
    sqlite3_finalize(st);
    // The program never reads OEM: a value there it could not read leaves the
    // rest of the row readable, and the field absent.
    const bool oem = present.removeAll(QStringLiteral("OEM")) > 0;
    // Nearly every input has the same fields: the statement is made once for them.
    static QStringList lastPresent;
    static QByteArray sql;
    if (sql.isEmpty() || present != lastPresent) {
        QByteArrayList columns;
        for (const QString &f : present)
            columns << quoted(f);
        sql = "SELECT " + (columns.isEmpty() ? QByteArray("1") : columns.join(", "))
              + " FROM GeneralSettings ORDER BY rowid LIMIT 1";
        lastPresent = present;
    }
    Row row;
    bool readable = false;
    st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        readable = !present.isEmpty() || oem;
        for (int c = 0; c < int(present.size()); ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_NULL)
                row[present[c]] = std::nullopt;
            else
                row[present[c]] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                                    sqlite3_column_bytes(st, c));
        }
    }
    sqlite3_finalize(st);
    if (!readable)
        return std::nullopt;
    st = nullptr;
    if (oem && sqlite3_prepare_v2(db, "SELECT \"OEM\" FROM GeneralSettings ORDER BY rowid LIMIT 1", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) == SQLITE_NULL)
            row[QStringLiteral("OEM")] = std::nullopt;
        else
            row[QStringLiteral("OEM")] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                                                           sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
    return row;
}


std::optional<Row> readRowByPath(const QString &path)
{
    sqlite3 *db = nullptr;
    std::optional<Row> row;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        readOnlyConfig(db);
        row = readRow(db);
    }
    sqlite3_close(db);
    return row;
}

} // namespace

std::optional<Row> RowOf(const QByteArray &bytes)
{
    static sqlite3 *const db = harnessConnection(true);
    return load(db, bytes, true) ? readRow(db) : std::nullopt;
}

std::optional<Row> ReadRow(const QString &path)
{
    // A journal or a log beside a file on disk is part of what a connection
    // reads: only the file's own bytes are not enough then.
    if (!memoryFiles && (QFile::exists(path + "-journal") || QFile::exists(path + "-wal")))
        return readRowByPath(path);
    // The same bytes hold the same row: a file is read again only once it changed.
    struct Read {
        QByteArray bytes;
        std::optional<Row> row;
    };
    static std::map<QString, Read> last;
    const QByteArray bytes = ReadFile(path);
    const auto it = last.find(path);
    if (it != last.end() && it->second.bytes == bytes)
        return it->second.row;
    Read &read = last[path];
    read.row = RowOf(bytes);
    read.bytes = bytes;
    return read.row;
}

} // namespace settingsfuzz

// Every sync of the process, the program's code and SQLite's included, comes
// here instead of the C library's.
extern "C" int fsync(int fd)
{
    return settingsfuzz::skipSyncs ? 0 : int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    return settingsfuzz::skipSyncs ? 0 : int(::syscall(SYS_fdatasync, fd));
}
