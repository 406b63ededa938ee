/*
 * Tests creating the settings database. A fresh file gets a GeneralSettings table whose TEXT
 * columns follow the schema's field order, holding one row of preset values, and a one-row
 * RevisionInfo table. Any existing file at the path, whatever its bytes, is reported as
 * AlreadyPresent and left untouched. A missing folder fails with an error text and leaves no stray
 * files. The same rules are then checked through the separate init tool and through the install
 * script run by cmake under DESTDIR, both started as child processes by the run helper.
 */
#include "Support.h"

#include "memories/Presets.h"

#include <QDir>
#include <QProcess>

using namespace memories;
using memtest::Raw;

TEST(SettingsDatabase, FreshDatabaseHoldsTheFirstFivePresets)
{
    memtest::TempInstall inst;
    Raw raw(inst.db);
    ASSERT_NE(raw.db, nullptr);
    // Column set and order are exactly the field table.
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.db, "PRAGMA table_info(\"GeneralSettings\")", -1, &s, nullptr), SQLITE_OK);
    QStringList cols;
    while (sqlite3_step(s) == SQLITE_ROW) {
        cols << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)));
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 2)), "TEXT");
    }
    sqlite3_finalize(s);
    EXPECT_EQ(cols, GeneralSettingsFieldNames());

    // A sample of presets across all five memories and the globals; flags are stored as the texts
    // True and False. Empty values such as ReleaseLeftPedalMemory3 and OEM must be stored as empty
    // text, not NULL, because Raw::get gives nullopt for NULL, which would not equal QString("").
    const struct { const char *field; const char *value; } cases[] = {
        {"Memory1Name", "Sony-1"}, {"LeftPedalMemory1", "{CTRL}{RIGHT}"}, {"ReleaseLeftPedalMemory1", "{F11}"},
        {"LeftPedalFunction1", "F.FORWARD"}, {"LeftPedalPressedRepeat1", "True"},
        {"CenterPedalPressedRepeat1", "False"}, {"LeftPedalReleasedRepeat1", "False"},
        {"Memory2Name", "Sony-2"}, {"CenterPedalMemory2", "{F2}"},
        {"Memory3Name", "McKesson"}, {"ReleaseLeftPedalMemory3", ""}, {"RightPedalMemory3", "{CTRL}1"},
        {"Memory4Name", "Inscribe"}, {"ReleaseCenterPedalFunction4", "PAUSE"}, {"LeftPedalFunction4", "F.FORWARD"},
        {"Memory5Name", "Eclipse"}, {"RightPedalPressedRepeat5", "True"}, {"CenterPedalMemory5", "{ALT}J"},
        {"RightPedalReleasedRepeat5", "False"},
        {"MemorySelection", "1"}, {"USBorSerial", "U"}, {"SerialPort", "1"}, {"OEM", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(raw.get(c.field), QString(c.value)) << c.field;
    // Revision is read from the RevisionInfo table rather than the default GeneralSettings.
    EXPECT_EQ(raw.get("Revision", "RevisionInfo"), QString("1"));

    sqlite3_stmt *n = nullptr;
    // Both tables must hold exactly one row; Raw reads only the first row by rowid, so a second
    // row would go unseen.
    ASSERT_EQ(sqlite3_prepare_v2(raw.db, "SELECT (SELECT count(*) FROM GeneralSettings), (SELECT count(*) FROM RevisionInfo)", -1, &n, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(n), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(n, 0), 1);
    EXPECT_EQ(sqlite3_column_int(n, 1), 1);
    sqlite3_finalize(n);
}

TEST(SettingsDatabase, NeverTouchesAnExistingFile)
{
    QTemporaryDir dir;
    const QString db = dir.path() + "/Korvalinth.mdb";
    // Three existing files: zero bytes, plain text and 4096 filler bytes. None is a database, yet
    // each counts as present, so existence alone decides and nothing is opened for writing or
    // replaced.
    const QByteArray contents[] = {QByteArray(), QByteArray("not a database at all"), QByteArray(4096, '\x5a')};
    for (const QByteArray &before : contents) {
        ASSERT_TRUE(memtest::writeAll(db, before));
        EXPECT_EQ(CreateSettingsDatabase(db), CreateResult::AlreadyPresent);
        EXPECT_EQ(memtest::readAll(db), before);
    }
    // A user's own database keeps its memories.
    QFile::remove(db);
    ASSERT_EQ(CreateSettingsDatabase(db), CreateResult::Created);
    { Raw(db).set("Memory2Name", "Mine"); }
    EXPECT_EQ(CreateSettingsDatabase(db), CreateResult::AlreadyPresent);
    EXPECT_EQ(Raw(db).get("Memory2Name"), QString("Mine"));
}

TEST(SettingsDatabase, FailsInAMissingFolderAndLeavesNoTemporaryFiles)
{
    QTemporaryDir dir;
    QString error;
    // The folder nowhere does not exist, so creation must fail and fill in the error text.
    EXPECT_EQ(CreateSettingsDatabase(dir.path() + "/nowhere/Korvalinth.mdb", &error), CreateResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    ASSERT_EQ(CreateSettingsDatabase(dir.path() + "/Korvalinth.mdb"), CreateResult::Created);
    // Hidden entries are listed too, so a leftover temporary or journal file beside the database
    // would make this list longer than the one name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Korvalinth.mdb"}));
}

// Exit code and merged output of one child process.
struct ToolRun { int rc; QString out; };
// Starts program with args and env, waits up to 60 seconds, and returns the exit code with stdout
// followed by stderr. A timeout or an abnormal exit gives rc -1, which tests can tell apart from
// the tool's own codes 0, 1 and 2.
static ToolRun run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {-1, {}};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError())};
}

