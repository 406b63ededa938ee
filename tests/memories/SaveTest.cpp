/*
 * Tests the saving of the Toolbox's working copy of one memory into the GeneralSettings row:
 * SaveActiveApplicationMemory maps the selected memory text to a number, and SaveMemory writes
 * that memory's text and flag fields. Mapping builds an ActiveMapping from parentless widgets, and
 * Fixture opens and reloads a DataSource on a temporary install. expectedAfterSave predicts the
 * stored row, so each test compares the whole row through a Raw connection. Failure cases check
 * that the save is all or nothing, leaves no transaction open, keeps the boxes' texts and reports
 * why through failure and DescribeFailure.
 */
#include "Support.h"

#include "memories/DataSource.h"
#include "memories/Memories.h"

#include <QCheckBox>
#include <QLineEdit>

#include <memory>

using namespace memories;
using memtest::Raw;

namespace {

// The Toolbox's working copy, built from parentless widgets with the window's limits.
struct Mapping {
    // Index i is wired below to the i-th text member, in the order of MemoryFieldNames, which
    // expectedAfterSave relies on when pairing boxes with fields.
    std::array<std::unique_ptr<QLineEdit>, 13> texts;
    std::array<std::unique_ptr<QCheckBox>, 6> flags;
    ActiveMapping m;
    Mapping()
    {
        for (int i = 0; i < 13; ++i) {
            texts[i] = std::make_unique<QLineEdit>();
            // sequences and name 100, descriptions 20
            texts[i]->setMaxLength(i < 7 ? 100 : 20);
        }
        for (auto &f : flags) {
            f = std::make_unique<QCheckBox>();
            // Tristate so a test can leave a flag in the third, partially checked state.
            f->setTristate(true);
        }
        // Pointers to the mapping's member pointers, so one loop can point each member at its
        // owned widget.
        QLineEdit **t[13] = {&m.txtLeftPhantomKeys, &m.txtCenterPhantomKeys, &m.txtRightPhantomKeys,
                             &m.txtLeftPhantomKeysReleased, &m.txtCenterPhantomKeysReleased,
                             &m.txtRightPhantomKeysReleased, &m.txtAssignmentName,
                             &m.txtLeftPhantomKeysFunction, &m.txtCenterPhantomKeysFunction,
                             &m.txtRightPhantomKeysFunction, &m.txtLeftPhantomKeysFunctionReleased,
                             &m.txtCenterPhantomKeysFunctionReleased, &m.txtRightPhantomKeysFunctionReleased};
        for (int i = 0; i < 13; ++i)
            *t[i] = texts[i].get();
        QCheckBox **c[6] = {&m.chkLeftPedalPressedRepeat, &m.chkLeftPedalReleasedRepeat,
                            &m.chkCenterPedalPressedRepeat, &m.chkCenterPedalReleasedRepeat,
                            &m.chkRightPedalPressedRepeat, &m.chkRightPedalReleasedRepeat};
        for (int i = 0; i < 6; ++i)
            *c[i] = flags[i].get();
        m.put({}, {}); // a whole memory of empty texts: what the boxes hold is saved

    }
    // Distinct contents for each box.
    void fill(const QString &tag)
    {
        for (int i = 0; i < 13; ++i)
            texts[i]->setText(tag + QString::number(i));
        // Even flags checked, odd ones unchecked, so a swapped pair of flag fields would show.
        for (int i = 0; i < 6; ++i)
            flags[i]->setCheckState(i % 2 ? Qt::Unchecked : Qt::Checked);
    }
};

// Members are built in declaration order: the install exists before the DataSource is pointed at
// it.
struct Fixture {
    memtest::TempInstall inst;
    DataSource ds;
    Mapping map;
    Fixture()
    {
        ds.setDatabaseName(inst.db);
        ds.setRecordSource("GeneralSettings");
        EXPECT_TRUE(ds.Refresh());
    }
};

// The row with memory n's fields replaced by what a save of the filled mapping writes.
std::map<QString, std::optional<QString>> expectedAfterSave(std::map<QString, std::optional<QString>> row, int n,
                                                            const Mapping &map)
{
    // Memory n's field names: the text fields first, then the flags starting at index
    // MemoryTextCount.
    const QStringList f = MemoryFieldNames(n);
    for (int i = 0; i < MemoryTextCount; ++i)
        row[f[i]] = map.texts[i]->text();
    for (int i = 0; i < MemoryFlagCount; ++i)
        row[f[MemoryTextCount + i]] = map.flags[i]->checkState() == Qt::Checked ? "True" : "False";
    return row;
}

} // namespace

