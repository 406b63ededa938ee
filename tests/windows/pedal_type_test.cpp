// Changing the pedal type in the Toolbox while a pedal is held: what the hold
// left on the main window is given back, and no repeat outlives it.
#include "ProgramFixture.h"

#include "engine/PedalEngine.h"
#include "memories/Memories.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QRadioButton>

using controller::Program;

namespace {

constexpr std::uint8_t VK_F11 = 122;

// Toolbox button, File and the memory entries with their separators usable.
::testing::AssertionResult windowFree(controller::frmMain &m)
{
    if (!m.cmdToolbox->isEnabled())
        return ::testing::AssertionFailure() << "Toolbox button disabled";
    if (!m.mnuFile->menuAction()->isEnabled())
        return ::testing::AssertionFailure() << "File disabled";
    for (int i = 0; i < 5; ++i) {
        if (!m.memoryMenu.mnuApp[i]->isVisible())
            return ::testing::AssertionFailure() << "entry " << i + 1 << " hidden";
        const bool named = !memories::MenuCaption(m.memoryMenu.mnuApp[i]).isEmpty();
        if (m.memoryMenu.mnuSep[i]->isVisible() != named)
            return ::testing::AssertionFailure() << "separator " << i + 1 << " does not follow its caption";
    }
    return ::testing::AssertionSuccess();
}

bool marksHidden(controller::frmMain &m)
{
    return m.ShapeLeftPedal->isHidden() && m.ShapeCenterPedal->isHidden() && m.ShapeRightPedal->isHidden();
}

// Left's hold ended once: its released {F11} alone, no key down, no repeat,
// the pedal up and the window given back.
::testing::AssertionResult leftLetGoOnce(const platform::RecordingKeyInjection &keys, Program &p,
                                         controller::frmMain &m)
{
    if (keys.events().size() != 2u || keys.events()[0].vk != VK_F11)
        return ::testing::AssertionFailure() << keys.events().size() << " key events, not {F11} alone";
    if (!keys.keysDown().empty())
        return ::testing::AssertionFailure() << "a key is still down";
    if (p.g.PreviousPedal != controller::NoPedal)
        return ::testing::AssertionFailure() << "the pedal is still held";
    if (m.engine.tmrRepeat.isActive())
        return ::testing::AssertionFailure() << "the repeat still runs";
    return windowFree(m);
}

} // namespace

TEST_F(ProgramTest, ChoosingTheSerialPedalWhileAUsbPedalIsHeldGivesTheWindowBack)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    m.showNormal();
    m.cmdToolbox_Click();
    // Memory 1 is "Sony-1": left pressed {CTRL}{RIGHT} repeats, left released {F11}.
    clock.advance(1.0);
    usb.queueRead({0, 1});
    m.engine.TmrHIDRead_Timer();
    ASSERT_FALSE(m.cmdToolbox->isEnabled());
    ASSERT_TRUE(m.engine.tmrRepeat.isActive());

    p.Configuration().optSerial->setChecked(true);
    EXPECT_TRUE(windowFree(m));
    EXPECT_TRUE(marksHidden(m));
    EXPECT_FALSE(m.engine.tmrRepeat.isActive());
    EXPECT_FALSE(m.engine.TmrHIDRead.isActive());
    EXPECT_EQ(p.g.PreviousPedal, controller::LeftPedal) << "the pedal carries over to the serial poll";

    p.Configuration().close();
    ASSERT_TRUE(m.isVisible());
    EXPECT_TRUE(windowFree(m));
    // The serial poll's first reading has all lines low: left's release goes out.
    keys.clear();
    m.engine.tmrSerialFootPedal_Timer();
    EXPECT_TRUE(leftLetGoOnce(keys, p, m));
}

TEST_F(ProgramTest, ChoosingTheUsbPedalWhileASerialPedalIsHeldStopsItsRepeat)
{
    setStored(QStringLiteral("USBorSerial"), QStringLiteral("S"));
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    serial.setLines(true, false, false);
    m.engine.tmrSerialFootPedal_Timer();
    ASSERT_FALSE(m.ShapeLeftPedal->isHidden());
    ASSERT_TRUE(m.engine.tmrRepeat.isActive());

    m.showNormal();
    m.cmdToolbox_Click();
    p.Configuration().optUSB->setChecked(true);
    EXPECT_FALSE(m.engine.tmrSerialFootPedal.isActive());
    EXPECT_FALSE(m.engine.tmrRepeat.isActive()) << "no poll is left to see the pedal come up";
    EXPECT_TRUE(marksHidden(m));
    EXPECT_TRUE(windowFree(m));
    EXPECT_TRUE(keys.keysDown().empty());
}

// Left held with its repeat while the Toolbox or the About window is open;
// the pedal then goes away, and the window hands back. The library hands the
// gone pedal's all-up to the old handle only, which the hand-back's opening
// replaces: the all-up is read from that handle first, and the hold ends once.
class PedalGoneWhileHeldBehind : public ProgramTest {
protected:
    void handBack(bool toolbox)
    {
        pedalAt(255);
        Program &p = startAndHandOver();
        controller::frmMain &m = p.Main();
        m.showNormal();
        if (toolbox)
            m.cmdToolbox_Click();
        else
            m.mnuAbout_Click();
        clock.advance(1.0);
        usb.queueRead({0, 1});
        m.engine.TmrHIDRead_Timer();
        ASSERT_TRUE(m.engine.tmrRepeat.isActive());

        usb.queueRead({0, 0});         // all it still holds: every pedal up
        usb.answerDevice(255, 0, 0);   // and no pedal answers any more
        keys.clear();
        const std::size_t readsBefore = usb.getDataCalls().size();
        if (toolbox)
            p.Configuration().close();
        else
            p.About().close();
        ASSERT_TRUE(m.isVisible());
        ASSERT_GT(usb.getDataCalls().size(), readsBefore);
        EXPECT_EQ(usb.getDataCalls()[readsBefore].handle, 4711) << "read from the old handle";
        EXPECT_TRUE(leftLetGoOnce(keys, p, m));
        EXPECT_TRUE(marksHidden(m));
        EXPECT_TRUE(p.g.UsbPedalNotConnected);
    }
};

TEST_F(PedalGoneWhileHeldBehind, TheToolbox) { handBack(true); }
TEST_F(PedalGoneWhileHeldBehind, TheAboutWindow) { handBack(false); }
