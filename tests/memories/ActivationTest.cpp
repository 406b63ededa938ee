/*
 * Tests for the three ways a memory is activated (main window, menu, Toolbox), run against a World
 * that wires line edits, check boxes and menu actions into an ActivationContext the way the
 * windows do. Each test seeds the install database and the program folder's copy through Raw,
 * loads both data sources, runs a variant, and compares the mapping's 13 texts, its 6 repeat
 * flags, the menu's states and the label with what the databases hold. The Toolbox's source is
 * expected to move to the program folder's database on a reload, so expected texts mostly come
 * from programDb. Several tests follow ActiveMapping's holds state, which decides whether a save
 * may write.
 */
#include "Support.h"

#include "memories/DataSource.h"
#include "memories/Memories.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>

using namespace memories;
using memtest::Raw;

namespace {

// The parts of the main window and the Toolbox that the activations reach,
// wired as the windows wire them. The Toolbox's data source starts on the
// fixed install path; the program folder holds a second database.
struct World {
    // The install whose database both data sources load first.
    memtest::TempInstall install;
    // Its database starts as a copy of the install database, made in the constructor, so both hold
    // the same row until a test changes only one of them.
    QTemporaryDir programFolder;
    QString programDb;

    // Bound to MemorySelection on mainData: its text is the active memory number that the variants
    // read and write, and that mainData stores in the install database.
    QLineEdit txtMemorySelected;
    // mainData serves only the selection. toolboxData serves the 65 memory texts in the mirror
    // plus the two port fields.
    DataSource mainData, toolboxData;
    // Keeps every line edit made by box() alive for the World's lifetime, because the mirror and
    // the mapping hold only raw pointers.
    std::vector<std::unique_ptr<QLineEdit>> owned;
    // Five memories of 13 boxes each, filled by toolboxData's Refresh. The variants copy from
    // these boxes into the mapping.
    MemoryMirror mirror;
    QLineEdit txtUSBorSerial, txtSerialFootPedalComPort;
    // The working copy that the variants fill and that a save writes: 13 texts and 6 repeat flags.
    ActiveMapping mapping;
    std::vector<std::unique_ptr<QCheckBox>> checks;
    std::vector<std::unique_ptr<QAction>> actions;
    MemoryMenu menu;
    // This starting text is the label that tests expect to survive an invalid selection. A valid
    // activation replaces it with the active memory's name.
    QLabel labelNoFootPedalConnected{" USB Foot Pedal Is Not Connected"};
    // Starts non-empty so a test can tell whether a variant cleared it.
    QLabel lblSequence{"{F10}"};
    QGroupBox framePedalAssignments{"Application 1"};
    // Read through ctx.usbPedalNotConnected at call time. When it is true, the menu variant leaves
    // the label as it was.
    bool usbPedalNotConnected = false;
    // Counts calls to ctx.pressSave, so a test can show that a switch saved once or not at all.
    int saves = 0;
    // Filled at the end of the constructor with pointers into this World and with lambdas
    // capturing this.
    ActivationContext ctx;

    // Returns a raw pointer to a line edit that this World owns.
    QLineEdit *box()
    {
        owned.push_back(std::make_unique<QLineEdit>());
        return owned.back().get();
    }

