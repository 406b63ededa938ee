#include "Support.h"

#include "memories/Upgrade.h"
#include "platform/MessageBoxes.h"

#include <QDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace memories;
using memtest::Raw;
using platform::vbNo;
using platform::vbYes;

namespace {

const QString Question = "Do you wish to import all configuration data from the old database into the new one?";

// Sets or clears the immutable attribute: a file that can be read and copied but not deleted.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int attr = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &attr) == 0;
    if (ok) {
        attr = on ? (attr | FS_IMMUTABLE_FL) : (attr & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &attr) == 0;
    }
    ::close(fd);
    return ok;
}

// An install folder with the program's database and the folder for an old one.
struct Folder {
    memtest::TempInstall inst;
    QString place, oldDb, retired, marker;
    platform::ScriptedMessageBoxes boxes;
    int answer = 0;
    std::vector<QString> immutable;

    explicit Folder(bool withPlace = true)
    {
        place = inst.path("PlaceOldDatabaseHere");
        oldDb = place + "/Korvalinth.mdb";
        retired = place + "/Korvalinth.md1";
        marker = place + "/UpgradeFinished.txt";
        if (withPlace)
            QDir().mkpath(place);
    }
    ~Folder()
    {
        for (const QString &p : immutable)
            setImmutable(p, false);
    }
    // An older installation's database: a settings database with its own values.
    void oldDatabase(const QString &selection = "4")
    {
        ASSERT_EQ(CreateSettingsDatabase(oldDb), CreateResult::Created);
        Raw raw(oldDb);
        for (const QString &f : GeneralSettingsFieldNames())
            raw.set(f, "old " + f);
        raw.set("MemorySelection", selection);
        raw.set("USBorSerial", "S");
        raw.set("SerialPort", "3");
        raw.set("LeftPedalMemory2", ""); // an empty value is copied too
    }
    // One start of the program; returns the questions and notices shown.
    QStringList start(std::vector<int> answers = {})
    {
        boxes.asked.clear();
        boxes.answers = std::move(answers);
        UpgradeContext ctx{inst.dir.path(), "Korvalinth", &boxes, &answer, nullptr};
        UpgradeDatabase(ctx);
        QStringList shown;
        for (const auto &a : boxes.asked) {
            EXPECT_EQ(a.title, "Korvalinth - Upgrade");
            if (a.text == Question) {
                EXPECT_EQ(a.icon, platform::MsgIcon::Question);
                EXPECT_EQ(a.buttons, platform::MsgButtons::YesNo);
                shown << "question";
            } else {
                EXPECT_EQ(a.text, "Korvalinth upgrade is complete");
                EXPECT_EQ(a.icon, platform::MsgIcon::Information);
                EXPECT_EQ(a.buttons, platform::MsgButtons::OK);
                shown << "complete";
            }
        }
        return shown;
    }
    bool has(const QString &p) const { return QFileInfo::exists(p); }
};

} // namespace

TEST(Upgrade, EmptyOrMissingFolderDoesNothing)
{
    for (bool withPlace : {true, false}) {
        Folder f(withPlace);
        const auto before = Raw(f.inst.db).row();
        EXPECT_EQ(f.start({vbYes}), QStringList()) << withPlace;
        EXPECT_EQ(Raw(f.inst.db).row(), before);
        EXPECT_EQ(f.has(f.place), withPlace);
        if (withPlace) {
            EXPECT_TRUE(QDir(f.place).isEmpty());
        }
    }
}

TEST(Upgrade, NoRetiresAtOnceAndLaterStartsDoNothing)
{
    Folder f;
    f.oldDatabase();
    const QByteArray old = memtest::readAll(f.oldDb);
    const auto before = Raw(f.inst.db).row();
    EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    EXPECT_EQ(f.answer, vbNo);
    EXPECT_FALSE(f.has(f.oldDb));
    EXPECT_EQ(memtest::readAll(f.retired), old);
    EXPECT_FALSE(f.has(f.marker));
    EXPECT_EQ(Raw(f.inst.db).row(), before);
    EXPECT_EQ(f.start({vbYes}), QStringList());
    EXPECT_EQ(QDir(f.place).entryList(QDir::Files | QDir::Hidden), QStringList({"Korvalinth.md1"}));
}