TEST(Save, EachSelectionWritesOnlyItsMemory)
{
    // Only the exact texts "1" to "5" select that memory; an empty, out-of-range or space-padded
    // text saves into memory 1.
    const struct { const char *selected; int memory; } cases[] = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5},
        {"", 1}, {"0", 1}, {"7", 1}, {"6", 1}, {" 1", 1}, {"3 ", 1},
    };
    for (const auto &c : cases) {
        Fixture fx;
        fx.map.fill(QString("s%1-").arg(c.selected));
        const auto before = Raw(fx.inst.db).row();
        const SaveOutcome saved = SaveActiveApplicationMemory(c.selected, fx.ds, fx.map.m);
        ASSERT_TRUE(saved.saved) << c.selected;
        EXPECT_EQ(saved.memory, c.memory) << c.selected;
        // The whole row must equal the prediction, so no other memory's fields and no global field
        // changed.
        EXPECT_EQ(Raw(fx.inst.db).row(), expectedAfterSave(before, c.memory, fx.map)) << "'" << c.selected << "'";
        // The saved values read back by name; the globals are untouched.
        EXPECT_EQ(fx.ds.field(MemoryFieldNames(c.memory)[6]), fx.map.texts[6]->text());
    }
}

TEST(Save, EmptyBoxesAndTheThirdStateSaveEmptyTextsAndFalse)
{
    Fixture fx;
    // Every flag left in the third state, with the mapping's texts still empty from construction.
    for (auto &f : fx.map.flags)
        f->setCheckState(Qt::PartiallyChecked);
    ASSERT_TRUE(SaveMemory(2, fx.ds, fx.map.m));
    Raw raw(fx.inst.db);
    const QStringList f = MemoryFieldNames(2);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(raw.get(f[i]), QString("")) << f[i].toStdString();
    for (int i = 13; i < 19; ++i)
        EXPECT_EQ(raw.get(f[i]), QString("False")) << f[i].toStdString();
}

TEST(Save, TextsGoAsTheyStandWithoutTrimming)
{
    Fixture fx;
    // 25 repeats of a 4-character key give exactly 100 characters, the first box's limit.
    const QString seq100 = QString("{F1}").repeated(25);
    ASSERT_EQ(seq100.size(), 100);
    fx.map.texts[0]->setText(seq100);
    // 101 characters are clipped to 100 by maxLength, so seq100 is what gets stored.
    fx.map.texts[0]->setText(seq100 + "X"); // the box's limit clips what code sets
    fx.map.texts[6]->setText("  padded name  ");
    fx.map.texts[7]->setText("PLAY'\"; --");
    ASSERT_TRUE(SaveMemory(4, fx.ds, fx.map.m));
    Raw raw(fx.inst.db);
    EXPECT_EQ(raw.get("LeftPedalMemory4"), seq100);
    EXPECT_EQ(raw.get("Memory4Name"), QString("  padded name  "));
    EXPECT_EQ(raw.get("LeftPedalFunction4"), QString("PLAY'\"; --"));
}

TEST(Save, SavingTwiceWritesTheSameValuesAndKeepsTheMirror)
{
    Fixture fx;
    QLineEdit mirrorName;
    // A second box bound to a field the save writes.
    fx.ds.bind(&mirrorName, "Memory1Name");
    ASSERT_TRUE(fx.ds.Refresh());
    fx.map.fill("twice");
    ASSERT_TRUE(SaveMemory(1, fx.ds, fx.map.m));
    const auto once = Raw(fx.inst.db).row();
    ASSERT_TRUE(SaveMemory(1, fx.ds, fx.map.m));
    EXPECT_EQ(Raw(fx.inst.db).row(), once);
    // The save writes the row but reloads no box, so the bound box keeps the old text.
    EXPECT_EQ(mirrorName.text(), "Sony-1") << "a save does not reload";
    // field still reflects the save, since the DataSource's own copy is updated without a Refresh.
    EXPECT_EQ(fx.ds.field("Memory1Name"), QString("twice6"));
}

