/*
 * Tests DataSource, which binds QLineEdit boxes to the fields of the lowest-rowid row of one table
 * in an SQLite file, reads that row at Refresh and writes it back. Each test makes a fresh
 * temporary install, opens a DataSource on it with openOn, binds boxes and calls Refresh. A Raw
 * connection plays another writer or lock holder and checks the stored row directly. Edit,
 * setField and Update write chosen fields, optionally inside BeginTrans, CommitTrans or Rollback.
 * Boxes bound with write-back store each real change at once and keep failed ones for
 * RetryWriteBacks.
 */
#include "LockRefusals.h"
#include "Support.h"

#include "memories/DataSource.h"

#include <QLineEdit>
#include <QRandomGenerator>

#include <chrono>
#include <memory>

using namespace memories;
using memtest::Raw;

namespace {

// A box that counts its Change runs.
struct CountedBox {
    QLineEdit box;
    // Counts every textChanged emission; with seen, which records each text in emission order,
    // this tells how often and with what a reload ran the box's Change.
    int changes = 0;
    QStringList seen;
    CountedBox()
    {
        // The lambda keeps this, which stays valid because QLineEdit cannot be copied, so
        // CountedBox is never copied either; the connection ends when box is destroyed along with
        // the struct.
        QObject::connect(&box, &QLineEdit::textChanged, [this](const QString &t) {
            ++changes;
            seen << t;
        });
    }
};

// Only records the path and table: nothing is opened until Refresh, which is why field still
// returns nullopt before the first Refresh.
std::unique_ptr<DataSource> openOn(const QString &path, const QString &table = "GeneralSettings")
{
    auto ds = std::make_unique<DataSource>();
    ds->setDatabaseName(path);
    ds->setRecordSource(table);
    return ds;
}

} // namespace

TEST(DataSource, RefreshWritesBoundBoxesAndRunsChangeOnlyOnChange)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    CountedBox name, port, unchanged;
    // unchanged is given the stored text before binding, so a count of zero after the reload shows
    // that writing an equal text runs no Change.
    unchanged.box.setText("{CTRL}{RIGHT}");
    // The setText above counted one change from empty; resetting leaves only the reload's changes
    // in the count.
    unchanged.changes = 0;
    ds->bind(&name.box, "Memory1Name");
    ds->bind(&port.box, "SerialPort");
    ds->bind(&unchanged.box, "LeftPedalMemory1");

    // lastError is streamed so a failing open shows its reason in the test output.
    ASSERT_TRUE(ds->Refresh()) << ds->lastError().toStdString();
    EXPECT_TRUE(ds->isOpen());
    EXPECT_EQ(name.box.text(), "Sony-1");
    EXPECT_EQ(port.box.text(), "1");
    // name went from empty to the stored text, so exactly one Change ran.
    EXPECT_EQ(name.changes, 1);
    EXPECT_EQ(unchanged.changes, 0);

    // A second reload over an unchanged row runs no Change.
    ASSERT_TRUE(ds->Refresh());
    // The second reload writes texts equal to what the boxes hold, so neither count moves past 1.
    EXPECT_EQ(name.changes, 1);
    EXPECT_EQ(port.changes, 1);

    // Another connection's change reaches the box at the next reload.
    { Raw(inst.db).set("Memory1Name", "Court"); }
    // The Raw write ran in its own scope and is already stored, but no box changes until this
    // DataSource reloads.
    EXPECT_EQ(name.box.text(), "Sony-1");
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(name.box.text(), "Court");
    // Only a real change of the stored value adds a Change run, bringing the count to 2.
    EXPECT_EQ(name.changes, 2);
}

TEST(DataSource, BoxesAreWrittenInBindingOrderDuringTheReload)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    QLineEdit a, b;
    QStringList order;
    // Each handler records which box fired and what the other box held at that moment, so the list
    // shows whether b was still unwritten when a's Change ran.
    QObject::connect(&a, &QLineEdit::textChanged, [&] { order << "a:" + b.text(); });
    QObject::connect(&b, &QLineEdit::textChanged, [&] { order << "b:" + a.text(); });
    ds->bind(&a, "Memory2Name");
    ds->bind(&b, "Memory3Name");
    // Expected trace: a is written first while b is still empty, giving "a:"; then b is written
    // and its handler sees a's stored text.
    ASSERT_TRUE(ds->Refresh());
    // a's Change ran before b was written; b's Change saw a written.
    EXPECT_EQ(order, QStringList({"a:", "b:Sony-2"}));
}