    World()
    {
        // The copy gives the program folder the install's memory names (Sony-1, Sony-2, McKesson,
        // Inscribe …) that the tests expect.
        programDb = SettingsDatabasePath(programFolder.path());
        EXPECT_TRUE(QFile::copy(install.db, programDb));

        // For memory n (1 to 5), its 13 field names from MemoryTextFieldNames(n) are bound to row
        // n-1 of the mirror, in that order.
        for (int n = 1; n <= 5; ++n) {
            const QStringList fields = MemoryTextFieldNames(n);
            for (int r = 0; r < 13; ++r) {
                mirror.boxes[n - 1][r] = box();
                toolboxData.bind(mirror.boxes[n - 1][r], fields[r]);
            }
            // Each change of memory n's name box, including the one caused by a Refresh, runs the
            // caption rule for menu entry n. This is how names reach the menu.
            QObject::connect(mirror.txtMemoryName(n), &QLineEdit::textChanged,
                             [this, n](const QString &t) { ApplyCaptionRule(menu, n, t); });
        }
        toolboxData.bind(&txtUSBorSerial, "USBorSerial", true);
        toolboxData.bind(&txtSerialFootPedalComPort, "SerialPort", true);
        mainData.bind(&txtMemorySelected, "MemorySelection", true);

        // The order here is the order of mapping.texts() that the tests index: 0 to 5 are the
        // pressed and then released sequences, 6 is the assignment name, and 7 to 12 are the
        // descriptions. For example, texts()[6] is the name and texts()[9] is the right
        // description.
        QLineEdit **t[13] = {&mapping.txtLeftPhantomKeys, &mapping.txtCenterPhantomKeys,
                             &mapping.txtRightPhantomKeys, &mapping.txtLeftPhantomKeysReleased,
                             &mapping.txtCenterPhantomKeysReleased, &mapping.txtRightPhantomKeysReleased,
                             &mapping.txtAssignmentName, &mapping.txtLeftPhantomKeysFunction,
                             &mapping.txtCenterPhantomKeysFunction, &mapping.txtRightPhantomKeysFunction,
                             &mapping.txtLeftPhantomKeysFunctionReleased,
                             &mapping.txtCenterPhantomKeysFunctionReleased,
                             &mapping.txtRightPhantomKeysFunctionReleased};
        // The sequences and the name take 100 characters and the descriptions take 20.
        // OverlongStoredTexts relies on this: a stored 500 'a' reads back as 100, and a stored 300
        // 'd' reads back as 20.
        for (int i = 0; i < 13; ++i) {
            *t[i] = box();
            (*t[i])->setMaxLength(i < 7 ? 100 : 20);
        }
        // This order (left, center, right, each pressed then released) is what flags() reports.
        // EachFlagGoesToItsOwnBox checks that an asymmetric pattern round-trips.
        QCheckBox **c[6] = {&mapping.chkLeftPedalPressedRepeat, &mapping.chkLeftPedalReleasedRepeat,
                            &mapping.chkCenterPedalPressedRepeat, &mapping.chkCenterPedalReleasedRepeat,
                            &mapping.chkRightPedalPressedRepeat, &mapping.chkRightPedalReleasedRepeat};
        for (int i = 0; i < 6; ++i) {
            checks.push_back(std::make_unique<QCheckBox>());
            *c[i] = checks.back().get();
        }

        // Makes a QAction owned by this World and returns a raw pointer for the menu.
        auto action = [this](const QString &text) {
            actions.push_back(std::make_unique<QAction>(text));
            return actions.back().get();
        };
        // mnuSep0 is disabled; the MemoryMenu test still expects it to be visible.
        menu.mnuSep0 = action("|");
        menu.mnuSep0->setEnabled(false);
        // Per-memory separators start hidden. The caption rule shows separator n only while memory
        // n has a non-empty name.
        for (int n = 0; n < 5; ++n) {
            menu.mnuApp[n] = action("");
            menu.mnuSep[n] = action("|");
            menu.mnuSep[n]->setEnabled(false);
            menu.mnuSep[n]->setVisible(false);
        }

        ctx.txtMemorySelected = &txtMemorySelected;
        ctx.toolboxData = &toolboxData;
        ctx.programDir = programFolder.path();
        ctx.mirror = &mirror;
        ctx.mapping = &mapping;
        ctx.menu = &menu;
        ctx.labelNoFootPedalConnected = &labelNoFootPedalConnected;
        ctx.lblSequence = &lblSequence;
        ctx.framePedalAssignments = &framePedalAssignments;
        // Both lambdas read the World when they are called, so a test can flip the pedal flag or
        // replace pressSave after construction.
        ctx.usbPedalNotConnected = [this] { return usbPedalNotConnected; };
        // Acts as the Toolbox's save: it writes the mapping into the memory named by
        // txtMemorySelected through toolboxData. Only the saved flag is returned, so a refused
        // save reads as false.
        ctx.pressSave = [this] {
            ++saves;
            return SaveActiveApplicationMemory(txtMemorySelected.text(), toolboxData, mapping).saved;
        };
    }

    // The windows' loads: both data sources on the fixed install path.
    void load()
    {
        // Both sources start on the install database. The activations are expected to move
        // toolboxData to programDb, and mainData stays where it is.
        mainData.setDatabaseName(install.db);
        mainData.setRecordSource("GeneralSettings");
        EXPECT_TRUE(mainData.Refresh());
        toolboxData.setDatabaseName(install.db);
        toolboxData.setRecordSource("GeneralSettings");
        EXPECT_TRUE(toolboxData.Refresh());
    }
    // Both databases get the same change.
    void set(const QString &f, const std::optional<QString> &v)
    {
        // Writing to both keeps a result independent of which database a variant reads.
        // std::nullopt stores NULL; for example, a NULL Memory4Name gives an empty caption.
        Raw(install.db).set(f, v);
        Raw(programDb).set(f, v);
    }
    // The mapping's texts in mapping.texts() order.
    QStringList texts() const
    {
        QStringList out;
        for (QLineEdit *b : mapping.texts())
            out << b->text();
        return out;
    }
    // Checked state of each repeat box in mapping.flags() order.
    QList<bool> flags() const
    {
        QList<bool> out;
        for (QCheckBox *c : mapping.flags())
            out << c->isChecked();
        return out;
    }
    // Enabled state of the five memory entries. The active memory's entry is the disabled one.
    QList<bool> enabled() const
    {
        QList<bool> out;
        for (QAction *a : menu.mnuApp)
            out << a->isEnabled();
        return out;
    }
    // Visibility of the five per-memory separators.
    QList<bool> separators() const
    {
        QList<bool> out;
        for (QAction *a : menu.mnuSep)
            out << a->isVisible();
        return out;
    }
};

// Reads the 13 texts of memory n straight from db, with NULL read as empty, for comparison with
// World::texts().
QStringList storedTexts(const QString &db, int n)
{
    Raw raw(db);
    QStringList out;
    for (const QString &f : MemoryTextFieldNames(n))
        out << raw.get(f).value_or(QString());
    return out;
}

} // namespace

