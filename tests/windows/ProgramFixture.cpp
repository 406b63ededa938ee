#include "ProgramFixture.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

void ProgramTest::SetUp()
{
    ASSERT_TRUE(tmp.isValid());
    // The install folder and the program folder start out as the same folder;
    // useSeparateProgramFolder splits them.
    install = tmp.path();
    programDir = install;
    QString error;
    ASSERT_EQ(memories::CreateSettingsDatabase(dbPath(), &error), memories::CreateResult::Created)
        << error.toStdString();
    // The stored pedal is USB; most tests want the stored memory 1 active.
}

void ProgramTest::TearDown()
{
    program.reset();
}

controller::Program &ProgramTest::makeProgram()
{
    controller::Services s;
    s.keys = &keys;
    s.usb = &usb;
    s.serial = &serial;
    s.clock = &clock;
    s.messages = &messages;
    s.shell = &shell;
    s.previous = &previous;
    s.process = &process;
    // Any earlier Program is replaced; it is built with the current programDir, so folder changes
    // must come first.
    program = std::make_unique<controller::Program>(s, install, programDir);
    return *program;
}

controller::Program &ProgramTest::startAndHandOver()
{
    // Reuses a Program a test already made, so a test can adjust it between makeProgram and this
    // call.
    controller::Program &p = program ? *program : makeProgram();
    EXPECT_TRUE(p.Start());
    p.InitSplash().FinishStartup();
    return p;
}

namespace {
void exec(const QString &path, const char *sql, const QString &a, const QString *b, bool nullB = false)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const QByteArray av = a.toUtf8();
    // SQLITE_TRANSIENT makes sqlite copy the text, since av is destroyed before the statement is
    // finalized.
    sqlite3_bind_text(st, 1, av.constData(), av.size(), SQLITE_TRANSIENT);
    // Parameter 2 is bound only when a value or an explicit NULL is wanted; statements with one
    // parameter pass neither.
    if (b || nullB) {
        if (nullB) {
            sqlite3_bind_null(st, 2);
        } else {
            const QByteArray bv = b->toUtf8();
            sqlite3_bind_text(st, 2, bv.constData(), bv.size(), SQLITE_TRANSIENT);
        }
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}
} // namespace

void ProgramTest::setStored(const QString &field, const QString &value)
{
    // Field names come from the test itself.
    const QByteArray sql = QStringLiteral("UPDATE GeneralSettings SET \"%1\" = ?1").arg(field).toUtf8();
    exec(dbPath(), sql.constData(), value, nullptr);
}

QString ProgramTest::stored(const QString &field)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT \"%1\" FROM GeneralSettings").arg(field).toUtf8();
    QString out = QStringLiteral("<error>");
    // "<error>" is left when the field does not exist or the table has no row; only the first row
    // is read.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::map<QString, QString> ProgramTest::wholeStoredRow()
{
    std::map<QString, QString> row;
    for (const QString &f : memories::GeneralSettingsFieldNames())
        row[f] = stored(f);
    return row;
}

void ProgramTest::setRevision(const char *value)
{
    if (value) {
        exec(dbPath(), "UPDATE RevisionInfo SET Revision = ?1", QString::fromUtf8(value), nullptr);
    } else {
        const QString unused;
        // exec always binds ?1, so the NULL statement carries a dummy ?1 in an always-true
        // condition and puts the NULL in ?2.
        exec(dbPath(), "UPDATE RevisionInfo SET Revision = ?2 WHERE ?1 = ?1", QStringLiteral("x"), &unused, true);
    }
}

void ProgramTest::useSeparateProgramFolder()
{
    programDir = install + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(programDir));
    // The database copied is the one as it stands now, so stored changes made before this call are
    // carried over.
    ASSERT_TRUE(QFile::copy(dbPath(), memories::SettingsDatabasePath(programDir)));
}

int ProgramTest::boxesTitled(const QString &title) const
{
    int n = 0;
    for (const auto &a : messages.asked)
        if (a.title == title)
            ++n;
    return n;
}

::testing::AssertionResult SameRow(const std::map<QString, QString> &now, const std::map<QString, QString> &expected)
{
    // Expected fields that are missing or differ are listed, each with the actual and expected
    // text.
    QStringList differ;
    for (const auto &[field, text] : expected) {
        const auto it = now.find(field);
        if (it == now.end() || it->second != text)
            differ << QStringLiteral("%1 \"%2\" (expected \"%3\")")
                          .arg(field, it == now.end() ? QStringLiteral("<missing>") : it->second, text);
    }
    // The size check also fails the match when the current row has fields that expected lacks,
    // even with no difference listed.
    if (differ.isEmpty() && now.size() == expected.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ.join(QStringLiteral("; ")).toStdString();
}

::testing::AssertionResult BoxIs(const platform::ScriptedMessageBoxes::Asked &box, const QString &title,
                                 const QString &text, platform::MsgIcon icon, platform::MsgButtons buttons)
{
    // Fields are checked in order and only the first mismatch is reported.
    if (box.title != title)
        return ::testing::AssertionFailure() << "title \"" << box.title.toStdString() << "\"";
    if (box.text != text)
        return ::testing::AssertionFailure() << "text \"" << box.text.toStdString() << "\"";
    if (box.icon != icon)
        return ::testing::AssertionFailure() << "icon " << int(box.icon);
    if (box.buttons != buttons)
        return ::testing::AssertionFailure() << "buttons " << int(box.buttons);
    return ::testing::AssertionSuccess();
}