TEST(DataSource, NullAndEmptyFieldsGiveEmptyText)
{
    memtest::TempInstall inst;
    {
        Raw raw(inst.db);
        // The first field is set to SQL NULL and the second to an empty string, the two cases that
        // must both read as empty text.
        raw.set("Memory1Name", std::nullopt);
        raw.set("Memory2Name", "");
    }
    auto ds = openOn(inst.db);
    QLineEdit one, two;
    // Both boxes start non-empty so the test sees the reload overwrite them rather than leave them
    // alone.
    one.setText("old");
    two.setText("old");
    ds->bind(&one, "Memory1Name");
    ds->bind(&two, "Memory2Name");
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(one.text(), "");
    EXPECT_EQ(two.text(), "");
    // A NULL value reads as an empty string, not nullopt; nullopt is kept for unknown fields or
    // when nothing is open.
    EXPECT_EQ(ds->field("Memory1Name"), QString(""));
    EXPECT_EQ(ds->field("Memory2Name"), QString(""));
}

TEST(DataSource, FieldReadsAndUnknownNames)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    EXPECT_EQ(ds->field("Memory1Name"), std::nullopt); // nothing open yet
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(ds->field("Memory4Name"), QString("Inscribe"));
    EXPECT_EQ(ds->field("LeftPedalPressedRepeat1"), QString("True"));
    // Names are matched exactly against the table's fields: a lowercase spelling, an empty name, a
    // name carrying SQL text and SQLite's own rowid are all unknown.
    for (const char *bad : {"NoSuchField", "memory4name", "", "Memory4Name; DROP TABLE GeneralSettings", "rowid"})
        EXPECT_EQ(ds->field(bad), std::nullopt) << bad;

    // A DataSource serves any one table; fields of another table are unknown to it.
    auto rev = openOn(inst.db, "RevisionInfo");
    ASSERT_TRUE(rev->Refresh());
    EXPECT_EQ(rev->field("Revision"), QString("1"));
    EXPECT_EQ(rev->field("Memory1Name"), std::nullopt);
}

TEST(DataSource, SettingsTakeEffectAtRefresh)
{
    memtest::TempInstall a;
    memtest::TempInstall b;
    { Raw(b.db).set("Memory1Name", "B"); }
    auto ds = openOn(a.db);
    ASSERT_TRUE(ds->Refresh());
    // setDatabaseName only records the new path, so field keeps serving the row read from a until
    // the next Refresh reads b.
    ds->setDatabaseName(b.db);
    EXPECT_EQ(ds->field("Memory1Name"), QString("Sony-1"));
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(ds->field("Memory1Name"), QString("B"));
}

TEST(DataSource, ReadsTheLowestRowid)
{
    memtest::TempInstall inst;
    {
        Raw raw(inst.db);
        // Inserted after the installed row but with rowid 0; reading "first" shows the reload
        // takes the lowest rowid, not the earliest inserted row.
        ASSERT_TRUE(raw.exec("INSERT INTO GeneralSettings (rowid, Memory1Name) VALUES (0, 'first')"));
    }
    auto ds = openOn(inst.db);
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(ds->field("Memory1Name"), QString("first"));
}