// The name is set only in programDb. Seeing it in the box, the menu and the label proves that the
// reload read the program folder. Only the active memory's menu entry ends up disabled.
TEST(Activation, MainWindowActivatesEachStoredMemory)
{
    for (int n = 1; n <= 5; ++n) {
        World w;
        w.set("MemorySelection", QString::number(n));
        Raw(w.programDb).set("Memory" + QString::number(n) + "Name", "From program folder");
        w.load();
        ActivateFromMainWindow(w.ctx);

        QList<bool> expectEnabled{true, true, true, true, true};
        expectEnabled[n - 1] = false;
        EXPECT_EQ(w.enabled(), expectEnabled) << n;
        // Reloaded from the program folder's database.
        EXPECT_EQ(w.toolboxData.databaseName(), w.programDb) << n;
        EXPECT_EQ(w.texts(), storedTexts(w.programDb, n)) << n;
        EXPECT_EQ(w.texts()[6], "From program folder");
        EXPECT_EQ(MenuCaption(w.menu.mnuApp[n - 1]), "From program folder");
        EXPECT_EQ(w.labelNoFootPedalConnected.text(), "From program folder") << n;
        EXPECT_TRUE(w.mapping.holdsMemory());
        EXPECT_EQ(w.lblSequence.text(), "{F10}") << "only the menu variant clears it";
    }
}

// Empty text, 0, 6 and " 1" (leading space, not trimmed) are all invalid selections. Nothing is
// copied, the menu and the label stay, and toolboxData stays on the install database.
TEST(Activation, MainWindowWithAnInvalidNumberChangesNothing)
{
    for (const char *sel : {"", "0", "6", " 1"}) {
        World w;
        w.set("MemorySelection", QString(sel));
        w.load();
        for (QLineEdit *b : w.mapping.texts())
            b->setText("untouched");
        w.mapping.chkLeftPedalPressedRepeat->setChecked(true);
        const QList<bool> enabledBefore = w.enabled();
        ActivateFromMainWindow(w.ctx);
        EXPECT_EQ(w.texts(), QStringList(13, "untouched")) << sel;
        EXPECT_TRUE(w.mapping.chkLeftPedalPressedRepeat->isChecked()) << sel;
        EXPECT_EQ(w.enabled(), enabledBefore) << sel;
        EXPECT_EQ(w.labelNoFootPedalConnected.text(), " USB Foot Pedal Is Not Connected") << sel;
        EXPECT_EQ(w.toolboxData.databaseName(), w.install.db) << sel << ": not reloaded";
    }
}

// Only the exact text "True" checks a box. Each box starts opposite to the expected state, so
// every case proves that the variant wrote it.
TEST(Activation, RepeatFlagsReadExactlyTrue)
{
    const struct { std::optional<QString> stored; bool checked; } cases[] = {
        {QString("True"), true}, {QString("False"), false}, {QString("true"), false},
        {QString("TRUE"), false}, {QString("True "), false}, {QString(" True"), false},
        {QString(""), false}, {std::nullopt, false}, {QString("1"), false},
    };
    for (const auto &c : cases) {
        World w;
        w.set("MemorySelection", "2");
        for (const QString &f : MemoryFlagFieldNames(2))
            w.set(f, c.stored);
        w.load();
        for (QCheckBox *b : w.mapping.flags())
            b->setChecked(!c.checked);
        ActivateFromMainWindow(w.ctx);
        EXPECT_EQ(w.flags(), QList<bool>(6, c.checked)) << (c.stored ? c.stored->toStdString() : "NULL");
    }
}

// The pattern is asymmetric, so two swapped boxes would show up as a mismatch.
TEST(Activation, EachFlagGoesToItsOwnBox)
{
    World w;
    w.set("MemorySelection", "4");
    const QStringList f = MemoryFlagFieldNames(4);
    const QList<bool> pattern{true, false, false, true, true, false};
    for (int i = 0; i < 6; ++i)
        w.set(f[i], pattern[i] ? "True" : "False");
    w.load();
    ActivateFromMainWindow(w.ctx);
    EXPECT_EQ(w.flags(), pattern);
}