TEST(Upgrade, YesImportsTheThirtyEightFieldsThenTheNextStartRetires)
{
    Folder f;
    f.oldDatabase("3");
    const QByteArray old = memtest::readAll(f.oldDb);
    const auto before = Raw(f.inst.db).row();

    EXPECT_EQ(f.start({vbYes}), QStringList({"question", "complete"}));
    EXPECT_EQ(f.answer, platform::vbOK);
    auto after = Raw(f.inst.db).row();
    const QStringList imported = ImportedFieldNames();
    Raw oldRaw(f.oldDb);
    for (const QString &name : GeneralSettingsFieldNames()) {
        if (imported.contains(name)) {
            EXPECT_EQ(after[name], oldRaw.get(name)) << name.toStdString();
        } else {
            EXPECT_EQ(after[name], before.at(name)) << name.toStdString() << " must keep its value";
        }
    }
    EXPECT_EQ(after["MemorySelection"], QString("3"));
    EXPECT_EQ(after["LeftPedalMemory2"], QString(""));
    EXPECT_EQ(after["LeftPedalFunction2"], QString("F.FORWARD"));

    const QByteArray line = memtest::readAll(f.marker);
    EXPECT_TRUE(line.startsWith("\"Korvalinth upgrade finished: ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("\"\r\n")) << line.toStdString();
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_EQ(memtest::readAll(f.oldDb), old) << "the old database is only read";

    EXPECT_EQ(f.start({vbYes}), QStringList());
    EXPECT_EQ(memtest::readAll(f.retired), old);
    EXPECT_FALSE(f.has(f.oldDb));
    EXPECT_FALSE(f.has(f.marker));
    EXPECT_EQ(f.start({vbYes}), QStringList());
}

TEST(Upgrade, ZeroByteFilesCountAsPresent)
{
    {
        Folder f;
        ASSERT_TRUE(memtest::writeAll(f.oldDb, ""));
        const auto before = Raw(f.inst.db).row();
        EXPECT_EQ(f.start({vbYes}), QStringList({"question", "complete"})) << "a file that is no database";
        EXPECT_EQ(Raw(f.inst.db).row(), before) << "imports nothing";
        EXPECT_TRUE(f.has(f.marker));
        EXPECT_EQ(f.start(), QStringList());
        EXPECT_TRUE(f.has(f.retired));
        EXPECT_FALSE(f.has(f.oldDb));
    }
    {
        Folder f;
        f.oldDatabase();
        ASSERT_TRUE(memtest::writeAll(f.marker, ""));
        EXPECT_EQ(f.start({vbYes}), QStringList()) << "a zero-byte marker: retire, no question";
        EXPECT_FALSE(f.has(f.oldDb));
        EXPECT_FALSE(f.has(f.marker));
        EXPECT_TRUE(f.has(f.retired));
    }
}

TEST(Upgrade, FileOutcomesTable)
{
    struct Case {
        const char *what;
        std::function<void(Folder &)> setup;
        std::vector<int> answers;
        QStringList shown;
        bool oldDb, retired, marker;
        QByteArray retiredBytes; // when not empty
    };
    const std::vector<Case> cases = {
        {"an earlier retired copy is replaced",
         [](Folder &f) { memtest::writeAll(f.retired, "earlier"); memtest::writeAll(f.oldDb, "newer"); },
         {vbNo}, {"question"}, false, true, false, "newer"},
        {"a retired copy that cannot be replaced keeps the old database (No)",
         [](Folder &f) { QDir().mkpath(f.retired); memtest::writeAll(f.oldDb, "old"); },
         {vbNo}, {"question"}, true, true, false, {}},
        {"a retired copy that cannot be replaced keeps database and marker",
         [](Folder &f) { QDir().mkpath(f.retired); memtest::writeAll(f.oldDb, "old"); memtest::writeAll(f.marker, "m"); },
         {}, {}, true, true, true, {}},
        {"a marker with no old database stays",
         [](Folder &f) { memtest::writeAll(f.marker, "m"); },
         {}, {}, false, false, true, {}},
        {"a marker that is a folder: asked, marker cannot be written, message still shown",
         [](Folder &f) { memtest::writeAll(f.oldDb, "old"); QDir().mkpath(f.marker); },
         {vbYes}, {"question", "complete"}, true, false, true, {}},
        {"an old database that is a folder is not present",
         [](Folder &f) { QDir().mkpath(f.oldDb); },
         {vbYes}, {}, true, false, false, {}},
    };
    for (const Case &c : cases) {
        Folder f;
        c.setup(f);
        EXPECT_EQ(f.start(c.answers), c.shown) << c.what;
        EXPECT_EQ(f.has(f.oldDb), c.oldDb) << c.what;
        EXPECT_EQ(f.has(f.retired), c.retired) << c.what;
        EXPECT_EQ(f.has(f.marker), c.marker) << c.what;
        if (!c.retiredBytes.isEmpty()) {
            EXPECT_EQ(memtest::readAll(f.retired), c.retiredBytes) << c.what;
        }
        // No temporary copies are left behind.
        for (const QString &name : QDir(f.place).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            EXPECT_TRUE(QStringList({"Korvalinth.mdb", "Korvalinth.md1", "UpgradeFinished.txt"}).contains(name))
                << c.what << ": " << name.toStdString();
        }
    }
}

TEST(Upgrade, UnreplaceableRetiredCopyMeansTheQuestionComesAgain)
{
    Folder f;
    f.oldDatabase();
    QDir().mkpath(f.retired);
    EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    QDir(f.retired).removeRecursively();
    EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    EXPECT_FALSE(f.has(f.oldDb));
    EXPECT_EQ(f.start({vbNo}), QStringList());
}