// Every failing open: the boxes keep their texts, nothing is created, nothing crashes.
TEST(DataSource, FailedRefreshKeepsBoxTexts)
{
    // prepare builds whatever the case needs inside the temporary install and returns the path to
    // open; failure is the classification the failed reload must report.
    struct Case {
        const char *what;
        std::function<QString(memtest::TempInstall &)> prepare; // gives the path to open
        Failure failure;
        QString table = "GeneralSettings";
    };
    // The cases cover files SQLite cannot open or read, a valid database without the table or row,
    // and record sources that are not one of the program's tables: sqlite_master exists in every
    // SQLite file yet still counts as NoTable.
    const std::vector<Case> cases = {
        {"missing file", [](memtest::TempInstall &i) { return i.path("absent.mdb"); }, Failure::CannotOpen},
        {"random bytes", [](memtest::TempInstall &i) {
             // 8192 random bytes are expected to fail SQLite's header check and be classed as not
             // a database.
             QByteArray junk(8192, 0);
             for (char &c : junk)
                 c = char(QRandomGenerator::global()->bounded(256));
             memtest::writeAll(i.path("junk.mdb"), junk);
             return i.path("junk.mdb");
         }, Failure::NotADatabase},
        {"text file", [](memtest::TempInstall &i) {
             memtest::writeAll(i.path("t.mdb"), "Standard Jet DB\n");
             return i.path("t.mdb");
         }, Failure::NotADatabase},
        {"empty file", [](memtest::TempInstall &i) {
             // SQLite treats a zero-length file as an empty database, so the open succeeds and the
             // failure is the missing table.
             memtest::writeAll(i.path("e.mdb"), "");
             return i.path("e.mdb");
         }, Failure::NoTable},
        {"a folder", [](memtest::TempInstall &i) { return i.dir.path(); }, Failure::CannotOpen},
        {"no table", [](memtest::TempInstall &i) {
             Raw(i.db).exec("DROP TABLE GeneralSettings");
             return i.db;
         }, Failure::NoTable},
        {"no row", [](memtest::TempInstall &i) {
             // The table stays but holds no row, which is classed apart from a missing table.
             Raw(i.db).exec("DELETE FROM GeneralSettings");
             return i.db;
         }, Failure::NoRow},
        {"unknown record source", [](memtest::TempInstall &i) { return i.db; }, Failure::NoTable, "sqlite_master"},
        {"injected record source", [](memtest::TempInstall &i) { return i.db; }, Failure::NoTable,
         "GeneralSettings; DROP TABLE RevisionInfo"},
    };
    // Each case gets its own install, so one case's DROP or DELETE cannot affect the next.
    for (const Case &c : cases) {
        memtest::TempInstall inst;
        const QString path = c.prepare(inst);
        auto ds = openOn(path, c.table);
        CountedBox box;
        box.box.setText("kept");
        // Reset after the setText above so only the reload's Change runs are counted.
        box.changes = 0;
        ds->bind(&box.box, "Memory1Name");
        EXPECT_FALSE(ds->Refresh()) << c.what;
        EXPECT_EQ(ds->failure(), c.failure) << c.what << ": " << ds->lastError().toStdString();
        // DescribeFailure must name the path, either leading the message or after " in ".
        EXPECT_TRUE(DescribeFailure(*ds).startsWith(path) || DescribeFailure(*ds).contains(" in " + path))
            << DescribeFailure(*ds).toStdString();
        EXPECT_FALSE(ds->isOpen()) << c.what;
        EXPECT_FALSE(ds->lastError().isEmpty()) << c.what;
        EXPECT_EQ(box.box.text(), "kept") << c.what;
        EXPECT_EQ(box.changes, 0) << c.what;
        EXPECT_EQ(ds->field("Memory1Name"), std::nullopt) << c.what;
        EXPECT_FALSE(ds->Edit()) << c.what;
        // && short-circuits, so Edit is tried only if BeginTrans unexpectedly succeeds.
        EXPECT_FALSE(ds->BeginTrans() && ds->Edit()) << c.what;
        // The refused Edit and BeginTrans do not replace the recorded reason; failure still
        // reports the reload's.
        EXPECT_EQ(ds->failure(), c.failure) << c.what << ": the failed reload is the reason";
        // Called whether or not BeginTrans succeeded, so it must tolerate having no transaction
        // open.
        ds->Rollback();
        if (QString(c.what) == "missing file") {
            // An SQLite open that allows creation would leave an empty database at path; the file
            // still being absent shows the reload never opened it that way.
            EXPECT_FALSE(QFile::exists(path)) << "the program never creates the database";
        }
    }
}

TEST(DataSource, AFieldTheTableLacksFailsOnlyItsOwnStep)
{
    memtest::TempInstall inst;
    ASSERT_TRUE(Raw(inst.db).exec("ALTER TABLE GeneralSettings DROP COLUMN Memory2Name"));
    auto ds = openOn(inst.db);
    QLineEdit lacking, present;
    lacking.setText("kept");
    ds->bind(&lacking, "Memory2Name");
    ds->bind(&present, "Memory3Name");
    // Refresh still succeeds: the lacking field fails only its own box, which keeps its text,
    // while the rest of the row is read.
    EXPECT_TRUE(ds->Refresh());
    EXPECT_EQ(lacking.text(), "kept");
    EXPECT_EQ(present.text(), "McKesson");
    // A field the table lacks reads as nullopt, unlike a NULL value, which reads as empty.
    EXPECT_EQ(ds->field("Memory2Name"), std::nullopt);

    ASSERT_TRUE(ds->Edit());
    // Within the same edit, setField refuses only the lacking field; Update then stores the other
    // one.
    EXPECT_FALSE(ds->setField("Memory2Name", "x"));
    EXPECT_TRUE(ds->setField("Memory3Name", "y"));
    EXPECT_TRUE(ds->Update());
    EXPECT_EQ(Raw(inst.db).get("Memory3Name"), QString("y"));
}