TEST(Activation, MissingFieldAndFailedReloadAreSkipped)
{
    World w;
    w.set("MemorySelection", "1");
    w.load();
    // The program folder's table lacks a flag: that box reads unchecked, the rest loads.
    ASSERT_TRUE(Raw(w.programDb).exec("ALTER TABLE GeneralSettings DROP COLUMN LeftPedalPressedRepeat1"));
    ActivateFromMainWindow(w.ctx);
    // Memory 1 stores LeftPedalPressedRepeat1 as True; with that column dropped it reads
    // unchecked, and only RightPedalPressedRepeat1 stays checked.
    EXPECT_EQ(w.flags(), QList<bool>({false, false, false, false, true, false}));
    EXPECT_EQ(w.texts()[0], "{CTRL}{RIGHT}");

    // A database that cannot be reloaded: the copy takes the mirror as last loaded,
    // the flags read as not set, the menu and label still follow.
    ASSERT_TRUE(memtest::writeAll(w.programDb, QByteArray(2048, '\x7f')));
    // The 2048 bytes of 0x7f are not a database, so Refresh fails. Clearing the texts and ticking
    // a box first shows that the copy came from the mirror as last loaded from install.db and that
    // the flags were reset.
    for (QLineEdit *b : w.mapping.texts())
        b->clear();
    w.mapping.chkRightPedalPressedRepeat->setChecked(true);
    ActivateFromMainWindow(w.ctx);
    EXPECT_EQ(w.texts(), storedTexts(w.install.db, 1));
    EXPECT_EQ(w.flags(), QList<bool>(6, false));
    EXPECT_FALSE(w.menu.mnuApp[0]->isEnabled());
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "Sony-1");
}

// Flags that could not be read are no memory's flags: a save would store
// "False" over a stored "True".
TEST(Activation, RepeatFlagsThatCouldNotBeReadAreNeverSaved)
{
    World w;
    w.load();
    ActivateFromMainWindow(w.ctx);
    ASSERT_TRUE(w.mapping.holdsMemory());
    const auto before = Raw(w.programDb).row();
    ASSERT_EQ(before.at("LeftPedalPressedRepeat1"), QString("True"));
    {
        // A second connection holds an exclusive transaction, so the reload cannot read programDb
        // and fails.
        Raw other(w.programDb);
        ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
        ActivateFromMainWindow(w.ctx); // the reload waits, then fails
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    EXPECT_EQ(w.flags(), QList<bool>(6, false));
    EXPECT_EQ(w.mapping.holds(), ActiveMapping::Holds::Nothing);
    // A copy that holds Nothing and has no edits saves as success without writing.
    EXPECT_TRUE(w.ctx.pressSave()) << "nothing typed: nothing to save, nothing to ask";
    EXPECT_EQ(Raw(w.programDb).row(), before);
    w.mapping.chkRightPedalPressedRepeat->setChecked(true);
    EXPECT_FALSE(w.ctx.pressSave()) << "a tick over unread flags is not saved";
    EXPECT_EQ(Raw(w.programDb).row(), before);

    // Read again, they make a memory of the copy once more.
    ActivateFromMainWindow(w.ctx);
    // After the rollback, the reload reads the flags again and the copy holds memory 1, so saving
    // it unchanged leaves the row as it was.
    EXPECT_TRUE(w.mapping.holdsMemory());
    EXPECT_TRUE(w.ctx.pressSave());
    EXPECT_EQ(Raw(w.programDb).row(), before);
}

// The stored texts are longer than the limits set in the World constructor.
TEST(Activation, OverlongStoredTextsAreClippedByTheBoxes)
{
    World w;
    w.set("MemorySelection", "3");
    w.set("LeftPedalMemory3", QString(500, 'a'));
    w.set("LeftPedalFunction3", QString(300, 'd'));
    w.load();
    ActivateFromMainWindow(w.ctx);
    EXPECT_EQ(w.texts()[0], QString(100, 'a'));
    EXPECT_EQ(w.texts()[7], QString(20, 'd'));
}

// Names that are NULL or empty give an empty caption and a hidden separator.
TEST(MemoryMenu, CaptionsAndSeparatorsFollowTheNames)
{
    World w;
    w.set("Memory1Name", "Court");
    w.set("Memory2Name", "");
    w.set("Memory3Name", "R&D <b>x</b>");
    w.set("Memory4Name", std::nullopt);
    w.set("Memory5Name", "");
    w.load();
    const QStringList captions = [&] {
        QStringList out;
        for (QAction *a : w.menu.mnuApp)
            out << MenuCaption(a);
        return out;
    }();
    EXPECT_EQ(captions, QStringList({"Court", "", "R&D <b>x</b>", "", ""}));
    EXPECT_EQ(w.separators(), QList<bool>({true, false, true, false, false}));
    // MenuCaption gives back the name, while the action text doubles the ampersand.
    EXPECT_EQ(w.menu.mnuApp[2]->text(), "R&&D <b>x</b>") << "shown literally, no mnemonic";
    EXPECT_EQ(w.enabled(), QList<bool>(5, true)) << "all enabled until the first activation";
    EXPECT_TRUE(w.menu.mnuSep0->isVisible());

    // Renaming memory 3 and emptying memory 1 reach the menu at the next reload step.
    w.txtMemorySelected.setText("3"); // as a Toolbox choice leaves it
    // These changes reach the menu only when the next activation reloads.
    w.set("Memory3Name", "Renamed");
    w.set("Memory1Name", "");
    ActivateFromMainWindow(w.ctx);
    EXPECT_EQ(MenuCaption(w.menu.mnuApp[2]), "Renamed");
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "Renamed");
    EXPECT_EQ(MenuCaption(w.menu.mnuApp[0]), "");
    EXPECT_EQ(w.separators(), QList<bool>({false, false, true, false, false}));

    // Numbers outside 1 to 5 are ignored by the caption rule, so the separators stay as they were.
    ApplyCaptionRule(w.menu, 0, "ignored");
    ApplyCaptionRule(w.menu, 6, "ignored");
    EXPECT_EQ(w.separators(), QList<bool>({false, false, true, false, false}));
}

