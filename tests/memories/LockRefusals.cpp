/*
 * While an instance lives, makes SQLite's default VFS a layer that copies the previous default and
 * forwards every file call to it unchanged. Each file of the layer is a File header followed in
 * the same allocation by the lower VFS's file, which openFile points at and the io methods forward
 * to. Every SQLITE_BUSY returned by a file lock or a shared-memory lock adds one to a shared
 * atomic count and runs onRefused with the new count.
 */
#include "LockRefusals.h"

#include <sqlite3.h>

#include <atomic>
#include <utility>

namespace locktest {

namespace {

// The VFS that was the default when the instance was built.
sqlite3_vfs *below = nullptr; // the default file layer it passes everything on to
sqlite3_vfs layer;            // stays valid for connections that outlive the watch
// Atomic because refusals can arrive from the threads of the connections concerned.
std::atomic<int> refusals{0};
std::function<void(int)> onRefused;

// A file of this layer: the file below follows it in the same memory.
struct File {
    // Must come first, so the sqlite3_file pointer SQLite hands over can be cast to File.
    sqlite3_file base;
    sqlite3_file *below;
};

sqlite3_file *fileBelow(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->below;
}

const sqlite3_io_methods *methodsBelow(sqlite3_file *f)
{
    return fileBelow(f)->pMethods;
}

// Passes any result through unchanged, counting and reporting only SQLITE_BUSY.
int seen(int rc)
{
    if (rc == SQLITE_BUSY) {
        const int n = ++refusals;
        if (onRefused)
            onRefused(n);
    }
    return rc;
}

// Version 3 methods, in sqlite3_io_methods order; shared-memory and fetch calls check the lower
// file's version before forwarding.
const sqlite3_io_methods methods = {
    3,
    [](sqlite3_file *f) { return methodsBelow(f)->xClose(fileBelow(f)); },
    [](sqlite3_file *f, void *buf, int n, sqlite3_int64 at) { return methodsBelow(f)->xRead(fileBelow(f), buf, n, at); },
    [](sqlite3_file *f, const void *buf, int n, sqlite3_int64 at) {
        return methodsBelow(f)->xWrite(fileBelow(f), buf, n, at);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return methodsBelow(f)->xTruncate(fileBelow(f), size); },
    [](sqlite3_file *f, int flags) { return methodsBelow(f)->xSync(fileBelow(f), flags); },
    [](sqlite3_file *f, sqlite3_int64 *size) { return methodsBelow(f)->xFileSize(fileBelow(f), size); },
    [](sqlite3_file *f, int level) { return seen(methodsBelow(f)->xLock(fileBelow(f), level)); },
    [](sqlite3_file *f, int level) { return methodsBelow(f)->xUnlock(fileBelow(f), level); },
    [](sqlite3_file *f, int *out) { return methodsBelow(f)->xCheckReservedLock(fileBelow(f), out); },
    [](sqlite3_file *f, int op, void *arg) { return methodsBelow(f)->xFileControl(fileBelow(f), op, arg); },
    [](sqlite3_file *f) { return methodsBelow(f)->xSectorSize(fileBelow(f)); },
    [](sqlite3_file *f) { return methodsBelow(f)->xDeviceCharacteristics(fileBelow(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **at) {
        // Below version 2 the lower file has no shared memory, so mapping is refused with an I/O
        // error.
        return methodsBelow(f)->iVersion < 2 ? SQLITE_IOERR
                                             : methodsBelow(f)->xShmMap(fileBelow(f), region, size, extend, at);
    },
    [](sqlite3_file *f, int offset, int n, int flags) {
        return methodsBelow(f)->iVersion < 2 ? SQLITE_IOERR
                                             : seen(methodsBelow(f)->xShmLock(fileBelow(f), offset, n, flags));
    },
    [](sqlite3_file *f) {
        if (methodsBelow(f)->iVersion >= 2)
            methodsBelow(f)->xShmBarrier(fileBelow(f));
    },
    [](sqlite3_file *f, int deleteFlag) {
        return methodsBelow(f)->iVersion < 2 ? SQLITE_OK : methodsBelow(f)->xShmUnmap(fileBelow(f), deleteFlag);
    },
    [](sqlite3_file *f, sqlite3_int64 at, int n, void **p) {
        // A null pointer makes SQLite read the page with xRead instead, so below version 3 fetch
        // falls back to plain reads.
        if (methodsBelow(f)->iVersion < 3) {
            *p = nullptr;
            return SQLITE_OK;
        }
        return methodsBelow(f)->xFetch(fileBelow(f), at, n, p);
    },
    [](sqlite3_file *f, sqlite3_int64 at, void *p) {
        return methodsBelow(f)->iVersion < 3 ? SQLITE_OK : methodsBelow(f)->xUnfetch(fileBelow(f), at, p);
    },
};

int openFile(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    // file + 1 is the first byte after the header, inside the szOsFile bytes SQLite allocated.
    file->below = reinterpret_cast<sqlite3_file *>(file + 1);
    const int rc = below->xOpen(below, name, file->below, flags, outFlags);
    // As below: SQLite closes a file whose methods are set, even when the open failed.
    file->base.pMethods = file->below->pMethods ? &methods : nullptr;
    return rc;
}

} // namespace

LockRefusals::LockRefusals(std::function<void(int)> on)
{
    // A null name returns the current default VFS.
    below = sqlite3_vfs_find(nullptr);
    layer = *below;
    layer.zName = "lock-refusals";
    // szOsFile grows by the header so SQLite allocates room for the header and the lower file
    // together.
    layer.szOsFile = static_cast<int>(sizeof(File)) + below->szOsFile;
    layer.xOpen = openFile;
    // Each instance starts counting from zero.
    refusals = 0;
    onRefused = std::move(on);
    // The second argument makes the layer the default; connections opened earlier keep the VFS
    // they had.
    sqlite3_vfs_register(&layer, 1);
}

LockRefusals::~LockRefusals()
{
    // Connections opened meanwhile may still use layer after this, which is why it is a
    // namespace-scope object rather than a member.
    sqlite3_vfs_unregister(&layer);
    onRefused = nullptr;
}

int LockRefusals::count() const
{
    return refusals;
}

} // namespace locktest