// A column is the field whose name SQLite takes it for: ASCII letters in
// either case, nothing else folded.
TEST(DataSource, ColumnNamesMatchAsSqliteMatchesThem)
{
    struct Case {
        // The field's column is renamed to column; read says whether the DataSource still finds
        // the field under that name.
        const char *field, *column; // the field's column renamed to this
        bool read;                  // the field is read from it
    };
    // Only an ASCII case difference still matches; a trailing space, a shorter name or a non-ASCII
    // letter that folds to an ASCII one under Unicode rules do not.
    const std::vector<Case> cases = {
        {"Memory3Name", "memory3name", true},
        {"Memory3Name", "MEMORY3NAME", true},
        {"Memory3Name", "Memory3Name ", false},
        {"Memory3Name", "Memory3Nam", false},
        {"SerialPort", "\u017ferialPort", false}, // a long s folds to s outside SQLite only
        {"USBorSerial", "USBor\u017ferial", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        memtest::TempInstall inst;
        // Captured before the rename, because Raw looks the value up by the field's original name.
        const QString stored = Raw(inst.db).get(c.field).value_or(QString());
        // The new name is double-quoted so the trailing space and non-ASCII letters are kept as
        // part of it.
        ASSERT_TRUE(Raw(inst.db).exec(QString("ALTER TABLE GeneralSettings RENAME COLUMN %1 TO \"%2\"")
                                          .arg(c.field, QString::fromUtf8(c.column))));
        auto ds = openOn(inst.db);
        QLineEdit box, other;
        box.setText("before");
        ds->bind(&box, c.field);
        // A second bound box shows that a field that cannot be matched does not stop the rest of
        // the row being read.
        ds->bind(&other, "Memory1Name");
        // The rest of the row is read either way.
        ASSERT_TRUE(ds->Refresh()) << qPrintable(ds->lastError());
        EXPECT_EQ(other.text(), "Sony-1");
        EXPECT_EQ(box.text(), c.read ? stored : QString("before"));
        EXPECT_EQ(ds->field(c.field), c.read ? std::optional<QString>(stored) : std::nullopt);
    }
}

TEST(DataSource, EditUpdateWritesOnlyTheFieldsSetAndStoresTextsAsTheyAre)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    ASSERT_TRUE(ds->Refresh());
    // A snapshot of the whole row, used below to prove nothing but the two set fields changed.
    const auto before = Raw(inst.db).row();

    // Quotes, a statement separator, a comment marker and trailing spaces: storing it unchanged
    // while the row survives shows values reach the row as data, untrimmed.
    const QString nasty = "'); DELETE FROM GeneralSettings; --\"  ";
    // 5000 copies of U+00E9, far past the 100-character box limit: DataSource itself imposes no
    // length limit.
    const QString longText(5000, QChar(0x00e9)); // longer than any box allows
    EXPECT_FALSE(ds->setField("Memory1Name", "x")) << "no Edit yet";
    ASSERT_TRUE(ds->Edit());
    ASSERT_TRUE(ds->setField("Memory1Name", "first"));
    ASSERT_TRUE(ds->setField("Memory1Name", nasty)); // the last value set wins
    ASSERT_TRUE(ds->setField("Memory2Name", longText));
    // An unknown field is refused without ending the edit, so Update below still stores the two
    // valid fields.
    EXPECT_FALSE(ds->setField("Bogus", "x"));
    ASSERT_TRUE(ds->Update());
    // Update also refreshes the DataSource's own copy of the row, without a Refresh.
    EXPECT_EQ(ds->field("Memory1Name"), nasty);

    auto after = Raw(inst.db).row();
    EXPECT_EQ(after["Memory1Name"], nasty);
    EXPECT_EQ(after["Memory2Name"], longText);
    // Putting the two changed fields back in the copy makes the comparison prove that every other
    // field is unchanged.
    after["Memory1Name"] = before.at("Memory1Name");
    after["Memory2Name"] = before.at("Memory2Name");
    EXPECT_EQ(after, before);
    // Update ends the edit, so a second Update without a new Edit fails.
    EXPECT_FALSE(ds->Update()) << "Update ends the edit";
}

// Nothing uses OEM, so whatever it holds is never read: here a value too big
// for the engine to hand over at all, which fails every read that names it.
TEST(DataSource, TheUnusedOemFieldIsNeverReadNorWritten)
{
    memtest::TempInstall inst;
    {
        Raw raw(inst.db);
        // The table is renamed and a view takes its name, so the DataSource reads the view without
        // knowing it.
        ASSERT_TRUE(raw.exec("ALTER TABLE GeneralSettings RENAME TO Stored"));
        QStringList columns;
        // KnownFieldNames lists the fields the program reads; OEM is added to the view separately
        // below.
        for (const QString &f : KnownFieldNames("GeneralSettings"))
            columns << '"' + f + '"';
        // 1,500,000,000 bytes exceeds SQLite's default maximum string or blob length of
        // 1,000,000,000, so any statement that selects OEM fails.
        ASSERT_TRUE(raw.exec("CREATE VIEW GeneralSettings AS SELECT " + columns.join(", ")
                             + ", zeroblob(1500000000) AS OEM FROM Stored"));
    }
    auto ds = openOn(inst.db);
    // The reload succeeding shows it selects only the known fields by name, never every column of
    // the view.
    ASSERT_TRUE(ds->Refresh()) << DescribeFailure(*ds).toStdString();
    EXPECT_EQ(ds->field("Memory1Name"), QString("Sony-1"));
    EXPECT_EQ(ds->field("MemorySelection"), QString("1"));
    // OEM is no field of the DataSource: it reads as nullopt and setField refuses it with NoField.
    EXPECT_EQ(ds->field("OEM"), std::nullopt);
    ASSERT_TRUE(ds->Edit());
    EXPECT_FALSE(ds->setField("OEM", "x"));
    EXPECT_EQ(ds->failure(), Failure::NoField);
}