// An empty name gives an empty label, not the default text.
TEST(MemoryMenu, EmptyNameOfTheActiveMemoryEmptiesTheLabel)
{
    World w;
    w.set("MemorySelection", "2");
    w.set("Memory2Name", "");
    w.load();
    ActivateFromMainWindow(w.ctx);
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "");
}

// The menu variant copies only the six sequences and the six flags of memory 2. It keeps memory
// 1's name and descriptions, clears lblSequence, and writes "2" into txtMemorySelected, which
// mainData stores in install.db.
TEST(MenuVariant, SwitchLoadsSequencesAndFlagsOnly)
{
    World w;
    w.load();
    ActivateFromMainWindow(w.ctx); // memory 1
    const QStringList memory1 = w.texts();
    w.lblSequence.setText("{F10}");
    ActivateFromMenu(w.ctx, 2);

    EXPECT_EQ(w.lblSequence.text(), "");
    EXPECT_EQ(w.txtMemorySelected.text(), "2");
    EXPECT_EQ(Raw(w.install.db).get("MemorySelection"), QString("2")) << "written back through frmMain's box";
    const QStringList memory2 = storedTexts(w.programDb, 2);
    EXPECT_EQ(w.texts().mid(0, 6), memory2.mid(0, 6));
    EXPECT_EQ(w.texts().mid(6), memory1.mid(6)) << "name and descriptions stay";
    EXPECT_EQ(w.flags(), QList<bool>({true, false, false, false, true, false})); // Sony-2's flags
    EXPECT_EQ(w.enabled(), QList<bool>({true, false, true, true, true}));
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "Sony-2");
}

// The number is set in both cases. Only a connected pedal lets the label take memory 3's name.
TEST(MenuVariant, LabelFollowsOnlyWhileThePedalIsConnected)
{
    const struct { bool notConnected; const char *label; } cases[] = {
        {false, "McKesson"}, {true, "USB Foot Pedal Is Not Connected"},
    };
    for (const auto &c : cases) {
        World w;
        w.load();
        w.labelNoFootPedalConnected.setText("USB Foot Pedal Is Not Connected");
        w.usbPedalNotConnected = c.notConnected;
        ActivateFromMenu(w.ctx, 3);
        EXPECT_EQ(w.labelNoFootPedalConnected.text(), c.label);
        EXPECT_EQ(w.txtMemorySelected.text(), "3");
    }
}

// Only programDb changes. The label takes the caption the menu showed before the reload
// ("Inscribe"), while the menu shows the reloaded name.
TEST(MenuVariant, LabelTakesTheCaptionFromBeforeTheReload)
{
    World w;
    w.load();
    Raw(w.programDb).set("Memory4Name", "Changed meanwhile");
    ActivateFromMenu(w.ctx, 4);
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "Inscribe");
    EXPECT_EQ(MenuCaption(w.menu.mnuApp[3]), "Changed meanwhile");
}

