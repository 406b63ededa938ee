#include "memories/Upgrade.h"
#include "memories/DataSource.h"
#include "memories/Schema.h"

#include "platform/MessageBoxes.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace memories {

namespace {
constexpr char OldDatabaseFolderName[] = "PlaceOldDatabaseHere";
}

QString OldDatabaseFolder(const QString &installDir)
{
    return installDir + "/" + OldDatabaseFolderName;
}

QStringList ImportedFieldNames()
{
    QStringList names{"USBorSerial", "SerialPort"};
    for (int n = 1; n <= 5; ++n) {
        const QStringList texts = MemoryTextFieldNames(n);
        names << texts[6]; // the name first, then the six sequences
        for (int i = 0; i < 6; ++i)
            names << texts[i];
    }
    names << "MemorySelection";
    return names;
}

namespace {

// A retired copy that may not be written is not replaced either. For root,
// access() passes every file: a file without any write permission bit counts
// as read-only all the same.
bool replaceable(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(p.constData(), W_OK) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Opens tmp beside dest for a copy that is to replace it; false when dest may
// not be replaced.
bool openReplacement(QTemporaryFile &tmp, const QFileInfo &dest)
{
    if ((dest.exists() || dest.isSymLink()) && !replaceable(dest.filePath()))
        return false;
    tmp.setFileTemplate(dest.absolutePath() + "/." + dest.fileName() + ".XXXXXX");
    return tmp.open();
}

// Renames the finished copy in tmp over dest.
bool putInPlace(QTemporaryFile &tmp, QFile::Permissions permissions, const QFileInfo &dest)
{
    if (!tmp.flush() || ::fsync(tmp.handle()) != 0)
        return false;
    tmp.setPermissions(permissions);
    tmp.close();
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(),
                    QFile::encodeName(dest.absoluteFilePath()).constData()) != 0)
        return false;
    tmp.setAutoRemove(false); // it is the retired copy now
    return true;
}

} // namespace

bool CopyReplacing(const QString &from, const QString &to)
{
    // Only a regular file is copied: opening a named pipe put there would
    // wait for a writer that never comes, at every start.
    const int fd = platform::OpenRegularFile(from);
    if (fd < 0)
        return false;
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QFileInfo dest(to);
    QTemporaryFile tmp;
    if (!openReplacement(tmp, dest))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = source.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (tmp.write(buffer, got) != got)
            return false;
    }
    return putInPlace(tmp, source.permissions(), dest);
}

bool CopyDatabaseReplacing(const QString &from, const QString &to)
{
    const QFileInfo source(from), dest(to);
    QTemporaryFile tmp;
    if (!source.isFile() || !openReplacement(tmp, dest))
        return false;
    // Read-only: the old database and its log stay as they are until the copy is in place.
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(from).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_stmt *st = nullptr;
        ok = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr) == SQLITE_OK;
        const QByteArray into = QFile::encodeName(tmp.fileName());
        ok = ok && sqlite3_bind_text(st, 1, into.constData(), int(into.size()), SQLITE_TRANSIENT) == SQLITE_OK
             && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    // Written under tmp's name into tmp's file: syncing tmp syncs the copy.
    return ok && putInPlace(tmp, source.permissions(), dest);
}