TEST(Save, FailedSaveRollsBackAndKeepsTheWorkingCopy)
{
    struct Case {
        const char *what;
        std::function<void(Fixture &, std::unique_ptr<Raw> &)> breakIt;
    };
    const std::vector<Case> cases = {
        {"another connection's exclusive lock", [](Fixture &fx, std::unique_ptr<Raw> &hold) {
             hold = std::make_unique<Raw>(fx.inst.db);
             ASSERT_TRUE(hold->exec("BEGIN EXCLUSIVE"));
         }},
        {"another connection's pending write", [](Fixture &fx, std::unique_ptr<Raw> &hold) {
             hold = std::make_unique<Raw>(fx.inst.db);
             ASSERT_TRUE(hold->exec("BEGIN IMMEDIATE"));
         }},
        {"the table lacks the last flag", [](Fixture &fx, std::unique_ptr<Raw> &) {
             ASSERT_TRUE(Raw(fx.inst.db).exec("ALTER TABLE GeneralSettings DROP COLUMN RightPedalReleasedRepeat3"));
             ASSERT_TRUE(fx.ds.Refresh());
         }},
        {"the row is gone", [](Fixture &fx, std::unique_ptr<Raw> &) {
             ASSERT_TRUE(Raw(fx.inst.db).exec("DELETE FROM GeneralSettings"));
         }},
        {"a check box is missing", [](Fixture &fx, std::unique_ptr<Raw> &) {
             fx.map.m.chkRightPedalReleasedRepeat = nullptr;
         }},
        {"the file is gone", [](Fixture &fx, std::unique_ptr<Raw> &) {
             fx.ds.setDatabaseName(fx.inst.path("absent.mdb"));
             EXPECT_FALSE(fx.ds.Refresh());
         }},
        {"the table is read-only to this connection", [](Fixture &fx, std::unique_ptr<Raw> &) {
             fx.ds.setReadOnly(true);
             ASSERT_TRUE(fx.ds.Refresh());
         }},
    };
    for (const Case &c : cases) {
        Fixture fx;
        std::unique_ptr<Raw> hold;
        fx.map.fill("new");
        c.breakIt(fx, hold);
        // The lock's holder can still read the row.
        const auto before = hold ? hold->row() : Raw(fx.inst.db).row();
        EXPECT_FALSE(SaveMemory(3, fx.ds, fx.map.m)) << c.what;
        // A failed save leaves no transaction open.
        EXPECT_FALSE(fx.ds.inTransaction()) << c.what;
        if (hold)
            hold->exec("ROLLBACK");
        EXPECT_EQ(Raw(fx.inst.db).row(), before) << c.what;
        EXPECT_EQ(fx.map.texts[0]->text(), "new0") << c.what;
        // Once the obstacle is gone the next save works (where it can).
        if (hold) {
            EXPECT_TRUE(SaveMemory(3, fx.ds, fx.map.m)) << c.what;
            EXPECT_EQ(Raw(fx.inst.db).get("LeftPedalMemory3"), QString("new0")) << c.what;
        }
    }
}

TEST(Save, ANumberOutsideOneToFiveSavesIntoMemoryOneAndACopyHoldingNothingReadSavesNothing)
{
    for (const char *selected : {"", "0", "6", " 1", "3"}) {
        Fixture fx;
        const auto before = Raw(fx.inst.db).row();
        // Nothing read in it, whatever was typed: nothing is written.
        fx.map.m.holdNothing();
        fx.map.fill("typed");
        // "3" is a valid selection; every other text falls back to memory 1.
        const int n = QString(selected) == "3" ? 3 : 1;
        const SaveOutcome nothing = SaveActiveApplicationMemory(selected, fx.ds, fx.map.m);
        EXPECT_EQ(nothing.memory, n) << selected;
        EXPECT_FALSE(nothing.saved) << selected << ": what was typed is not dropped without a word";
        EXPECT_EQ(nothing.why, QString("Korvalinth could not read Application %1, so what the Toolbox shows is not "
                                       "saved over it.").arg(n));
        EXPECT_EQ(Raw(fx.inst.db).row(), before) << selected;

        // A whole memory in it: saved into memory 1 for any other text.
        fx.map.m.put({}, {});
        fx.map.fill("filled");
        const SaveOutcome saved = SaveActiveApplicationMemory(selected, fx.ds, fx.map.m);
        EXPECT_TRUE(saved.saved) << selected;
        EXPECT_EQ(saved.memory, n) << selected;
        EXPECT_EQ(Raw(fx.inst.db).row(), expectedAfterSave(before, n, fx.map)) << selected;
    }
    // A valid number saves whatever the copy holds.
    Fixture fx;
    // A fresh Fixture copy holds a whole memory of empty texts, so saving memory 2 stores an empty
    // name.
    EXPECT_EQ(SaveActiveApplicationMemory("2", fx.ds, fx.map.m).memory, 2);
    EXPECT_EQ(Raw(fx.inst.db).get("Memory2Name"), QString(""));
    // SaveMemory itself refuses numbers outside 1 to 5.
    EXPECT_FALSE(SaveMemory(0, fx.ds, fx.map.m));
    EXPECT_FALSE(SaveMemory(6, fx.ds, fx.map.m));
}