// Memory 2 has no name, and 0 and 6 are out of range. Each only clears lblSequence; the number,
// the install selection, the copy, the menu and the label stay.
TEST(MenuVariant, AnUnnamedEntryOnlyClearsTheLastSequence)
{
    World w;
    w.set("Memory2Name", "");
    w.set("MemorySelection", "1");
    w.load();
    ActivateFromMainWindow(w.ctx);
    const QStringList texts = w.texts();
    const QList<bool> flags = w.flags(), enabled = w.enabled();
    const QString label = w.labelNoFootPedalConnected.text();
    for (int n : {2, 0, 6}) {
        w.lblSequence.setText("{F10}");
        ActivateFromMenu(w.ctx, n);
        EXPECT_EQ(w.lblSequence.text(), "") << n;
        EXPECT_EQ(w.txtMemorySelected.text(), "1") << n;
        EXPECT_EQ(Raw(w.install.db).get("MemorySelection"), QString("1")) << n;
        EXPECT_EQ(w.texts(), texts) << n;
        EXPECT_EQ(w.flags(), flags) << n;
        EXPECT_EQ(w.enabled(), enabled) << n;
        EXPECT_EQ(w.labelNoFootPedalConnected.text(), label) << n;
    }
}

// The Toolbox variant first saves the edited memory 2 under the old number (one pressSave). It
// then sets the frame title and the number and loads all 13 texts and 6 flags of memory 5. The
// menu and the label are left alone.
TEST(ToolboxVariant, SavesTheOldMemoryThenLoadsTheChosenOne)
{
    World w;
    w.set("MemorySelection", "2");
    w.load();
    ActivateFromMainWindow(w.ctx);
    w.mapping.txtLeftPhantomKeys->setText("{F5}");
    w.mapping.txtAssignmentName->setText("Edited two");
    w.mapping.chkCenterPedalReleasedRepeat->setChecked(true);
    const QList<bool> enabledBefore = w.enabled();
    const QString labelBefore = w.labelNoFootPedalConnected.text();

    ActivateFromToolbox(w.ctx, 5);
    EXPECT_EQ(w.saves, 1);
    Raw program(w.programDb);
    EXPECT_EQ(program.get("LeftPedalMemory2"), QString("{F5}"));
    EXPECT_EQ(program.get("Memory2Name"), QString("Edited two"));
    EXPECT_EQ(program.get("CenterPedalReleasedRepeat2"), QString("True"));
    EXPECT_EQ(w.framePedalAssignments.title(), "Application 5");
    EXPECT_EQ(w.txtMemorySelected.text(), "5");
    EXPECT_EQ(Raw(w.install.db).get("MemorySelection"), QString("5"));
    EXPECT_EQ(w.texts(), storedTexts(w.programDb, 5));
    EXPECT_EQ(w.flags(), QList<bool>({true, false, false, false, true, false}));
    EXPECT_EQ(w.enabled(), enabledBefore) << "menu untouched";
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), labelBefore) << "label untouched";
    // The saved name reached the menu through the reload.
    EXPECT_EQ(MenuCaption(w.menu.mnuApp[1]), "Edited two");
}

// Saving before the switch and then reloading the same memory gives back the edits, now stored.
TEST(ToolboxVariant, ChoosingTheActiveMemorySavesAndLoadsItBack)
{
    World w;
    w.set("MemorySelection", "3");
    w.load();
    ActivateFromMainWindow(w.ctx);
    w.mapping.txtRightPhantomKeysFunction->setText("BACK");
    w.mapping.chkLeftPedalPressedRepeat->setChecked(true);
    ActivateFromToolbox(w.ctx, 3);
    EXPECT_EQ(w.texts()[9], "BACK");
    EXPECT_TRUE(w.mapping.chkLeftPedalPressedRepeat->isChecked());
    EXPECT_EQ(Raw(w.programDb).get("RightPedalFunction3"), QString("BACK"));
}

// The edit saved by pressSave is kept; the later unsaved edit is lost, because the main window
// activation reloads from programDb.
TEST(ToolboxVariant, EditedSequenceIsLoadedAtTheNextMainWindowActivation)
{
    World w;
    w.set("MemorySelection", "3");
    w.load();
    ActivateFromMainWindow(w.ctx);
    w.mapping.txtCenterPhantomKeys->setText("{CTRL}9");
    w.ctx.pressSave(); // the Toolbox's close
    w.mapping.txtCenterPhantomKeys->setText("lost edit");
    ActivateFromMainWindow(w.ctx);
    EXPECT_EQ(w.mapping.txtCenterPhantomKeys->text(), "{CTRL}9");
}

