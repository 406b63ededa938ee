// Presses that an open box holds back from the mouse and the keyboard, made
// instead as a screen reader or voice control makes them: through the
// controls' accessible actions, which no box holds back.
#include "ProgramFixture.h"

#include "toolbox/OnScreenKeyboard.h"
#include "toolbox/PresetsPage.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using controller::Program;
using controller::frmMain;
using platform::ScriptedMessageBoxes;

namespace {

const QString kFootPedal = QStringLiteral("Korvalinth - Foot Pedal");

// The press of a button as an assistive tool makes it: its accessible action
// (toggle for an option button), which clicks once the button comes up again.
void pressAccessibly(QAbstractButton *button)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(iface && iface->actionInterface());
    QAccessibleActionInterface *actions = iface->actionInterface();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    actions->doAction(actions->actionNames().contains(toggle) ? toggle : QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([button] { return !button->isDown(); }, 5000)) << "the press never came up";
}

// The press of an entry of a menu bar or of a menu, as an assistive tool makes it.
void pressAccessibly(QWidget *owner, QAction *entry)
{
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(owner);
    ASSERT_TRUE(menu);
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface *item = menu->child(i);
        if (item && item->object() == entry && item->actionInterface()) {
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QApplication::processEvents();
            return;
        }
    }
    FAIL() << "no accessible item for " << entry->objectName().toStdString();
}

bool aboutShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("frmAbout") && w->isVisible())
            return true;
    return false;
}

// Opens the Toolbox and clears memory 1, which is stored at once; the mirror
// still shows it as it was until the next reload. Returns the row as stored.
std::map<QString, QString> openToolboxAndClearMemory1(ProgramTest &test, Program &p)
{
    p.Main().cmdToolbox_Click();
    test.messages.answers = {platform::vbYes};
    p.Configuration().presets->cmdClearApplicationData_Click();
    std::map<QString, QString> cleared = test.wholeStoredRow();
    EXPECT_EQ(cleared.at(QStringLiteral("LeftPedalMemory1")), QString());
    EXPECT_NE(cleared.at(QStringLiteral("LeftPedalMemory2")), QString());
    return cleared;
}

} // namespace

TEST_F(ProgramTest, PressesDuringTheActivationsBoxTakeNothingAndTheToolboxOpensOnWhatItReloaded)
{
    // No USB pedal answers: each activation shows its box. A memory cleared in
    // the Toolbox is stored, and the close's activation reloads it only after
    // that box: a Toolbox opened under the box would hold the memory as it was.
    Program &p = startAndHandOver();
    frmMain &main = p.Main();
    frmConfiguration &t = p.Configuration();
    const std::map<QString, QString> cleared = openToolboxAndClearMemory1(*this, p);

    const std::size_t boxesBefore = messages.asked.size();
    int pressed = 0;
    messages.whileOpen = [&](const ScriptedMessageBoxes::Asked &box) {
        if (box.title != kFootPedal || pressed++ > 0)
            return;
        pressAccessibly(main.cmdToolbox);
        pressAccessibly(main.menuBar(), main.memoryMenu.mnuApp[1]);
        for (QAction *entry : {main.mnuAbout, main.mnuCheckForUpdates, main.mnuExit})
            pressAccessibly(main.mnuFile, entry);
    };
    t.mnuClose_Click();
    messages.whileOpen = nullptr;

    EXPECT_EQ(pressed, 1) << "the close's activation showed its box";
    EXPECT_FALSE(t.isVisible());
    EXPECT_FALSE(aboutShown());
    EXPECT_EQ(messages.asked.size(), boxesBefore + 1) << "no exit or update question under the box";
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_EQ(main.txtMemorySelected->text(), QStringLiteral("1"));
    EXPECT_TRUE(SameRow(wholeStoredRow(), cleared));

    // Once the box is answered, the Toolbox opens on the memory as stored.
    main.cmdToolbox_Click();
    EXPECT_TRUE(t.isVisible());
    EXPECT_EQ(t.mapping.txtLeftPhantomKeys->text(), QString());
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QString());
    t.mnuClose_Click();
    EXPECT_TRUE(SameRow(wholeStoredRow(), cleared));
}

