#include "memories/Upgrade.h"
#include "memories/DataSource.h"
#include "memories/Schema.h"

#include "platform/MessageBoxes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace memories {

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

bool CopyReplacing(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo dest(to);
    if (dest.exists() || dest.isSymLink()) {
        // A retired copy that may not be written is not replaced either.
        if (!dest.isFile() || ::access(QFile::encodeName(to).constData(), W_OK) != 0)
            return false;
    }
    QTemporaryFile tmp(dest.absolutePath() + "/." + dest.fileName() + ".XXXXXX");
    if (!tmp.open())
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
    if (!tmp.flush() || ::fsync(tmp.handle()) != 0)
        return false;
    tmp.setPermissions(source.permissions());
    tmp.close();
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(),
                    QFile::encodeName(dest.absoluteFilePath()).constData()) != 0)
        return false;
    tmp.setAutoRemove(false); // it is the retired copy now
    return true;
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

bool retire(const QString &oldDb, const QString &retired)
{
    return CopyReplacing(oldDb, retired) && remove(oldDb);
}

bool appendMarker(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QString stamp = QDateTime::currentDateTime().toString("M/d/yyyy h:mm:ss AP");
    const QByteArray line = ("\"Korvalinth upgrade finished: " + stamp + "\"\r\n").toUtf8();
    const bool ok = f.write(line) == line.size();
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

void import(const QString &oldDb, const QString &settingsDb)
{
    DataSource dataSetupOld;
    dataSetupOld.setReadOnly(true); // the old database is only read
    dataSetupOld.setDatabaseName(oldDb);
    dataSetupOld.setRecordSource("GeneralSettings");
    dataSetupOld.Refresh();
    dataSetupOld.MoveFirst();

    DataSource dataSetup;
    dataSetup.setDatabaseName(settingsDb);
    dataSetup.setRecordSource("GeneralSettings");
    dataSetup.Refresh();
    dataSetup.MoveFirst();
    dataSetup.Edit();

    // Each field on its own: one the old row lacks, or the new row cannot
    // take, is skipped and the others still go over.
    for (const QString &name : ImportedFieldNames()) {
        if (const std::optional<QString> value = dataSetupOld.field(name))
            dataSetup.setField(name, *value);
    }
    dataSetup.Update(); // no transaction around the import
}

} // namespace

void UpgradeDatabase(UpgradeContext &ctx)
{
    const QString folder = ctx.installDir + "/PlaceOldDatabaseHere";
    const QString oldDb = folder + "/Korvalinth.mdb";
    const QString retired = folder + "/Korvalinth.md1";
    const QString marker = folder + "/UpgradeFinished.txt";
    const QString settingsDb = ctx.installDir + "/Korvalinth.mdb";

    std::uint8_t UpgradeState = 0;
    if (!present(marker))
        UpgradeState = 1;

    if (UpgradeState == 0) {
        // An import finished at an earlier start: retire what it came from.
        if (!CopyReplacing(oldDb, retired))
            return;
        if (!remove(oldDb))
            UpgradeState = 1;
        remove(marker);
        return;
    }

    if (!present(oldDb))
        return;
    UpgradeState = 2;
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

    import(oldDb, settingsDb);
    appendMarker(marker);
    const int notice = ctx.messages->show(ctx.parent, title, ctx.appTitle + " upgrade is complete",
                                          platform::MsgIcon::Information, platform::MsgButtons::OK);
    if (ctx.messageBoxAnswer)
        *ctx.messageBoxAnswer = notice;
}

} // namespace memories