// Selection 9 is invalid, so the main window activation copies nothing and the copy holds Nothing.
// toolboxData stays on install.db, so the saves below write there.
TEST(HoldsMemory, WhatIsTypedIntoACopyThatHoldsNothingReadIsNeverSavedOverAMemory)
{
    World w;
    w.set("MemorySelection", "9");
    w.load();
    ActivateFromMainWindow(w.ctx); // loads nothing
    ASSERT_FALSE(w.mapping.holdsMemory());
    const auto before = Raw(w.install.db).row();
    // Closing the Toolbox untouched: nothing to save, and nothing to ask.
    EXPECT_TRUE(w.ctx.pressSave());
    EXPECT_EQ(Raw(w.install.db).row(), before);

    // Typing makes no memory of an empty copy: memory 1's other 17 fields
    // would be overwritten with what nobody saw.
    w.mapping.txtAssignmentName->setText("Typed");
    w.mapping.txtCenterPhantomKeys->setText("{F8}");
    // A copy holding Nothing that has edits refuses to save and leaves the row untouched.
    EXPECT_FALSE(w.ctx.pressSave());
    EXPECT_EQ(Raw(w.install.db).row(), before);

    // Memory 1 loaded whole: a save changes only what the user changed.
    LoadWholeMemory(w.ctx, 1);
    // Now a save changes only the field that was edited, CenterPedalFunction1.
    EXPECT_TRUE(w.mapping.holdsMemory());
    w.mapping.txtCenterPhantomKeysFunction->setText("PLAY!");
    EXPECT_TRUE(w.ctx.pressSave());
    auto expected = before;
    expected["CenterPedalFunction1"] = "PLAY!";
    EXPECT_EQ(Raw(w.install.db).row(), expected);

    // Picking a memory in the Toolbox loads it; from then on saves go to it.
    ActivateFromToolbox(w.ctx, 2);
    // The Toolbox switch reloaded from programDb, so later saves go to memory 2 there.
    EXPECT_TRUE(w.mapping.holdsMemory());
    EXPECT_EQ(w.txtMemorySelected.text(), "2");
    w.mapping.txtLeftPhantomKeys->setText("{F6}");
    w.ctx.pressSave();
    EXPECT_EQ(Raw(w.programDb).get("LeftPedalMemory2"), QString("{F6}"));
}

// Expected holds state per variant: the main window and the Toolbox copy whole memories, and the
// menu leaves a Mixture.
TEST(HoldsMemory, EveryCopyingVariantSetsIt)
{
    const std::vector<std::tuple<const char *, std::function<void(World &)>, ActiveMapping::Holds>> cases = {
        {"main window", [](World &w) { ActivateFromMainWindow(w.ctx); }, ActiveMapping::Holds::Memory},
        {"menu", [](World &w) { ActivateFromMenu(w.ctx, 2); }, ActiveMapping::Holds::Mixture},
        {"toolbox", [](World &w) {
             w.ctx.pressSave = [] { return true; }; // the user lets the empty copy go
             ActivateFromToolbox(w.ctx, 4);
         }, ActiveMapping::Holds::Memory},
    };
    for (const auto &[what, run, holds] : cases) {
        World w;
        w.load();
        ASSERT_EQ(w.mapping.holds(), ActiveMapping::Holds::Nothing);
        run(w);
        EXPECT_EQ(w.mapping.holds(), holds) << what;
    }
}

// A false pressSave makes ActivateFromToolbox return false and leaves the number, the copy, the
// frame title and the install selection as they were.
TEST(ToolboxVariant, ASaveThatStopsTheSwitchChangesNothingElse)
{
    World w;
    w.set("MemorySelection", "2");
    w.load();
    ActivateFromMainWindow(w.ctx);
    w.mapping.txtLeftPhantomKeys->setText("kept");
    const QString caption = w.framePedalAssignments.title();
    w.ctx.pressSave = [] { return false; }; // the save failed and the user keeps the edits
    EXPECT_FALSE(ActivateFromToolbox(w.ctx, 5));
    EXPECT_EQ(w.txtMemorySelected.text(), "2");
    EXPECT_EQ(w.mapping.txtLeftPhantomKeys->text(), "kept");
    EXPECT_EQ(w.framePedalAssignments.title(), caption);
    EXPECT_EQ(Raw(w.install.db).get("MemorySelection"), QString("2"));
}

// A context with every member null, and one missing its menu, mirror, label and save, must not
// crash. The partial one still switches to 4 and loads memory 4's flags.
TEST(Activation, NullControlsAreSkippedWithoutACrash)
{
    World w;
    w.load();
    ActivationContext bare;
    ActivateFromMainWindow(bare);
    ActivateFromMenu(bare, 1);
    ActivateFromToolbox(bare, 1);
    ActivationContext partial = w.ctx;
    partial.menu = nullptr;
    partial.mirror = nullptr;
    partial.labelNoFootPedalConnected = nullptr;
    partial.pressSave = nullptr;
    ActivateFromToolbox(partial, 4);
    EXPECT_EQ(w.txtMemorySelected.text(), "4");
    EXPECT_EQ(w.flags(), QList<bool>({false, false, false, false, false, false})); // Inscribe
}

