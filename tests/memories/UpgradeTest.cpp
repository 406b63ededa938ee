/*
 * Tests the start-up upgrade from an old settings database left in PlaceOldDatabaseHere inside the
 * install folder. Folder builds that layout on a fresh TempInstall, runs one program start through
 * UpgradeDatabase with scripted message boxes, and reduces the boxes shown to the words question,
 * complete or nothing. The cases follow each file's lifecycle. An old database without a marker
 * brings the question. Yes imports and writes UpgradeFinished.txt. No, or any later start that
 * finds the marker, retires the old file to the .md1 name and removes the marker. When renaming,
 * deleting, reading or locking fails, files are kept so the next start tries again.
 */
#include "LockRefusals.h"
#include "Support.h"

#include "memories/Upgrade.h"
#include "platform/ScriptedMessageBoxes.h"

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

// Exact texts the upgrade must show; a failed import's notice is NothingImported, then the reason,
// then KeptAsMd1.
const QString Question = "Do you wish to import all configuration data from the old database into the new one?";
const QString NothingImported = "Nothing was imported from the old database.\n\n";
const QString KeptAsMd1 =
    "\n\nThe file is kept: at the next start of Korvalinth it is renamed to Korvalinth.md1 in the folder "
    "PlaceOldDatabaseHere.";

// Sets or clears the immutable attribute: a file that can be read and copied but not deleted.
bool setImmutable(const QString &path, bool on)
{
    // Setting the immutable flag needs the privilege to change it and a filesystem that supports
    // it; lacking either makes this return false, so callers can skip.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int attr = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &attr) == 0;
    if (ok) {
        // The current flags are read first so only the immutable bit changes and the others stay
        // as they were.
        attr = on ? (attr | FS_IMMUTABLE_FL) : (attr & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &attr) == 0;
    }
    ::close(fd);
    return ok;
}

// An install folder with the program's database and the folder for an old one.
struct Folder {
    memtest::TempInstall inst;
    // place is the folder for an old database; oldDb, retired and marker are the three paths the
    // upgrade looks at inside it.
    QString place, oldDb, retired, marker;
    platform::ScriptedMessageBoxes boxes;
    // Receives the upgrade's last box result through the context: for example vbNo after
    // declining, vbOK after the completion notice.
    int answer = 0;
    // Paths made immutable during a case; the destructor clears the flag so QTemporaryDir can
    // delete them.
    std::vector<QString> immutable;

    // withPlace false leaves PlaceOldDatabaseHere absent, to check that the upgrade copes without
    // the folder.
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
        // Creating the old file as a real settings database gives it every column. Each field is
        // then set to "old " plus its own name, so any copied field can be told apart from the
        // preset it replaced.
        ASSERT_EQ(CreateSettingsDatabase(oldDb), CreateResult::Created);
        Raw raw(oldDb);
        for (const QString &f : GeneralSettingsFieldNames())
            raw.set(f, "old " + f);
        // These three globals get plausible values in place of the "old ..." text, and selection
        // lets each case choose which memory is selected.
        raw.set("MemorySelection", selection);
        raw.set("USBorSerial", "S");
        raw.set("SerialPort", "3");
        raw.set("LeftPedalMemory2", ""); // an empty value is copied too
    }
    // One start of the program; returns the questions and notices shown:
    // "question", "complete" or "nothing" (nothing was imported; its text in notice).
    QStringList start(std::vector<int> answers = {})
    {
        // Clears the previous start's record so the returned list covers this start only.
        boxes.asked.clear();
        boxes.answers = std::move(answers);
        notice.clear();
        UpgradeContext ctx{inst.dir.path(), "Korvalinth", &boxes, &answer, nullptr};
        UpgradeDatabase(ctx);
        QStringList shown;
        // Every box must carry the upgrade title. Only the question is Yes/No with a question
        // icon; every other box is an OK information notice.
        for (const auto &a : boxes.asked) {
            EXPECT_EQ(a.title, "Korvalinth - Upgrade");
            if (a.text == Question) {
                EXPECT_EQ(a.icon, platform::MsgIcon::Question);
                EXPECT_EQ(a.buttons, platform::MsgButtons::YesNo);
                shown << "question";
                continue;
            }
            EXPECT_EQ(a.icon, platform::MsgIcon::Information);
            EXPECT_EQ(a.buttons, platform::MsgButtons::OK);
            if (a.text == "Korvalinth upgrade is complete") {
                shown << "complete";
            } else {
                EXPECT_TRUE(a.text.startsWith(NothingImported)) << a.text.toStdString();
                notice = a.text;
                shown << "nothing";
            }
        }
        return shown;
    }
    QString notice;
    bool has(const QString &p) const { return QFileInfo::exists(p); }
};

} // namespace