TEST(DataSource, TransactionCommitAndRollback)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    ASSERT_TRUE(ds->Refresh());

    ASSERT_TRUE(ds->BeginTrans());
    // A second BeginTrans while one is open fails; transactions do not nest.
    EXPECT_FALSE(ds->BeginTrans()) << "no nesting";
    ASSERT_TRUE(ds->Edit());
    ASSERT_TRUE(ds->setField("Memory1Name", "rolled back"));
    ASSERT_TRUE(ds->Update());
    // Rollback undoes an Update already done inside the transaction, both in the file and in the
    // DataSource's copy, as field shows below.
    ds->Rollback();
    EXPECT_FALSE(ds->inTransaction());
    EXPECT_EQ(Raw(inst.db).get("Memory1Name"), QString("Sony-1"));
    EXPECT_EQ(ds->field("Memory1Name"), QString("Sony-1"));

    ASSERT_TRUE(ds->BeginTrans());
    ASSERT_TRUE(ds->Edit());
    ASSERT_TRUE(ds->setField("Memory1Name", "committed"));
    ASSERT_TRUE(ds->Update());
    ASSERT_TRUE(ds->CommitTrans());
    EXPECT_EQ(Raw(inst.db).get("Memory1Name"), QString("committed"));
    // After the commit no transaction is open, so a second CommitTrans fails.
    EXPECT_FALSE(ds->CommitTrans());
}

TEST(DataSource, AnotherConnectionsLockFailsTheTransactionCleanly)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    ASSERT_TRUE(ds->Refresh());
    Raw other(inst.db);
    // An exclusive lock keeps other connections from starting a transaction.
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    // BeginTrans fails rather than waiting forever, and leaves a reason in lastError.
    EXPECT_FALSE(ds->BeginTrans());
    EXPECT_FALSE(ds->lastError().isEmpty());
    ds->Rollback();
    ASSERT_TRUE(other.exec("COMMIT"));
    // Once the lock is gone the same DataSource begins a transaction again, so the failure left no
    // broken state behind.
    EXPECT_TRUE(ds->BeginTrans());
    ds->Rollback();
}

TEST(DataSource, SeveralDataSourcesShareTheFile)
{
    memtest::TempInstall inst;
    // Three DataSources on one file, one of them on another table, each with its own reload.
    auto main = openOn(inst.db), toolbox = openOn(inst.db), splash = openOn(inst.db, "RevisionInfo");
    ASSERT_TRUE(main->Refresh());
    ASSERT_TRUE(toolbox->Refresh());
    ASSERT_TRUE(splash->Refresh());
    ASSERT_TRUE(toolbox->BeginTrans());
    ASSERT_TRUE(toolbox->Edit());
    ASSERT_TRUE(toolbox->setField("Memory2Name", "shared"));
    ASSERT_TRUE(toolbox->Update());
    ASSERT_TRUE(toolbox->CommitTrans());
    // main sees toolbox's committed write only at its own next Refresh.
    ASSERT_TRUE(main->Refresh());
    EXPECT_EQ(main->field("Memory2Name"), QString("shared"));
    EXPECT_EQ(splash->field("Revision"), QString("1"));
}

TEST(DataSource, WriteBackStoresRealChangesOnly)
{
    memtest::TempInstall inst;
    { Raw(inst.db).set("SerialPort", "0"); }
    auto ds = openOn(inst.db);
    QLineEdit port, selection, plain;
    int portChanges = 0;
    // The COM-port normaliser: a Change that replaces 0 by 1 during the reload.
    QObject::connect(&port, &QLineEdit::textChanged, [&](const QString &t) {
        // Counts every Change run on port, the nested one included.
        ++portChanges;
        if (t == "0")
            port.setText("1");
    });
    // The third argument turns on write-back for the box; plain is bound without it and is only
    // read.
    ds->bind(&selection, "MemorySelection", true);
    ds->bind(&port, "SerialPort", true);
    ds->bind(&plain, "Memory1Name");

    // The reload writes the stored "0" into port; its Change sets "1" from inside that write, a
    // real change from the stored value, so it is written back while the outer "0" is not.
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(port.text(), "1");
    // Two runs: one for the reload's "0", one for the nested "1".
    EXPECT_EQ(portChanges, 2);
    EXPECT_EQ(Raw(inst.db).get("SerialPort"), QString("1")) << "the nested normalising write is stored";
    EXPECT_EQ(ds->field("SerialPort"), QString("1"));

    // A reload writing the stored value is no change: another writer's value stays.
    { Raw(inst.db).set("MemorySelection", "4"); }
    // The reload writes the other writer's "4" into selection; as that equals the stored value,
    // nothing is written back over it.
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(selection.text(), "4");
    EXPECT_EQ(Raw(inst.db).get("MemorySelection"), QString("4"));

    // A user edit on a write-back box is stored at once, without Update.
    selection.setText("2");
    EXPECT_EQ(Raw(inst.db).get("MemorySelection"), QString("2"));
    plain.setText("not written back");
    EXPECT_EQ(Raw(inst.db).get("Memory1Name"), QString("Sony-1"));

    // While another connection holds the lock the write fails; the box keeps its text.
    Raw other(inst.db);
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    // Under another connection's exclusive lock the write fails, yet the box keeps the user's
    // text.
    selection.setText("3");
    EXPECT_EQ(selection.text(), "3");
    ASSERT_TRUE(other.exec("ROLLBACK"));
    // After the lock is gone the stored value is still "2": a failed write is not retried by
    // itself.
    EXPECT_EQ(Raw(inst.db).get("MemorySelection"), QString("2"));
}