// After a menu switch the working copy holds one memory's sequences with the
// name and descriptions of another: no save writes that, until a variant that
// copies all 13 texts has run.
TEST(Mixture, IsNeverSavedUntilAWholeMemoryIsLoaded)
{
    // Each of these variants copies all 13 texts, which ends the Mixture left by the menu switch.
    const std::vector<std::pair<const char *, std::function<void(World &)>>> wholeLoads = {
        {"main window", [](World &w) { ActivateFromMainWindow(w.ctx); }},
        // The refused save stops the switch unless the user lets the mixture go.
        {"toolbox", [](World &w) {
             w.ctx.pressSave = [] { return true; };
             ActivateFromToolbox(w.ctx, 2);
         }},
    };
    for (const auto &[what, load] : wholeLoads) {
        World w;
        w.load();
        ActivateFromMainWindow(w.ctx);
        ActivateFromMenu(w.ctx, 2);
        ASSERT_TRUE(w.mapping.holdsMixture());
        const auto before = Raw(w.programDb).row();
        // Refused, and said so: a save that reported success here would let the
        // Toolbox's close drop the user's edits without a word.
        const SaveOutcome refused = SaveActiveApplicationMemory(w.txtMemorySelected.text(), w.toolboxData, w.mapping);
        // The refusal names memory 2, taken from txtMemorySelected, and gives the reason text
        // shown below.
        EXPECT_EQ(refused.memory, 2) << what;
        EXPECT_FALSE(refused.saved) << what;
        EXPECT_EQ(refused.why, "The Toolbox holds the hot-key sequences of one application with the name and the "
                               "descriptions of another, and Korvalinth does not save such a mixture.")
            << what;
        EXPECT_EQ(Raw(w.programDb).row(), before) << what;

        // After a whole load, a save to memory 2 writes the edit and keeps its stored name,
        // Sony-2.
        load(w);
        EXPECT_FALSE(w.mapping.holdsMixture()) << what;
        EXPECT_EQ(w.texts(), storedTexts(w.programDb, 2)) << what;
        w.mapping.txtLeftPhantomKeys->setText("{F8}");
        const SaveOutcome saved = SaveActiveApplicationMemory(w.txtMemorySelected.text(), w.toolboxData, w.mapping);
        EXPECT_EQ(saved.memory, 2) << what;
        EXPECT_TRUE(saved.saved) << what;
        EXPECT_EQ(Raw(w.programDb).get("LeftPedalMemory2"), QString("{F8}")) << what;
        EXPECT_EQ(Raw(w.programDb).get("Memory2Name"), QString("Sony-2")) << what;
    }
}

// While the Toolbox is shown, the main window's variants leave the loading to
// the Toolbox's own choice and keep only their menu and label steps.
TEST(Mixture, WhileTheToolboxIsShownTheMainWindowsVariantsChooseThroughIt)
{
    // With chooseInToolbox set, the menu and main window variants hand the choice to it instead of
    // copying. The menu and the label follow whatever number txtMemorySelected holds afterwards.
    World w;
    w.load();
    ActivateFromMainWindow(w.ctx);
    std::vector<int> chosen;
    bool userStays = true; // an unsaved edit the user chose to keep refuses the switch
    w.ctx.chooseInToolbox = [&](int n) {
        chosen.push_back(n);
        if (!userStays)
            w.txtMemorySelected.setText(QString::number(n)); // as the Toolbox's own choice does
        return true;
    };
    const QStringList texts = w.texts();
    ActivateFromMenu(w.ctx, 3);
    EXPECT_EQ(chosen, std::vector<int>{3});
    EXPECT_EQ(w.texts(), texts) << "no partial copy";
    EXPECT_FALSE(w.mapping.holdsMixture());
    EXPECT_EQ(w.txtMemorySelected.text(), "1") << "only the Toolbox's choice sets the number";
    EXPECT_EQ(w.enabled(), QList<bool>({false, true, true, true, true})) << "the menu follows the active memory";
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "Sony-1");

    userStays = false;
    ActivateFromMenu(w.ctx, 3);
    EXPECT_EQ(chosen, (std::vector<int>{3, 3}));
    EXPECT_EQ(w.enabled(), QList<bool>({true, true, false, true, true}));
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "McKesson");
    // Resetting the number to 1 makes the next main window activation choose memory 1.
    w.txtMemorySelected.setText("1");

    ActivateFromMainWindow(w.ctx);
    EXPECT_EQ(chosen, (std::vector<int>{3, 3, 1}));
    EXPECT_EQ(w.enabled(), QList<bool>({false, true, true, true, true}));
    EXPECT_EQ(w.labelNoFootPedalConnected.text(), "Sony-1");
    // The variants never saved by themselves here; any save is left to the Toolbox's own choice.
    EXPECT_EQ(w.saves, 0);
}