TEST(Upgrade, EmptyOrMissingFolderDoesNothing)
{
    for (bool withPlace : {true, false}) {
        Folder f(withPlace);
        // row() snapshots every field, so any change to the program's database is caught, not just
        // the fields under test.
        const auto before = Raw(f.inst.db).row();
        EXPECT_EQ(f.start({vbYes}), QStringList()) << withPlace;
        EXPECT_EQ(Raw(f.inst.db).row(), before);
        EXPECT_EQ(f.has(f.place), withPlace);
        if (withPlace) {
            // With the folder present nothing may be created in it, not even a marker.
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
    // No shows only the question and retires at once. The old file moves to the retired name byte
    // for byte, no marker is written, and the program's row is untouched.
    EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    EXPECT_EQ(f.answer, vbNo);
    EXPECT_FALSE(f.has(f.oldDb));
    EXPECT_EQ(memtest::readAll(f.retired), old);
    EXPECT_FALSE(f.has(f.marker));
    EXPECT_EQ(Raw(f.inst.db).row(), before);
    // With only the retired copy left there is nothing to ask, whatever answer is scripted.
    EXPECT_EQ(f.start({vbYes}), QStringList());
    EXPECT_EQ(QDir(f.place).entryList(QDir::Files | QDir::Hidden), QStringList({"Korvalinth.md1"}));
}

TEST(Upgrade, YesImportsTheThirtyEightFieldsThenTheNextStartRetires)
{
    Folder f;
    f.oldDatabase("3");
    const QByteArray old = memtest::readAll(f.oldDb);
    const auto before = Raw(f.inst.db).row();

    // Yes brings the question and then the completion notice; the completion notice's vbOK is what
    // ends up in answer.
    EXPECT_EQ(f.start({vbYes}), QStringList({"question", "complete"}));
    EXPECT_EQ(f.answer, platform::vbOK);
    auto after = Raw(f.inst.db).row();
    const QStringList imported = ImportedFieldNames();
    Raw oldRaw(f.oldDb);
    // Every imported field must equal the old value and every other field must keep its preset.
    // For example, LeftPedalMemory2 takes the old empty text while LeftPedalFunction2 keeps its
    // preset.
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

    // The marker is a single quoted line ending in CRLF, with exactly one newline.
    const QByteArray line = memtest::readAll(f.marker);
    EXPECT_TRUE(line.startsWith("\"Korvalinth upgrade finished: ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("\"\r\n")) << line.toStdString();
    EXPECT_EQ(line.count('\n'), 1);
    // Yes leaves the old database in place and unchanged; retiring it is left to the next start,
    // which finds the marker.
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
        // A zero-byte old database still counts as present: the question comes, the import reports
        // nothing imported, and the marker is still written, so the next start retires the file.
        ASSERT_TRUE(memtest::writeAll(f.oldDb, ""));
        const auto before = Raw(f.inst.db).row();
        EXPECT_EQ(f.start({vbYes}), QStringList({"question", "nothing"})) << "a file that is no database";
        EXPECT_EQ(Raw(f.inst.db).row(), before) << "imports nothing";
        EXPECT_TRUE(f.has(f.marker));
        EXPECT_EQ(f.start(), QStringList());
        EXPECT_TRUE(f.has(f.retired));
        EXPECT_FALSE(f.has(f.oldDb));
    }
    {
        Folder f;
        f.oldDatabase();
        // A zero-byte marker counts as well, so the old database is retired without a question.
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
    // A folder where the retired copy should go blocks retiring, so the old database stays, along
    // with any marker. A marker with no old database is left alone. A folder in the marker's place
    // cannot be written, yet the notice is still shown. A folder in place of the old database does
    // not count as one.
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
         {vbYes}, {"question", "nothing"}, true, false, true, {}},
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
        // An empty retiredBytes skips the content check; only the first case expects the retired
        // copy to hold the newer file.
        if (!c.retiredBytes.isEmpty()) {
            EXPECT_EQ(memtest::readAll(f.retired), c.retiredBytes) << c.what;
        }
        // No temporary copies are left behind.
        for (const QString &name : QDir(f.place).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // Only the three known names may remain, so anything else left in the folder fails the
            // case.
            EXPECT_TRUE(QStringList({"Korvalinth.mdb", "Korvalinth.md1", "UpgradeFinished.txt"}).contains(name))
                << c.what << ": " << name.toStdString();
        }
    }
}