namespace {

// Present when its length can be read: a file, empty or not.
bool present(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool remove(const QString &path)
{
    return QFile::remove(path);
}

// The old database as one whole: committed changes still in its write-ahead
// log go into the retired copy, and the log and its index go with the file.
bool copyOld(const QString &oldDb, const QString &retired)
{
    const QFileInfo log(oldDb + "-wal");
    if (log.isFile() && log.size() > 0)
        return CopyDatabaseReplacing(oldDb, retired);
    return CopyReplacing(oldDb, retired);
}

bool removeOld(const QString &oldDb)
{
    if (!remove(oldDb))
        return false; // still whole, log and all, for the next start
    remove(oldDb + "-wal");
    remove(oldDb + "-shm");
    return true;
}

bool retire(const QString &oldDb, const QString &retired)
{
    return copyOld(oldDb, retired) && removeOld(oldDb);
}

bool appendMarker(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString("M/d/yyyy h:mm:ss AP");
    const QByteArray line = ("\"Korvalinth upgrade finished: " + stamp + "\"\r\n").toUtf8();
    return platform::AppendToRegularFile(path, line);
}

// What an import achieved: the fields it copied, or why it copied none.
struct ImportResult {
    int copied = 0;
    QString why;
};

ImportResult import(const QString &oldDb, const QString &settingsDb)
{
    // Both run at start-up: a lock held for a moment is waited for.
    DataSource dataSetupOld;
    dataSetupOld.setReadOnly(true); // the old database is only read
    dataSetupOld.setBusyTimeout(StartupBusyTimeoutMs);
    dataSetupOld.setDatabaseName(oldDb);
    dataSetupOld.setRecordSource("GeneralSettings");
    if (!dataSetupOld.Refresh() || !dataSetupOld.MoveFirst())
        return {0, DescribeFailure(dataSetupOld)};

    DataSource dataSetup;
    dataSetup.setBusyTimeout(StartupBusyTimeoutMs);
    dataSetup.setDatabaseName(settingsDb);
    dataSetup.setRecordSource("GeneralSettings");
    if (!dataSetup.Refresh() || !dataSetup.MoveFirst() || !dataSetup.Edit())
        return {0, DescribeFailure(dataSetup)};

    // Each field on its own: one the old row lacks, or the new row cannot
    // take, is skipped and the others still go over.
    int found = 0, set = 0;
    for (const QString &name : ImportedFieldNames()) {
        if (const std::optional<QString> value = dataSetupOld.field(name)) {
            ++found;
            if (dataSetup.setField(name, *value))
                ++set;
        }
    }
    if (found == 0)
        return {0, oldDb + " is not a settings database of Korvalinth: its table GeneralSettings holds none of "
                           "the settings."};
    if (set == 0)
        return {0, "The table GeneralSettings in " + settingsDb + " has none of the settings to import."};
    // One update writes every copied field, or none; no transaction around the import.
    if (!dataSetup.Update())
        return {0, DescribeFailure(dataSetup)};
    return {set, {}};
}

} // namespace

void UpgradeDatabase(UpgradeContext &ctx)
{
    const QString folder = OldDatabaseFolder(ctx.installDir);
    const QString oldDb = SettingsDatabasePath(folder);
    const QString retired = folder + "/Korvalinth.md1";
    const QString marker = folder + "/UpgradeFinished.txt";
    const QString settingsDb = SettingsDatabasePath(ctx.installDir);

    if (present(marker)) {
        // An import finished at an earlier start: retire what it came from.
        // When there is nothing to copy, both files stay for the next start.
        if (!copyOld(oldDb, retired))
            return;
        // An old database that cannot be deleted is offered again next time;
        // the marker goes all the same.
        removeOld(oldDb);
        remove(marker);
        return;
    }

    if (!present(oldDb))
        return;
    if (!ctx.messages)
        return; // nobody to ask

    const QString title = ctx.appTitle + " - Upgrade";
    const int answer = ctx.messages->show(
        ctx.parent, title, "Do you wish to import all configuration data from the old database into the new one?",
        platform::MsgIcon::Question, platform::MsgButtons::YesNo);
    if (ctx.messageBoxAnswer)
        *ctx.messageBoxAnswer = answer;

    if (answer == platform::vbNo) {
        retire(oldDb, retired);
        return;
    }

    const ImportResult result = import(oldDb, settingsDb);
    const bool marked = appendMarker(marker);
    QString text;
    if (result.copied > 0) {
        text = ctx.appTitle + " upgrade is complete";
    } else {
        // Only copied fields make an upgrade: say what kept it from happening.
        text = "Nothing was imported from the old database.\n\n" + result.why;
        if (marked)
            text += "\n\nThe file is kept: at the next start of " + ctx.appTitle
                    + " it is renamed to Korvalinth.md1 in the folder " + OldDatabaseFolderName + ".";
    }
    const int notice =
        ctx.messages->show(ctx.parent, title, text, platform::MsgIcon::Information, platform::MsgButtons::OK);
    if (ctx.messageBoxAnswer)
        *ctx.messageBoxAnswer = notice;
}

} // namespace memories