TEST(Save, AFailedSaveSaysWhetherTheChangesAreLostAndWhy)
{
    struct Case {
        const char *what;
        std::function<void(Fixture &, std::unique_ptr<Raw> &)> breakIt;
        Failure failure;
        const char *says;
    };
    const std::vector<Case> cases = {
        {"another program holds a write lock", [](Fixture &fx, std::unique_ptr<Raw> &hold) {
             hold = std::make_unique<Raw>(fx.inst.db);
             ASSERT_TRUE(hold->exec("BEGIN IMMEDIATE"));
         }, Failure::Busy, "Another program is using "},
        {"the file is read-only to the program", [](Fixture &fx, std::unique_ptr<Raw> &) {
             fx.ds.setReadOnly(true);
             ASSERT_TRUE(fx.ds.Refresh());
         }, Failure::ReadOnly, " is read-only."},
        {"the row is gone", [](Fixture &fx, std::unique_ptr<Raw> &) {
             ASSERT_TRUE(Raw(fx.inst.db).exec("DELETE FROM GeneralSettings"));
         }, Failure::NoRow, "has no row"},
        {"the last reload failed", [](Fixture &fx, std::unique_ptr<Raw> &) {
             fx.ds.setDatabaseName(fx.inst.path("absent.mdb"));
             EXPECT_FALSE(fx.ds.Refresh());
         }, Failure::CannotOpen, "absent.mdb cannot be opened"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        std::unique_ptr<Raw> hold;
        // The working copy holds memory 2 as stored: a failed save loses nothing.
        for (int i = 0; i < 13; ++i)
            fx.map.texts[i]->setText(fx.ds.field(MemoryFieldNames(2)[i]).value_or(""));
        for (int i = 0; i < 6; ++i)
            fx.map.flags[i]->setChecked(fx.ds.field(MemoryFieldNames(2)[13 + i]) == QString("True"));
        c.breakIt(fx, hold);
        const auto before = hold ? hold->row() : Raw(fx.inst.db).row();
        const bool reloadFailed = c.failure == Failure::CannotOpen;
        const SaveOutcome same = SaveActiveApplicationMemory("2", fx.ds, fx.map.m);
        EXPECT_EQ(same.memory, 2);
        // Nothing could be compared once the reload failed: the changes count as lost.
        EXPECT_EQ(same.saved, !reloadFailed && c.failure != Failure::NoRow);

        // A real edit, which must now reach the row and so fails.
        fx.map.texts[6]->setText("renamed");
        const SaveOutcome changed = SaveActiveApplicationMemory("2", fx.ds, fx.map.m);
        EXPECT_EQ(changed.memory, 2);
        EXPECT_FALSE(changed.saved);
        EXPECT_EQ(fx.ds.failure(), c.failure);
        EXPECT_TRUE(DescribeFailure(fx.ds).contains(c.says)) << DescribeFailure(fx.ds).toStdString();
        EXPECT_EQ(fx.map.texts[6]->text(), "renamed") << "the working copy keeps the edit";
        if (hold)
            hold->exec("ROLLBACK");
        EXPECT_EQ(Raw(fx.inst.db).row(), before) << "the row is unchanged";
    }
}

TEST(Save, AFieldTheRowLacksFailsTheWholeSaveAndIsNamed)
{
    // The save is whole or nothing: a field the table lacks stops it before any write.
    Fixture fx;
    // A text field of memory 3 is dropped and the reload learns of it, so the save stops before
    // any write.
    ASSERT_TRUE(Raw(fx.inst.db).exec("ALTER TABLE GeneralSettings DROP COLUMN ReleaseRightPedalFunction3"));
    ASSERT_TRUE(fx.ds.Refresh());
    fx.map.fill("x");
    const auto before = Raw(fx.inst.db).row();
    const SaveOutcome saved = SaveActiveApplicationMemory("3", fx.ds, fx.map.m);
    EXPECT_FALSE(saved.saved);
    EXPECT_EQ(fx.ds.failure(), Failure::NoField);
    // failedField names the field that stopped the save, and DescribeFailure repeats it.
    EXPECT_EQ(fx.ds.failedField(), "ReleaseRightPedalFunction3");
    EXPECT_TRUE(DescribeFailure(fx.ds).contains("has no field ReleaseRightPedalFunction3"));
    EXPECT_EQ(Raw(fx.inst.db).row(), before);
}