TEST(Upgrade, UnreplaceableRetiredCopyMeansTheQuestionComesAgain)
{
    Folder f;
    f.oldDatabase();
    // A folder at the retired name cannot be replaced, so No leaves the old database in place and
    // every start asks again. Once the folder is removed, No retires the file and later starts ask
    // nothing.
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
    // Root may write it all the same; a read-only copy is still not replaced.
    QFile::setPermissions(f.retired, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // No tries to retire, but the read-only copy is not replaced, so the earlier bytes and the old
    // database both remain.
    EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
    EXPECT_EQ(memtest::readAll(f.retired), "earlier");
    EXPECT_TRUE(f.has(f.oldDb));
    // While a marker is there, each start tries again and keeps both files.
    memtest::writeAll(f.marker, "m");
    // A start that finds the marker retires without asking; when that fails it keeps the marker
    // too, so the attempt repeats.
    EXPECT_EQ(f.start(), QStringList());
    EXPECT_EQ(memtest::readAll(f.retired), "earlier");
    EXPECT_TRUE(f.has(f.oldDb));
    EXPECT_TRUE(f.has(f.marker));
    // Writable again: the next start retires.
    QFile::setPermissions(f.retired, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(f.start(), QStringList());
    EXPECT_EQ(memtest::readAll(f.retired), "old");
    EXPECT_FALSE(f.has(f.oldDb));
}

TEST(Upgrade, OldDatabaseThatCannotBeDeleted)
{
    {
        Folder f;
        f.oldDatabase();
        // Skips when the immutable flag cannot be set, since that needs a privilege a test run may
        // lack.
        if (!setImmutable(f.oldDb, true))
            GTEST_SKIP() << "cannot make a file undeletable here";
        f.immutable.push_back(f.oldDb);
        // The retired copy is written, yet the immutable old file cannot be removed, so it stays
        // and the next start asks again.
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
        // With a marker, the start retires without asking. The immutable old file survives but the
        // marker is removed, so the following start asks the question again.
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
    // A marker alone is left as it is. An old database placed beside it later is retired on the
    // next start without a question, as if its import had already happened.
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
        // The box expected after the question: complete unless the case says nothing was imported.
        const char *shown = "complete";
    };
    // Missing columns on either side are skipped and the rest copied. An empty old table, an
    // unreadable old file, or a missing or locked program database imports nothing. Overlong texts
    // are copied unchanged.
    const std::vector<Case> cases = {
        {"the old table lacks two fields",
         [](Folder &f) {
             Raw raw(f.oldDb);
             ASSERT_TRUE(raw.exec("ALTER TABLE GeneralSettings DROP COLUMN Memory3Name"));
             ASSERT_TRUE(raw.exec("ALTER TABLE GeneralSettings DROP COLUMN SerialPort"));
         },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             // Dropped old columns leave the program's presets in place, while the remaining
             // fields still come over.
             EXPECT_EQ(row["Memory3Name"], QString("McKesson"));
             EXPECT_EQ(row["SerialPort"], QString("1"));
             EXPECT_EQ(row["Memory2Name"], QString("old Memory2Name"));
             EXPECT_EQ(row["USBorSerial"], QString("S"));
         }},
        {"the program's row lacks a field",
         [](Folder &f) { ASSERT_TRUE(Raw(f.inst.db).exec("ALTER TABLE GeneralSettings DROP COLUMN Memory1Name")); },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             // The program's dropped column reads back as nullopt, and the other fields are still
             // copied.
             EXPECT_EQ(row["Memory1Name"], std::nullopt);
             EXPECT_EQ(row["LeftPedalMemory1"], QString("old LeftPedalMemory1"));
         }},
        {"the old table has no row",
         [](Folder &f) { ASSERT_TRUE(Raw(f.oldDb).exec("DELETE FROM GeneralSettings")); },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory1Name"], QString("Sony-1"));
         }, "nothing"},
        {"the old database is random bytes",
         [](Folder &f) { memtest::writeAll(f.oldDb, QByteArray(3000, '\x13')); },
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory1Name"], QString("Sony-1"));
         }, "nothing"},
        {"the program's database is missing",
         [](Folder &f) { QFile::remove(f.inst.db); },
         [](Folder &f, std::map<QString, std::optional<QString>> &) {
             EXPECT_FALSE(QFile::exists(f.inst.db)) << "the import never creates it";
         }, "nothing"},
        {"the program's database is locked",
         [](Folder &) {},
         [](Folder &, std::map<QString, std::optional<QString>> &row) {
             EXPECT_EQ(row["Memory1Name"], QString("Sony-1"));
         }, "nothing"},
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
        // The locked case holds an exclusive transaction on the program's database through its own
        // connection for the whole start, and rolls it back afterwards.
        if (QString(c.what).contains("locked")) {
            lock = std::make_unique<Raw>(f.inst.db);
            ASSERT_TRUE(lock->exec("BEGIN EXCLUSIVE"));
        }
        EXPECT_EQ(f.start({vbYes}), QStringList({"question", c.shown})) << c.what;
        if (lock)
            lock->exec("ROLLBACK");
        lock.reset();
        auto row = Raw(f.inst.db).row();
        c.expect(f, row);
        // Whether or not anything was copied, each case writes the marker and leaves the old
        // database for the next start to retire.
        EXPECT_TRUE(f.has(f.marker)) << c.what;
        EXPECT_TRUE(f.has(f.oldDb)) << c.what;
    }
}