TEST(DataSource, DeletedBoxIsForgotten)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    auto box = std::make_unique<QLineEdit>();
    ds->bind(box.get(), "Memory1Name", true);
    // The box is destroyed while still bound; Refresh succeeding without a crash shows the binding
    // is dropped with it.
    box.reset();
    EXPECT_TRUE(ds->Refresh());
}

TEST(DataSource, ReadOnlyDataSourceCannotWrite)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    ds->setReadOnly(true);
    ASSERT_TRUE(ds->Refresh());
    EXPECT_EQ(ds->field("Memory1Name"), QString("Sony-1"));
    // A read-only DataSource still accepts Edit and setField; only Update, the step that writes,
    // fails.
    ASSERT_TRUE(ds->Edit());
    ASSERT_TRUE(ds->setField("Memory1Name", "x"));
    EXPECT_FALSE(ds->Update());
    EXPECT_EQ(Raw(inst.db).get("Memory1Name"), QString("Sony-1"));
}

TEST(DataSource, AStatementThatDoesNotEndIsStoppedAndAWaitForALockDoesNotCount)
{
    {
        memtest::TempInstall inst;
        Raw raw(inst.db);
        ASSERT_TRUE(raw.exec("ALTER TABLE GeneralSettings RENAME TO Stored"));
        // The recursive CTE counts up forever and WHERE x < 0 never holds, so the view yields no
        // row and its SELECT never ends.
        ASSERT_TRUE(raw.exec("CREATE VIEW GeneralSettings AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                             "SELECT x + 1 FROM c) SELECT Stored.* FROM c, Stored WHERE x < 0"));
        auto ds = openOn(inst.db);
        EXPECT_FALSE(ds->Refresh());
        // The reload is stopped by the statement time limit and classed as TooSlow rather than
        // hanging.
        EXPECT_EQ(ds->failure(), Failure::TooSlow);
        EXPECT_EQ(DescribeFailure(*ds), inst.db + " cannot be read: reading it does not come to an end.");
    }
    {
        // A lock held longer than any statement may run, then let go: the reload still succeeds.
        memtest::TempInstall inst;
        // Opened before LockRefusals exists, so this connection keeps the old file layer and its
        // own locks are not counted; held by pointer so the callback can use it.
        auto other = std::make_unique<Raw>(inst.db);
        // Let go once the reload has waited for it longer than that.
        std::chrono::steady_clock::time_point firstRefused;
        bool released = false;
        // Runs on each lock refusal seen by the reload's connection; once the refusals have gone
        // on longer than the statement limit plus 500 ms, the lock is let go.
        locktest::LockRefusals refusals([&](int n) {
            const auto now = std::chrono::steady_clock::now();
            // The first refusal marks when the reload began waiting.
            if (n == 1)
                firstRefused = now;
            else if (!released && now - firstRefused > std::chrono::milliseconds(QueryTimeLimitMs + 500))
                released = other->exec("ROLLBACK");
        });
        auto ds = openOn(inst.db);
        // The busy timeout is what lets the reload keep retrying for the lock; it must run past
        // QueryTimeLimitMs plus 500 ms for the lock ever to be released.
        ds->setBusyTimeout(StartupBusyTimeoutMs);
        // The lock is taken after the DataSource is created but before its connection opens in
        // Refresh.
        ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
        const bool refreshed = ds->Refresh();
        // released shows the wait outlasted the statement limit; refreshed shows that time spent
        // waiting for a lock was not counted against that limit.
        EXPECT_TRUE(released) << "the reload never waited that long for the lock";
        EXPECT_TRUE(refreshed) << ds->lastError().toStdString();
        EXPECT_EQ(ds->failure(), Failure::None);
    }
}

TEST(DataSource, AWriteBackThatFailsIsSignalledWithItsField)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    QLineEdit selection, port;
    ds->bind(&selection, "MemorySelection", true);
    ds->bind(&port, "SerialPort", true);
    QStringList failed;
    // Records every field named by writeBackFailed, in order.
    QObject::connect(ds.get(), &DataSource::writeBackFailed, [&](const QString &f) { failed << f; });

    // Nothing open yet: the change is not stored, and that is said. The first
    // reload leaves the box as the user set it, and the retry stores it.
    selection.setText("4");
    // Nothing is open yet, so the user's "4" cannot be stored and the failure is signalled.
    EXPECT_EQ(failed, QStringList({"MemorySelection"}));
    ASSERT_TRUE(ds->Refresh());
    // The reload keeps the unsaved text instead of overwriting it with the stored value.
    EXPECT_EQ(selection.text(), "4");
    // RetryWriteBacks returns the fields still unsaved; an empty list means every kept text is now
    // stored.
    EXPECT_TRUE(ds->RetryWriteBacks().isEmpty());
    EXPECT_EQ(Raw(inst.db).get("MemorySelection"), QString("4"));
    EXPECT_EQ(failed.size(), 1) << "a reload writing stored texts is no change";

    Raw other(inst.db);
    // BEGIN IMMEDIATE lets readers in but refuses any other writer, so the next write-back fails
    // as Busy.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    port.setText("3");
    EXPECT_EQ(failed, QStringList({"MemorySelection", "SerialPort"}));
    EXPECT_EQ(ds->failure(), Failure::Busy);
    EXPECT_EQ(DescribeFailure(*ds), "Another program is using " + inst.db + ".");
    ASSERT_TRUE(other.exec("ROLLBACK"));
    // The refused "3" never reached the row, which still holds its previous value.
    EXPECT_EQ(Raw(inst.db).get("SerialPort"), QString("1"));

    // The row gone: said once per change, and the box keeps the new text.
    ASSERT_TRUE(Raw(inst.db).exec("DELETE FROM GeneralSettings"));
    // With the row deleted, the write fails as NoRow; the signal names the field.
    selection.setText("5");
    EXPECT_EQ(failed.last(), "MemorySelection");
    EXPECT_EQ(ds->failure(), Failure::NoRow);
    EXPECT_EQ(selection.text(), "5");

    port.setText("2");
    // A change to the second box under the same failure is signalled as well, making four in all.
    EXPECT_EQ(failed.size(), 4);
    EXPECT_EQ(ds->failure(), Failure::NoRow);
}