TEST(InitDbTool, CreatesOnceThenLeavesTheFileAlone)
{
    QTemporaryDir dir;
    const QString db = dir.path() + "/Korvalinth.mdb";
    // The first run on a missing file must exit 0, report Created, and leave the first preset name
    // in memory 1.
    ToolRun first = run(KORVALINTH_INITDB, {db});
    EXPECT_EQ(first.rc, 0) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("Created")) << first.out.toStdString();
    EXPECT_EQ(Raw(db).get("Memory1Name"), QString("Sony-1"));

    { Raw(db).set("Memory1Name", "Kept"); }
    // After a user edit, a second run exits 0 with an already-exists message and keeps the edited
    // value.
    ToolRun second = run(KORVALINTH_INITDB, {db});
    EXPECT_EQ(second.rc, 0);
    EXPECT_TRUE(second.out.contains("already exists")) << second.out.toStdString();
    EXPECT_EQ(Raw(db).get("Memory1Name"), QString("Kept"));

    // With no path argument the tool exits 2; when the database cannot be created, here because
    // its folder is missing, it exits 1.
    EXPECT_EQ(run(KORVALINTH_INITDB, {}).rc, 2);
    EXPECT_EQ(run(KORVALINTH_INITDB, {dir.path() + "/missing/Korvalinth.mdb"}).rc, 1);
}

TEST(InitDbTool, InstallStepHonoursDestdirAndKeepsAnExistingDatabase)
{
    QTemporaryDir stage;
    const QString installDir = "/opt/Norvex/Korvalinth";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR is set only in the child's environment, so the script must place the file under the
    // staging folder rather than the real install path.
    env.insert("DESTDIR", stage.path());
    // cmake -P runs the install script on its own; the tool path and the target database path
    // reach it as -D definitions, which must come before -P to be seen.
    const QStringList args = {"-DKORVALINTH_INITDB=" KORVALINTH_INITDB,
                              "-DKORVALINTH_DB=" + installDir + "/Korvalinth.mdb", "-P",
                              KORVALINTH_DB_INSTALL_SCRIPT};
    // The expected file is the absolute install path appended as is to the stage path.
    const QString db = stage.path() + installDir + "/Korvalinth.mdb";

    ToolRun first = run(CMAKE_COMMAND, args, env);
    ASSERT_EQ(first.rc, 0) << first.out.toStdString();
    EXPECT_EQ(Raw(db).get("Memory5Name"), QString("Eclipse"));

    { Raw(db).set("Memory5Name", "User's own"); }
    // Running the install step again, as a reinstall would, must keep the user's value rather than
    // recreate the file.
    ToolRun again = run(CMAKE_COMMAND, args, env);
    ASSERT_EQ(again.rc, 0) << again.out.toStdString();
    EXPECT_EQ(Raw(db).get("Memory5Name"), QString("User's own"));
}