TEST_F(ProgramTest, PressesInTheToolboxUnderItsOwnQuestionTakeNothing)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    p.Main().cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    const std::map<QString, QString> before = wholeStoredRow();

    // Each press is made while CLEAR ALL DATA's question is open, then No.
    const std::vector<std::pair<const char *, std::function<void()>>> presses = {
        {"selector 3", [&] { pressAccessibly(t.optApp[2]); }},
        {"picker 3", [&] { pressAccessibly(t.presets->optionAppToSetTo[2]); }},
        {"a preset's SET", [&] { pressAccessibly(t.presets->cmdSetApplication[3]); }},
        {"CLEAR ALL DATA again", [&] { pressAccessibly(t.keyboard->cmdClearApplicationData); }},
        {"the serial pedal", [&] { pressAccessibly(t.optSerial); }},
        {"the hidden save into memory 3", [&] { pressAccessibly(t.cmdSaveMemory[2]); }},
        {"the menu's Close", [&] { pressAccessibly(t.menu, t.mnuClose); }},
    };
    for (const auto &[name, press] : presses) {
        SCOPED_TRACE(name);
        const std::size_t boxesBefore = messages.asked.size();
        messages.answers = {platform::vbNo};
        messages.whileOpen = [&, press = press](const ScriptedMessageBoxes::Asked &) { press(); };
        t.presets->cmdClearApplicationData_Click();
        messages.whileOpen = nullptr;

        EXPECT_EQ(messages.asked.size(), boxesBefore + 1) << "only the question itself";
        EXPECT_TRUE(t.isVisible());
        EXPECT_TRUE(t.optApp[0]->isChecked());
        for (int i = 1; i < 5; ++i)
            EXPECT_FALSE(t.optApp[i]->isChecked()) << "selector " << i + 1;
        EXPECT_TRUE(t.presets->optionAppToSetTo[0]->isChecked());
        EXPECT_FALSE(t.presets->optionAppToSetTo[2]->isChecked());
        EXPECT_TRUE(t.optUSB->isChecked());
        EXPECT_FALSE(t.optSerial->isChecked());
        EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 1"));
        EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("Sony-1"));
        EXPECT_TRUE(SameRow(wholeStoredRow(), before));
    }

    // Without a box the same presses are taken again.
    pressAccessibly(t.optApp[2]);
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 3"));
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("3"));
}

TEST_F(ProgramTest, AClickDuringTheActivationsSendDoesNotOpenTheToolboxBeforeTheReload)
{
    // The close's activation first acts on what the pedal still holds: here
    // the left pedal's release, whose pause processes window events. A click on
    // the Toolbox button then must wait for nothing less than the reload.
    pedalAt(255);
    Program &p = startAndHandOver();
    frmMain &main = p.Main();
    frmConfiguration &t = p.Configuration();
    std::map<QString, QString> saved = openToolboxAndClearMemory1(*this, p);
    t.mapping.txtLeftPhantomKeysReleased->setText(QStringLiteral("{PAUSE}x"));
    saved[QStringLiteral("ReleaseLeftPedalMemory1")] = QStringLiteral("{PAUSE}x"); // what the close saves
    clock.advance(1.0);
    usb.queueRead({0, 1});
    main.engine.TmrHIDRead_Timer(); // left held while the Toolbox is open

    usb.queueRead({0, 0}); // let go: read at the hand-back's reopening
    bool clicked = false;
    QTimer::singleShot(0, &main, [&] {
        clicked = true;
        main.cmdToolbox->click();
    });
    t.mnuClose_Click();
    EXPECT_TRUE(clicked) << "the release's pause processed the click";
    EXPECT_TRUE(!keys.events().empty() && keys.events().back().vk == 'X') << "the release went out";
    EXPECT_FALSE(t.isVisible());
    EXPECT_TRUE(SameRow(wholeStoredRow(), saved));
    EXPECT_EQ(t.mapping.txtLeftPhantomKeys->text(), QString()) << "the working copy holds the reload";
}