TEST(Upgrade, NothingImportedSaysWhyAndTheFileIsStillKeptAsTheRetiredCopy)
{
    struct Case {
        const char *what;
        std::function<void(Folder &)> put; // the file in PlaceOldDatabaseHere, or a spoiled program database
        QString says; // the reason; after the old database's path when it starts with a blank
    };
    const std::vector<Case> cases = {
        {"a Windows (Jet) database",
         [](Folder &f) { memtest::writeAll(f.oldDb, QByteArray("\0\1\0\0Standard Jet DB\0", 20) + QByteArray(4000, '\0')); },
         " is damaged or is not a settings database of Korvalinth."},
        {"another program's database",
         [](Folder &f) {
             Raw raw(f.oldDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             // A real SQLite file that has no GeneralSettings table.
             ASSERT_TRUE(raw.exec("CREATE TABLE Customers (Name TEXT); INSERT INTO Customers VALUES ('x')"));
         },
         " is not a settings database of Korvalinth: it has no table GeneralSettings."},
        {"a GeneralSettings table of another program",
         [](Folder &f) {
             Raw raw(f.oldDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             // GeneralSettings exists, but none of its columns is a known setting.
             ASSERT_TRUE(raw.exec("CREATE TABLE GeneralSettings (Colour TEXT); INSERT INTO GeneralSettings VALUES ('red')"));
         },
         " is not a settings database of Korvalinth: its table GeneralSettings holds none of the settings."},
        {"a settings database without its row",
         [](Folder &f) {
             f.oldDatabase();
             ASSERT_TRUE(Raw(f.oldDb).exec("DELETE FROM GeneralSettings"));
         },
         "The table GeneralSettings in {old} has no row."},
        {"a view over an endless query",
         [](Folder &f) {
             Raw raw(f.oldDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             // The recursion never yields a row that passes x < 0, so reading the first row never
             // ends; the upgrade must stop and report this rather than hang.
             ASSERT_TRUE(raw.exec("CREATE VIEW GeneralSettings AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                  "SELECT x + 1 FROM c) SELECT 'Endless' AS Memory1Name, x AS MemorySelection "
                                  "FROM c WHERE x < 0"));
         },
         " cannot be read: reading it does not come to an end."},
        {"a program row that cannot take a single field",
         [](Folder &f) {
             f.oldDatabase();
             // The program's row cannot take a single field.
             Raw raw(f.inst.db);
             // The preset row is saved aside and GeneralSettings is rebuilt with only OEM, which
             // is never imported, so the program's table has no field to receive anything.
             ASSERT_TRUE(raw.exec("CREATE TABLE Keep AS SELECT * FROM GeneralSettings"));
             ASSERT_TRUE(raw.exec("DROP TABLE GeneralSettings"));
             ASSERT_TRUE(raw.exec("CREATE TABLE GeneralSettings (OEM TEXT); INSERT INTO GeneralSettings VALUES ('')"));
         },
         "The table GeneralSettings in {settings} has none of the settings to import."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        c.put(f);
        const QByteArray old = memtest::readAll(f.oldDb);
        const auto before = Raw(f.inst.db).row();
        ASSERT_EQ(f.start({vbYes}), QStringList({"question", "nothing"}));
        QString says = c.says;
        says.replace("{old}", f.oldDb).replace("{settings}", f.inst.db);
        if (says.startsWith(' '))
            says = f.oldDb + says;
        // The notice must match exactly, paths included, and the program's row and the old file's
        // bytes must not change.
        EXPECT_EQ(f.notice.toStdString(), (NothingImported + says + KeptAsMd1).toStdString());
        EXPECT_EQ(Raw(f.inst.db).row(), before);
        EXPECT_TRUE(f.has(f.marker));
        EXPECT_EQ(memtest::readAll(f.oldDb), old) << "only read";
        // As after any import: the next start retires the file, which is kept.
        EXPECT_EQ(f.start({vbYes}), QStringList());
        EXPECT_EQ(memtest::readAll(f.retired), old);
        EXPECT_FALSE(f.has(f.oldDb));
        EXPECT_FALSE(f.has(f.marker));
    }
}

TEST(Upgrade, AProgramDatabaseLockedForAMomentIsWaitedFor)
{
    Folder f;
    f.oldDatabase("2");
    // A separate connection holds an exclusive lock on the program's database before the upgrade
    // starts.
    auto hold = std::make_unique<Raw>(f.inst.db);
    ASSERT_TRUE(hold->exec("BEGIN EXCLUSIVE"));
    // The lock goes only once the upgrade waits for it: refused, tried again after its pause, refused again.
    bool released = false;
    // released records that the rollback really ran, so the completion notice proves the import
    // retried after being refused twice.
    locktest::LockRefusals refusals([&](int n) {
        if (n == 2)
            released = hold->exec("ROLLBACK");
    });
    const QStringList shown = f.start({vbYes});
    EXPECT_TRUE(released) << "the upgrade never waited for the lock";
    EXPECT_EQ(shown, QStringList({"question", "complete"}));
    EXPECT_EQ(Raw(f.inst.db).get("MemorySelection"), QString("2"));
}

TEST(Upgrade, AProgramDatabaseThatStaysLockedImportsNothingAndSaysWhy)
{
    Folder f;
    f.oldDatabase("2");
    Raw hold(f.inst.db);
    ASSERT_TRUE(hold.exec("BEGIN EXCLUSIVE"));
    // The snapshot is read through the holding connection, which can still read inside its own
    // transaction.
    const auto before = hold.row();
    // The lock is never released during the start, so the upgrade gives up and names the program's
    // database as in use.
    EXPECT_EQ(f.start({vbYes}), QStringList({"question", "nothing"}));
    hold.exec("ROLLBACK");
    EXPECT_EQ(f.notice.toStdString(),
              (NothingImported + "Another program is using " + f.inst.db + "." + KeptAsMd1).toStdString());
    EXPECT_EQ(Raw(f.inst.db).row(), before);
}

TEST(Upgrade, ACopiedFieldIsAnUpgradeEvenWhenOthersAreMissing)
{
    Folder f;
    Raw raw(f.oldDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // An old table with a single known column is enough: copying that one field counts as an
    // upgrade and brings the completion notice.
    ASSERT_TRUE(raw.exec("CREATE TABLE GeneralSettings (Memory4Name TEXT); INSERT INTO GeneralSettings VALUES ('Only')"));
    const auto before = Raw(f.inst.db).row();
    EXPECT_EQ(f.start({vbYes}), QStringList({"question", "complete"}));
    auto after = Raw(f.inst.db).row();
    EXPECT_EQ(after["Memory4Name"], QString("Only"));
    // Restoring the preset for Memory4Name makes the whole row equal to before, proving nothing
    // else changed.
    after["Memory4Name"] = before.at("Memory4Name");
    EXPECT_EQ(after, before);
}

// An old database in write-ahead-log mode whose last committed changes are
// still in its -wal file: the import reads them, and the retirement keeps them
// in the one retired copy and leaves neither -wal nor -shm behind.
TEST(Upgrade, AnOldDatabaseInWalModeIsRetiredWhole)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes, then the next start" : "No");
        Folder f;
        f.oldDatabase("2");
        {
            Raw raw(f.oldDb);
            // In WAL mode, committed changes go to the -wal file before they reach the main file.
            ASSERT_TRUE(raw.exec("PRAGMA journal_mode=WAL"));
            // The old installation ended without folding its log into the file.
            ASSERT_EQ(sqlite3_db_config(raw.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
            // Automatic checkpoints are off, so the two updates stay only in the log.
            ASSERT_TRUE(raw.exec("PRAGMA wal_autocheckpoint=0"));
            ASSERT_TRUE(raw.set("MemorySelection", QString("5")));
            ASSERT_TRUE(raw.set("LeftPedalMemory5", QString("{F5} from the log")));
        }
        // A non-empty -wal file shows that the log still holds changes the main file lacks.
        ASSERT_GT(QFileInfo(f.oldDb + "-wal").size(), 0);
        {
            // The main file alone lacks them.
            memtest::TempInstall other;
            // The copy goes into a separate install folder, so no -wal file sits beside it to
            // supply the logged changes.
            ASSERT_TRUE(QFile::copy(f.oldDb, other.path("alone.mdb")));
            EXPECT_EQ(Raw(other.path("alone.mdb")).get("MemorySelection"), QString("2"));
        }

        if (yes) {
            EXPECT_EQ(f.start({vbYes}), QStringList({"question", "complete"}));
            EXPECT_EQ(Raw(f.inst.db).get("MemorySelection"), QString("5")) << "the import reads the log";
            EXPECT_EQ(Raw(f.inst.db).get("LeftPedalMemory5"), QString("{F5} from the log"));
            EXPECT_TRUE(f.has(f.oldDb));
            EXPECT_EQ(f.start(), QStringList());
        } else {
            EXPECT_EQ(f.start({vbNo}), QStringList({"question"}));
        }
        EXPECT_EQ(QDir(f.place).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(" "),
                  QString("Korvalinth.md1"))
            << "one retired file; no -wal, no -shm, no temporary copy";
        Raw retired(f.retired, SQLITE_OPEN_READONLY);
        EXPECT_EQ(retired.get("MemorySelection"), QString("5")) << "the retired copy holds the committed data";
        EXPECT_EQ(retired.get("LeftPedalMemory5"), QString("{F5} from the log"));
        EXPECT_EQ(retired.get("LeftPedalMemory1"), QString("old LeftPedalMemory1"));
        sqlite3_stmt *st = nullptr;
        // The retired copy must be back in rollback-journal mode; a file left in WAL mode would
        // need -wal and -shm files beside it again when read.
        ASSERT_EQ(sqlite3_prepare_v2(retired.db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "delete")
            << "a file complete in itself";
        sqlite3_finalize(st);
    }
}