TEST(DataSource, AFailedWriteBackOutlivesReloadsUntilARetryStoresIt)
{
    memtest::TempInstall inst;
    { Raw(inst.db).set("USBorSerial", "S"); }
    auto ds = openOn(inst.db);
    CountedBox port, type;
    ds->bind(&port.box, "SerialPort", true);
    ds->bind(&type.box, "USBorSerial", true);
    QStringList failed;
    QObject::connect(ds.get(), &DataSource::writeBackFailed, [&](const QString &f) { failed << f; });
    ASSERT_TRUE(ds->Refresh());
    EXPECT_TRUE(ds->RetryWriteBacks().isEmpty()) << "nothing to retry";
    // Snapshot used to prove that failed writes and retries change nothing until one succeeds.
    const auto before = Raw(inst.db).row();

    {
        Raw other(inst.db);
        ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
        port.box.setText("3");
        EXPECT_EQ(failed, QStringList({"SerialPort"}));
        // The refused text is kept as unsaved for its field.
        EXPECT_EQ(ds->unsavedFields(), QStringList({"SerialPort"}));

        // A reload leaves the user's text and runs no Change for it.
        const int changes = port.changes;
        // The reload keeps the unsaved "3" and runs no Change for it, while the other bound box
        // still follows the row.
        ASSERT_TRUE(ds->Refresh());
        EXPECT_EQ(port.box.text(), "3");
        EXPECT_EQ(port.changes, changes);
        EXPECT_EQ(type.box.text(), "S");

        // A retry that still fails names the field and why, and emits nothing itself.
        EXPECT_EQ(ds->RetryWriteBacks(), QStringList({"SerialPort"}));
        // unsavedText gives the text still waiting to be stored.
        EXPECT_EQ(ds->unsavedText("SerialPort"), QString("3"));
        EXPECT_EQ(ds->failure(), Failure::Busy);
        EXPECT_EQ(DescribeFailure(*ds), "Another program is using " + inst.db + ".");
        // The failing retry emits nothing, so the count stays at the single signal from the edit.
        EXPECT_EQ(failed.size(), 1);
        EXPECT_EQ(Raw(inst.db).row(), before);

        // Back to the stored text: nothing is left to store.
        type.box.setText("U");
        // A real change under the lock fails and is signalled.
        EXPECT_EQ(failed.last(), "USBorSerial");
        // Setting the stored text back leaves nothing to store: no signal, and USBorSerial leaves
        // the unsaved list.
        type.box.setText("S");
        EXPECT_EQ(failed.size(), 2);
        EXPECT_EQ(ds->unsavedFields(), QStringList({"SerialPort"}));
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }

    // The first retry that can write stores it, and it is forgotten.
    EXPECT_TRUE(ds->RetryWriteBacks().isEmpty());
    // The successful retry clears the recorded failure as well as the unsaved list.
    EXPECT_EQ(ds->failure(), Failure::None);
    EXPECT_TRUE(ds->unsavedFields().isEmpty());
    auto expected = before;
    expected["SerialPort"] = "3";
    // Only SerialPort differs from the snapshot.
    EXPECT_EQ(Raw(inst.db).row(), expected);
    { Raw(inst.db).set("SerialPort", "4"); }
    ASSERT_TRUE(ds->Refresh());
    // Once stored, the field is no longer held back and follows the row at each reload.
    EXPECT_EQ(port.box.text(), "4") << "a stored setting follows the row again";

    // A row that comes to hold the user's text by another writer ends it too.
    {
        Raw other(inst.db);
        ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
        // The user's "2" fails under the lock and is kept; then the lock holder writes the same
        // "2" itself and commits.
        port.box.setText("2");
        ASSERT_TRUE(other.exec("UPDATE GeneralSettings SET SerialPort = '2'"));
        ASSERT_TRUE(other.exec("COMMIT"));
    }
    // The reload finds the row already holding the unsaved text and drops it from the unsaved
    // list.
    ASSERT_TRUE(ds->Refresh());
    EXPECT_TRUE(ds->unsavedFields().isEmpty());
    { Raw(inst.db).set("SerialPort", "1"); }
    ASSERT_TRUE(ds->Refresh());
    // Later reloads follow the row again.
    EXPECT_EQ(port.box.text(), "1");
}