TEST(Upgrade, ReadOnlyRetiredCopyCannotBeReplaced)
{
    Folder f;
    memtest::writeAll(f.oldDb, "old");
    memtest::writeAll(f.retired, "earlier");
    QFile::setPermissions(f.retired, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (::access(QFile::encodeName(f.retired).constData(), W_OK) == 0)
        GTEST_SKIP() << "running with the rights to write a read-only file";
    EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    EXPECT_EQ(memtest::readAll(f.retired), "earlier");
    EXPECT_TRUE(f.has(f.oldDb));
}

TEST(Upgrade, OldDatabaseThatCannotBeDeleted)
{
    {
        Folder f;
        f.oldDatabase();
        if (!setImmutable(f.oldDb, true))
            GTEST_SKIP() << "cannot make a file undeletable here";
        f.immutable.push_back(f.oldDb);
        EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
        EXPECT_TRUE(f.has(f.oldDb));
        EXPECT_TRUE(f.has(f.retired));
        EXPECT_EQ(f.start({vbNo}), QStringList({"question"})) << "offered again";
    }
    {
        Folder f;
        f.oldDatabase();
        memtest::writeAll(f.marker, "m");
        ASSERT_TRUE(setImmutable(f.oldDb, true));
        f.immutable.push_back(f.oldDb);
        EXPECT_EQ(f.start(), QStringList());
        EXPECT_TRUE(f.has(f.oldDb));
        EXPECT_FALSE(f.has(f.marker)) << "the marker is deleted all the same";
        EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    }
}

TEST(Upgrade, DatabasePutThereLaterBesideAMarkerIsRetiredWithoutAQuestion)
{
    Folder f;
    memtest::writeAll(f.marker, "m");
    EXPECT_EQ(f.start({vbYes}), QStringList());
    f.oldDatabase();
    EXPECT_EQ(f.start({vbYes}), QStringList());
    EXPECT_FALSE(f.has(f.oldDb));
    EXPECT_FALSE(f.has(f.marker));
    EXPECT_TRUE(f.has(f.retired));
}

TEST(Upgrade, ImportSkipsWhatCannotBeCopied)
{
    struct Case {
        const char *what;
        std::function<void(Folder &)> breakIt;
        std::function<void(Folder &, std::map<QString, std::optional<QString>> &)> expect;
    };
    const std::vector<Case> cases = {
        {"the old table lacks two fields",
         [](Folder &f) {
             Raw raw(f.oldDb);
             ASSERT_TRUE(raw.exec("ALTER TABLE GeneralSettings DROP COLUMN Memory3Name"));
             ASSERT_TRUE(raw.exec("ALTER TABLE GeneralSettings DROP COLUMN SerialPort"));
         },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory3Name"], QString("McKesson"));
             EXPECT_EQ(row["SerialPort"], QString("1"));
             EXPECT_EQ(row["Memory2Name"], QString("old Memory2Name"));
             EXPECT_EQ(row["USBorSerial"], QString("S"));
         }},
        {"the program's row lacks a field",
         [](Folder &f) { ASSERT_TRUE(Raw(f.inst.db).exec("ALTER TABLE GeneralSettings DROP COLUMN Memory1Name")); },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory1Name"], std::nullopt);
             EXPECT_EQ(row["LeftPedalMemory1"], QString("old LeftPedalMemory1"));
         }},
        {"the old table has no row",
         [](Folder &f) { ASSERT_TRUE(Raw(f.oldDb).exec("DELETE FROM GeneralSettings")); },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory1Name"], QString("Sony-1"));
         }},
        {"the old database is random bytes",
         [](Folder &f) { memtest::writeAll(f.oldDb, QByteArray(3000, '\x13')); },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory1Name"], QString("Sony-1"));
         }},
        {"the program's database is missing",
         [](Folder &f) { QFile::remove(f.inst.db); },
         [](Folder &f, std::map<QString, std::optional<QString>> &) {
             EXPECT_FALSE(QFile::exists(f.inst.db)) << "the import never creates it";
         }},
        {"the program's database is locked",
         [](Folder &) {},
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory1Name"], QString("Sony-1"));
         }},
        {"old texts longer than any box are copied as found",
         [](Folder &f) { Raw(f.oldDb).set("Memory2Name", QString(1000, 'n')); },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory2Name"], QString(1000, 'n'));
         }},
    };
    for (const Case &c : cases) {
        Folder f;
        f.oldDatabase();
        c.breakIt(f);
        std::unique_ptr<Raw> lock;
        if (QString(c.what).contains("locked")) {
            lock = std::make_unique<Raw>(f.inst.db);
            ASSERT_TRUE(lock->exec("BEGIN EXCLUSIVE"));
        }
        EXPECT_EQ(f.start({vbYes}), QStringList({"question", "complete"})) << c.what;
        if (lock)
            lock->exec("ROLLBACK");
        lock.reset();
        auto row = Raw(f.inst.db).row();
        c.expect(f, row);
        EXPECT_TRUE(f.has(f.marker)) << c.what;
        EXPECT_TRUE(f.has(f.oldDb)) << c.what;
    }
}