TEST(DataSource, ANormalisingChangeThatCannotBeStoredIsReportedOnce)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    QLineEdit port;
    // The COM-port normaliser: the nested write of "1" fails first, then the outer one would.
    QObject::connect(&port, &QLineEdit::textChanged, [&](const QString &t) {
        if (t == "0")
            port.setText("1");
    });
    ds->bind(&port, "SerialPort", true);
    QStringList failed;
    QObject::connect(ds.get(), &DataSource::writeBackFailed, [&](const QString &f) { failed << f; });
    { Raw(inst.db).set("SerialPort", "2"); }
    // The stored value is "2" before the user's edit.
    ASSERT_TRUE(ds->Refresh());
    Raw other(inst.db);
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    // The user's "0" makes the Change set "1" from inside it, so two writes fail under the lock.
    port.setText("0");
    EXPECT_EQ(port.text(), "1");
    // Both failures are reported as a single signal for the field.
    EXPECT_EQ(failed, QStringList({"SerialPort"}));
    ASSERT_TRUE(other.exec("ROLLBACK"));
    // The retry stores the final text "1", not the "0" that was typed.
    EXPECT_TRUE(ds->RetryWriteBacks().isEmpty());
    EXPECT_EQ(Raw(inst.db).get("SerialPort"), QString("1"));
}

TEST(DataSource, ARetryOpensAConnectionThatCanWriteAndKeepsTheOldOneUntilThen)
{
    memtest::TempInstall inst;
    auto ds = openOn(inst.db);
    QLineEdit selection;
    ds->bind(&selection, "MemorySelection", true);
    // Set before Refresh, so the connection opened is read-only.
    ds->setReadOnly(true);
    ASSERT_TRUE(ds->Refresh());
    selection.setText("3");
    // The write-back is refused and classed as ReadOnly.
    EXPECT_EQ(ds->failure(), Failure::ReadOnly);

    // Still asked for read-only: the retry fails as the write did.
    EXPECT_EQ(ds->RetryWriteBacks(), QStringList({"MemorySelection"}));
    EXPECT_EQ(ds->failure(), Failure::ReadOnly);

    // Read-write asked for, but another program keeps everyone out: the new
    // connection cannot read, and the one in use stays.
    ds->setReadOnly(false);
    {
        Raw other(inst.db);
        ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
        // The retry tries a new read-write connection, which cannot read under the exclusive lock,
        // so the old connection stays open and field still serves its row.
        EXPECT_EQ(ds->RetryWriteBacks(), QStringList({"MemorySelection"}));
        EXPECT_TRUE(ds->isOpen());
        EXPECT_EQ(ds->field("Memory1Name"), QString("Sony-1"));
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    // Nothing was stored under the lock.
    EXPECT_EQ(Raw(inst.db).get("MemorySelection"), QString("1"));

    // Without a reload, the next retry writes through a new connection.
    EXPECT_TRUE(ds->RetryWriteBacks().isEmpty());
    // The next retry opens a read-write connection and stores the kept text, without any reload.
    EXPECT_EQ(Raw(inst.db).get("MemorySelection"), QString("3"));
    EXPECT_EQ(selection.text(), "3");
    selection.setText("4");
    // The new connection stays in use, so later edits are stored at once.
    EXPECT_EQ(Raw(inst.db).get("MemorySelection"), QString("4")) << "later changes are written at once";
}
