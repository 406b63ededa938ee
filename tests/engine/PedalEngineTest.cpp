#include "EngineRig.h"
#include "RunEvents.h"
#include "memories/Memories.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <regex>
#include <type_traits>

using enginetest::Rig;
using enginetest::runFor;
using enginetest::runUntil;
using Read = platform::ScriptedUsbPedal::Read;

namespace {

std::string str(const QString &s)
{
    return s.toStdString();
}

// Sequences of the rig: left a/b, center c/d, right e/f (pressed/released).

struct UsbStep {
    Read read;
    const char *sent; // every key sent so far
    const char *marks;
    const char *locks;
    int size; // HidReportSize after the tick
};

struct UsbCase {
    const char *name;
    std::vector<UsbStep> steps;
};

void PrintTo(const UsbCase &c, std::ostream *os)
{
    *os << c.name;
}

class engine_UsbReads : public ::testing::TestWithParam<UsbCase> {};

TEST_P(engine_UsbReads, SendsMarksAndLocks)
{
    Rig rig;
    int n = 0;
    for (const UsbStep &s : GetParam().steps) {
        ++n;
        rig.usb.queue(s.read);
        rig.engine.TmrHIDRead_Timer();
        EXPECT_EQ(rig.usb.script.pendingReads(), 0u) << "step " << n;
        EXPECT_EQ(rig.usb.script.getDataCalls().size(), static_cast<std::size_t>(n)) << "step " << n;
        EXPECT_EQ(str(rig.sent()), s.sent) << "step " << n;
        EXPECT_EQ(str(rig.marks()), s.marks) << "step " << n;
        EXPECT_EQ(str(rig.locks()), s.locks) << "step " << n;
        EXPECT_EQ(rig.engine.HidReportSize, s.size) << "step " << n;
        EXPECT_TRUE(rig.keys.keysDown().empty()) << "step " << n;
        rig.clock.advance(1.0);
    }
    EXPECT_EQ(rig.usb.lastHandle, &rig.g.UsbPedalHandle);
    for (const auto &call : rig.usb.script.getDataCalls())
        EXPECT_EQ(call, (platform::ScriptedUsbPedal::GetDataCall{rig.g.UsbPedalHandle, 100}));
    EXPECT_TRUE(rig.usb.bufferWasZeroed);
}

using B = std::vector<std::uint8_t>;
Read rd(B bytes)
{
    const auto n = static_cast<std::int32_t>(bytes.size());
    return {1, std::move(bytes), n};
}
Read rd(std::uint8_t result, std::int32_t count, B bytes)
{
    return {result, std::move(bytes), count};
}

B hundred(std::initializer_list<std::uint8_t> head)
{
    B b(100, 0);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    engine_Usb, engine_UsbReads,
    ::testing::Values(
        UsbCase{"SixIsDroppedThenFourGivesSizeTwo",
                {{rd({0, 1, 0, 0, 0, 0}), "", "-", "free", 0},
                 {rd({0, 1, 0, 0}), "A B", "-", "free", 2}}},
        UsbCase{"ThreeGivesSizeThreeThenFourAndFive",
                {{rd({0, 1, 0}), "A", "L", "locked", 3},
                 {rd({0, 0, 0, 0}), "A B", "-", "free", 3},
                 // The second report of five bytes is bytes 3 and 4.
                 {rd({0, 0, 0, 0, 4}), "A B E", "R", "locked", 3}}},
        // The companion library's last report of an unplugged pedal is two bytes.
        UsbCase{"TwoByteAllUpReleasesAtSizeThreeToo",
                {{rd({0, 1, 0}), "A", "L", "locked", 3},
                 {rd({0, 0}), "A B", "-", "free", 3}}},
        UsbCase{"EightAtSizeThreeIsThreeReports",
                {{rd({0, 0, 0}), "", "-", "free", 3},
                 {rd({0, 1, 9, 0, 0, 9, 0, 2}), "A B C", "C", "locked", 3}}},
        UsbCase{"EightFirstGivesSizeTwo", {{rd({0, 1, 0, 0, 0, 2, 0, 0}), "A B C D", "-", "free", 2}}},
        UsbCase{"FiveAtSizeTwoRoundsDownToTwo",
                {{rd({0, 0}), "", "-", "free", 2},
                 {rd({0, 1, 0, 2, 0}), "A C", "C", "locked", 2}}},
        UsbCase{"SevenAtSizeTwoRoundsUpToFourWithAZeroByte",
                {{rd({0, 0}), "", "-", "free", 2},
                 {rd({0, 1, 0, 2, 0, 4, 0}), "A C E F", "-", "free", 2}}},
        UsbCase{"SizeStaysWhateverLaterCountsAre",
                {{rd({0, 0, 0, 0}), "", "-", "free", 2},
                 {rd({0, 1, 0}), "A B", "-", "free", 2},
                 {rd({0, 0, 0, 0, 0, 0}), "A B", "-", "free", 2}}},
        UsbCase{"ByteZeroNotZeroIsIgnoredOthersOfTheReadHandled",
                {{rd({1, 1, 0, 2}), "C", "C", "locked", 2},
                 {rd({5, 0, 0, 2}), "C", "C", "locked", 2}}},
        UsbCase{"HighestPedalWins",
                {{rd({0, 3}), "C", "C", "locked", 2},
                 {rd({0, 7}), "C E", "R", "locked", 2},
                 {rd({0, 8}), "C E F", "-", "free", 2}}},
        UsbCase{"OtherBitsAreIgnored",
                {{rd({0, 0xF9}), "A", "L", "locked", 2},
                 {rd({0, 0xF8}), "A B", "-", "free", 2}}},
        UsbCase{"LeftHeldCenterAddedAndReleased",
                {{rd({0, 1}), "A", "L", "locked", 2},
                 {rd({0, 3}), "A C", "C", "locked", 2},
                 {rd({0, 1}), "A C A", "L", "locked", 2},
                 {rd({0, 0}), "A C A B", "-", "free", 2}}},
        UsbCase{"LeftBackWithinTheDebounceInOneRead",
                {{rd({0, 1, 0, 3, 0, 1, 0, 0}), "A C B", "-", "free", 2}}},
        UsbCase{"BouncingPedalInOneRead",
                {{rd({0, 1, 0, 0, 0, 1, 0, 0}), "A B B", "-", "free", 2}}},
        UsbCase{"NoDataEndsTheTick",
                {{rd(0, 4, {0, 1, 0, 0}), "", "-", "free", 0},
                 {rd(2, 2, {0, 1}), "", "-", "free", 0},
                 {rd(1, 0, {0, 1}), "", "-", "free", 0},
                 {rd(1, -4, {0, 1, 0, 0}), "", "-", "free", 0},
                 {rd(1, std::numeric_limits<std::int32_t>::min(), {0, 1}), "", "-", "free", 0},
                 {rd({0, 1, 0}), "A", "L", "locked", 3}}},
        UsbCase{"CountAboveTheBufferIsTheBuffer",
                {{rd(1, 1000, hundred({0, 1})), "A B", "-", "free", 2},
                 {rd(1, std::numeric_limits<std::int32_t>::max(), hundred({0, 4, 0, 0})), "A B E F", "-", "free", 2}}},
        UsbCase{"FullBufferAtSizeThree",
                {{rd({0, 0, 0}), "", "-", "free", 3},
                 // 100 / 3 rounds to 33 reports; the last is bytes 96 and 97.
                 {rd(1, 100, [] { B b(100, 0); b[96] = 0; b[97] = 2; b[99] = 4; return b; }()), "C", "C", "locked", 3}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(engine_Timers, IntervalsStoppedAndConnected)
{
    Rig rig;
    EXPECT_EQ(rig.engine.TmrHIDRead.interval(), 50);
    EXPECT_EQ(rig.engine.tmrSerialFootPedal.interval(), 50);
    EXPECT_EQ(rig.engine.tmrRepeat.interval(), 25);
    EXPECT_FALSE(rig.engine.TmrHIDRead.isActive());
    EXPECT_FALSE(rig.engine.tmrSerialFootPedal.isActive());
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());

    // Each timer's timeout runs its handler; the USB poll's once its posted tick comes.
    rig.usb.push({0, 1});
    rig.engine.startUsbPoll();
    QMetaObject::invokeMethod(&rig.engine.TmrHIDRead, "timeout");
    QCoreApplication::processEvents();
    rig.engine.stopUsbPoll();
    EXPECT_EQ(str(rig.sent()), "A");
    rig.pressedRepeat[0]->setChecked(true);
    QMetaObject::invokeMethod(&rig.engine.tmrRepeat, "timeout");
    EXPECT_EQ(str(rig.sent()), "A A");
    rig.serial.script.setLines(false, false, false);
    QMetaObject::invokeMethod(&rig.engine.tmrSerialFootPedal, "timeout");
    EXPECT_EQ(str(rig.sent()), "A A B");
}

TEST(engine_Timers, PollsStartAndStop)
{
    Rig rig;
    rig.engine.startUsbPoll();
    EXPECT_TRUE(rig.engine.TmrHIDRead.isActive());
    rig.engine.stopUsbPoll();
    EXPECT_FALSE(rig.engine.TmrHIDRead.isActive());
    rig.engine.startSerialPoll();
    EXPECT_TRUE(rig.engine.tmrSerialFootPedal.isActive());
    rig.engine.stopSerialPoll();
    EXPECT_FALSE(rig.engine.tmrSerialFootPedal.isActive());
}

TEST(engine_Menu, ReleaseShowsSeparatorsOfNamedEntriesOnly)
{
    Rig rig;
    // Named as the program names them, by the menu's caption rule.
    memories::ApplyCaptionRule(rig.menu, 3, QString());
    memories::ApplyCaptionRule(rig.menu, 4, QStringLiteral("&"));
    rig.menu.mnuSep0->setVisible(false); // not the engine's to touch
    rig.engine.HandlePedalReport(0, 2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(rig.menu.mnuApp[i]->isVisible());
        EXPECT_FALSE(rig.menu.mnuSep[i]->isVisible());
    }
    EXPECT_FALSE(rig.mnuFile->isEnabled());
    EXPECT_FALSE(rig.cmdToolbox->isEnabled());
    rig.engine.HandlePedalReport(0, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(rig.menu.mnuApp[i]->isVisible()) << i;
        EXPECT_EQ(rig.menu.mnuSep[i]->isVisible(), i != 2) << i;
    }
    EXPECT_TRUE(rig.mnuFile->isEnabled());
    EXPECT_TRUE(rig.cmdToolbox->isEnabled());
    EXPECT_FALSE(rig.menu.mnuSep0->isVisible());
}

TEST(engine_Decode, SequencesReadAgainAtEveryChangeOnly)
{
    Rig rig;
    rig.engine.HandlePedalReport(0, 1);
    rig.seq[controller::LeftPedalReleased]->setText(QStringLiteral("{SHIFT}x"));
    rig.seq[controller::LeftPedalPressed]->setText(QStringLiteral("y"));
    rig.clock.advance(1);
    rig.engine.HandlePedalReport(0, 1); // no change: nothing read, nothing sent
    EXPECT_EQ(str(rig.g.DecodedSequences[controller::LeftPedalReleased]), "b");
    rig.engine.HandlePedalReport(0, 0);
    EXPECT_EQ(str(rig.g.DecodedSequences[controller::LeftPedalReleased]), "+x");
    EXPECT_EQ(str(rig.sent()), "A Shift+ X Shift-");
    EXPECT_EQ(str(rig.lblSequence->text()), "{SHIFT}x");
}

struct DebounceCase {
    double gap; // monotonic seconds since the last accepted press
    bool accepted;
};

void PrintTo(const DebounceCase &c, std::ostream *os)
{
    *os << "gap " << c.gap;
}

class engine_Debounce : public ::testing::TestWithParam<DebounceCase> {};

TEST_P(engine_Debounce, MoreThanFiftyMillisecondsSinceTheLastPress)
{
    Rig rig;
    rig.engine.HandlePedalReport(0, 4);
    const double pressed = rig.clock.monotonic;
    rig.engine.HandlePedalReport(0, 0);
    rig.keys.clear();
    rig.clock.monotonic = pressed + GetParam().gap;
    rig.engine.HandlePedalReport(0, 4);
    EXPECT_EQ(str(rig.sent()), GetParam().accepted ? "E" : "");
    EXPECT_EQ(str(rig.marks()), GetParam().accepted ? "R" : "-");
    EXPECT_EQ(str(rig.locks()), GetParam().accepted ? "locked" : "free");
    // Accepted or not, the pedal is current and its release goes out.
    EXPECT_EQ(rig.g.PreviousPedal, controller::RightPedal);
    rig.engine.HandlePedalReport(0, 0);
    EXPECT_EQ(str(rig.sent()), GetParam().accepted ? "E F" : "F");
}

INSTANTIATE_TEST_SUITE_P(engine_Gaps, engine_Debounce,
                         ::testing::Values(DebounceCase{0.0, false}, DebounceCase{0.03, false},
                                           DebounceCase{0.05, false}, DebounceCase{0.0625, true},
                                           DebounceCase{2.0, true}));

TEST(engine_Debounce, EachPedalHasItsOwnPressTime)
{
    Rig rig;
    rig.engine.HandlePedalReport(0, 1);
    rig.engine.HandlePedalReport(0, 2); // same moment, other pedal: accepted
    rig.engine.HandlePedalReport(0, 1); // left again at once: not accepted
    EXPECT_EQ(str(rig.sent()), "A C");
    EXPECT_EQ(str(rig.marks()), "C");
}

TEST(engine_Debounce, PollsWithDataDoNotHoldOffAPress)
{
    // Reads with data every 30 ms, then a press: only presses set the press times.
    Rig rig;
    for (int i = 0; i < 5; ++i) {
        rig.usb.push({0, 0});
        rig.engine.TmrHIDRead_Timer();
        rig.clock.advance(0.03);
    }
    rig.usb.push({0, 1});
    rig.engine.TmrHIDRead_Timer();
    EXPECT_EQ(str(rig.sent()), "A");
}

class CountingClock : public platform::Clock {
public:
    double readings = 0;
    double monotonicSeconds() override { return ++readings * 10.0; }
};

TEST(engine_Reset, NoPedalAllUpPressTimesInOrder)
{
    Rig rig;
    CountingClock clock;
    controller::PedalEngine engine(rig.g, rig.sender, rig.usb, rig.serial, clock);
    rig.g.CurrentPedal = rig.g.PreviousPedal = 2;
    rig.g.LeftPedalDown = rig.g.CenterPedalDown = rig.g.RightPedalDown = true;
    engine.ResetPedalState();
    EXPECT_EQ(rig.g.CurrentPedal, 0);
    EXPECT_EQ(rig.g.PreviousPedal, 0);
    EXPECT_FALSE(rig.g.LeftPedalDown || rig.g.CenterPedalDown || rig.g.RightPedalDown);
    EXPECT_EQ(rig.g.LeftPressTime, 10.0);
    EXPECT_EQ(rig.g.CenterPressTime, 20.0);
    EXPECT_EQ(rig.g.RightPressTime, 30.0);
}

TEST(engine_Reset, PressRightAfterTheLoadIsNotAccepted)
{
    Rig rig;
    rig.engine.ResetPedalState();
    rig.clock.advance(0.01);
    rig.engine.HandlePedalReport(0, 1);
    rig.engine.HandlePedalReport(0, 0);
    EXPECT_EQ(str(rig.sent()), "B");
}

TEST(engine_Repeat, RunsWhileAnyPedalIsDownAndFollowsTheCurrentPedal)
{
    Rig rig;
    rig.pressedRepeat[0]->setChecked(true);
    rig.engine.HandlePedalReport(0, 1);
    EXPECT_TRUE(rig.engine.tmrRepeat.isActive());
    rig.engine.tmrRepeat_Timer();
    EXPECT_TRUE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(str(rig.sent()), "A A");

    // Center has no repeat box checked: the repeat keeps running, now with center's keys.
    rig.clock.advance(1);
    rig.engine.HandlePedalReport(0, 3);
    EXPECT_TRUE(rig.engine.tmrRepeat.isActive());
    rig.engine.tmrRepeat_Timer();
    EXPECT_EQ(str(rig.sent()), "A A C C");

    // The repeated sequences are those decoded at the last change.
    rig.seq[controller::CenterPedalPressed]->setText(QStringLiteral("z"));
    rig.engine.tmrRepeat_Timer();
    EXPECT_EQ(str(rig.sent()), "A A C C C");

    rig.engine.HandlePedalReport(0, 0);
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(str(rig.sent()), "A A C C C D");
}

TEST(engine_Repeat, UncheckedBoxStartsNothingAndIdleTickStops)
{
    Rig rig;
    rig.engine.HandlePedalReport(0, 1);
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    rig.engine.HandlePedalReport(0, 0);
    rig.engine.tmrRepeat.start();
    rig.engine.tmrRepeat_Timer(); // no pedal: nothing sent, stays off
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(str(rig.sent()), "A B");
}

TEST(engine_Repeat, RejectedPressDoesNotStartIt)
{
    Rig rig;
    rig.pressedRepeat[0]->setChecked(true);
    rig.engine.ResetPedalState();
    rig.engine.HandlePedalReport(0, 1);
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(str(rig.sent()), "");
}

// The moment of each key event, in seconds since the first one.
struct KeyTimes {
    explicit KeyTimes(Rig &rig)
    {
        clock.start();
        rig.keys.afterEvent = [this](const auto &) { at.push_back(clock.nsecsElapsed() / 1e9); };
    }
    double since(std::size_t i) const { return at.at(i) - at.at(0); }
    std::vector<double> at;
    QElapsedTimer clock;
};

// When a read of the pedal comes due: seconds after the read before it, or
// once what the engine did makes `when` hold.
struct Due {
    Due(double seconds) : after(seconds) {}
    template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<bool, F &>>>
    Due(F f) : when(std::move(f))
    {
    }
    double after = 0;
    std::function<bool()> when;
};

// A read due on what the engine did lands in the send during which the engine
// did it, however slowly the machine runs: from the first pass of the event
// loop that finds it due (a pass in that send's wait, where the real poll
// runs), the events are kept running until the poll has taken it, as a long
// handler run in that wait would.
class EventReadsLandInTheirSend {
public:
    explicit EventReadsLandInTheirSend(Rig &rig) : rig_(rig)
    {
        watch_.setTimerType(Qt::PreciseTimer);
        watch_.setInterval(1);
        QObject::connect(&watch_, &QTimer::timeout, [this] { holdForDueRead(); });
        watch_.start();
    }

private:
    void holdForDueRead()
    {
        if (!rig_.usb.eventReadDue())
            return;
        watch_.stop();
        const std::size_t pending = rig_.usb.timedPending();
        EXPECT_TRUE(runUntil([&] { return rig_.usb.timedPending() < pending; })) << "the poll never took the read";
        watch_.start();
    }

    Rig &rig_;
    QTimer watch_;
};

// The USB poll on its real 50 ms timer, with the reads coming due as given:
// each {due, bytes}. Runs until every read has been taken and then `settle`
// seconds more, in which nothing is left to go out but repeats.
void pollReal(Rig &rig, const std::vector<std::pair<Due, B>> &reads, double settle = 0.4)
{
    for (const auto &[due, bytes] : reads) {
        if (due.when)
            rig.usb.pushWhen(due.when, bytes);
        else
            rig.usb.pushAfter(due.after, bytes);
    }
    EventReadsLandInTheirSend landing(rig);
    rig.engine.startUsbPoll();
    EXPECT_TRUE(runUntil([&] { return rig.usb.timedPending() == 0; })) << "reads left unread";
    runFor(settle);
    rig.engine.stopUsbPoll();
}

// Inside the send of a press or release: the engine has taken the change to
// `pedal` and nothing of that send has gone out yet (or only `sentSoFar`).
std::function<bool()> inSendOf(Rig &rig, std::uint8_t pedal, const char *sentSoFar = "")
{
    return [&rig, pedal, sentSoFar] { return rig.g.PreviousPedal == pedal && rig.sent() == QLatin1String(sentSoFar); };
}

// Inside the first send of left's repeat: the press's key has gone out, and
// the repeat's tick has stopped its timer for the send, left still held.
std::function<bool()> inRepeatSend(Rig &rig)
{
    return [&rig] {
        return rig.g.PreviousPedal == controller::LeftPedal && rig.sent() == QLatin1String("A") &&
               !rig.engine.tmrRepeat.isActive();
    };
}

TEST(engine_RealPoll, ReleaseReadDuringThePressSendGoesOutFirst)
{
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat box ticked" : "repeat box clear");
        Rig rig;
        rig.setSequences({"{PAUSE}{PAUSE}{PAUSE}a"});
        rig.pressedRepeat[0]->setChecked(repeat);
        // The release is read inside the press's 0.3 s of pauses.
        pollReal(rig, {{0.0, {0, 1}}, {inSendOf(rig, controller::LeftPedal), {0, 0}}});
        EXPECT_EQ(str(rig.sent()), "B A");
        EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
        EXPECT_EQ(str(rig.marks()), "-");
        EXPECT_EQ(str(rig.locks()), "free");
        EXPECT_EQ(rig.g.PreviousPedal, controller::NoPedal);
        // The pedal is up: nothing more comes, not even with the repeat box ticked.
        runFor(0.2);
        EXPECT_EQ(str(rig.sent()), "B A");
        EXPECT_EQ(str(rig.lblSequence->text()), "{PAUSE}{PAUSE}{PAUSE}a") << "the press finished last";
    }
}

TEST(engine_RealPoll, ReleaseDuringAPausedChordDoesNotWaitForItsEnd)
{
    Rig rig;
    KeyTimes times(rig);
    rig.setSequences({"QZV1.0"});
    // The release is read in the chord's wait, Alt held.
    pollReal(rig, {{0.0, {0, 1}}, {inSendOf(rig, controller::LeftPedal, "Alt+ G"), {0, 0}}});
    // Alt+G, the release's key while Alt is still held, then after the wait Alt+P:
    // the release went out while the wait still ran.
    EXPECT_EQ(str(rig.sent()), "Alt+ G B Alt- Alt+ P Alt-");
    // Events: Alt down, G down and up, B down and up, Alt up, ...
    ASSERT_EQ(times.at.size(), 10u);
    EXPECT_GE(times.since(5), 1.0) << "Alt was held for the whole second";
    EXPECT_TRUE(rig.keys.keysDown().empty());
    EXPECT_EQ(str(rig.locks()), "free");
}

TEST(engine_RealPoll, ReleaseDuringThePressSendEachLetsGoItsOwnKeys)
{
    Rig rig;
    rig.setSequences({"{CTRL}{PAUSE}{PAUSE}a"});
    rig.pressedRepeat[0]->setChecked(true);
    pollReal(rig, {{0.0, {0, 1}}, {inSendOf(rig, controller::LeftPedal, "Ctrl+"), {0, 0}}});
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(str(rig.sent()), "Ctrl+ B A Ctrl-");
    EXPECT_TRUE(rig.keys.keysDown().empty());
    EXPECT_EQ(str(rig.lblSequence->text()), "{CTRL}{PAUSE}{PAUSE}a");
}

TEST(engine_RealPoll, ReleaseDuringARepeatSendKeepsItOff)
{
    Rig rig;
    rig.setSequences({"{PAUSE}{PAUSE}a"});
    rig.pressedRepeat[0]->setChecked(true);
    // The release is read in the first repeat's send.
    pollReal(rig, {{0.0, {0, 1}}, {inRepeatSend(rig), {0, 0}}});
    EXPECT_EQ(str(rig.sent()), "A B A");
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    runFor(0.2);
    EXPECT_EQ(str(rig.sent()), "A B A");
}

TEST(engine_RealPoll, PressDuringARepeatSendLeavesItOnAndNoRepeatRunsInsideIt)
{
    // Center's own box ticked or not, the repeat goes on after the send it came
    // in, and a repeat it starts does not tick inside that send.
    for (const bool centerRepeat : {false, true}) {
        SCOPED_TRACE(centerRepeat ? "center's box ticked" : "center's box clear");
        Rig rig;
        rig.setSequences({"{PAUSE}{PAUSE}a"});
        rig.pressedRepeat[0]->setChecked(true);
        rig.pressedRepeat[1]->setChecked(centerRepeat);
        // Center joins inside the first repeat's send; all up once center's keys have repeated.
        pollReal(rig, {{0.0, {0, 1}},
                       {inRepeatSend(rig), {0, 3}},
                       {[&rig] { return rig.sent().startsWith(QLatin1String("A C A C")); }, {0, 0}}});
        EXPECT_TRUE(std::regex_match(str(rig.sent()), std::regex("A C A( C)+ D"))) << str(rig.sent());
        EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
        EXPECT_TRUE(rig.keys.keysDown().empty());
    }
}

TEST(engine_RealPoll, PressDuringAReleaseSendKeepsItsRepeat)
{
    Rig rig;
    rig.setSequences({"a", "{PAUSE}{PAUSE}b"});
    rig.pressedRepeat[1]->setChecked(true);
    // Center comes in left's release send, and is let go once it has repeated after that send.
    pollReal(rig, {{0.0, {0, 1}},
                   {0.0, {0, 0}},
                   {inSendOf(rig, controller::NoPedal, "A"), {0, 2}},
                   {[&rig] { return rig.sent().contains(QLatin1String("B C")); }, {0, 0}}});
    // Center's repeat already ticks in the rest of the release's pauses, and goes on after it.
    const std::string sent = str(rig.sent());
    EXPECT_TRUE(std::regex_match(sent, std::regex("A C( C)* B( C)+ D"))) << sent;
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
}

TEST(engine_RealPoll, ChangesReadDuringASendAreActedOnOnceInOrder)
{
    Rig rig;
    rig.setSequences({"{SHIFT}{PAUSE}{PAUSE}a"});
    // One read of three reports in the press's send: left again, right, all up.
    pollReal(rig, {{0.0, {0, 1}}, {inSendOf(rig, controller::LeftPedal, "Shift+"), {0, 1, 0, 4, 0, 0}}});
    EXPECT_EQ(str(rig.sent()), "Shift+ E F A Shift-");
    EXPECT_TRUE(rig.keys.keysDown().empty());
    EXPECT_EQ(str(rig.marks()), "-");
    EXPECT_EQ(str(rig.locks()), "free");
}

TEST(engine_RealPoll, ATickInASendTakesTheReportsStillWaitingFirst)
{
    Rig rig;
    rig.setSequences({"a", "b", "{PAUSE}{PAUSE}{PAUSE}{PAUSE}{PAUSE}c"});
    rig.pressedRepeat[0]->setChecked(true);
    // One read: center, then left. Center's send waits 0.5 s; the all-up is
    // read in it, while left's press still waits behind center's.
    pollReal(rig, {{0.0, {0, 2, 0, 1}}, {inSendOf(rig, controller::CenterPedal), {0, 0}}}, 0.6);
    const std::string sent = str(rig.sent());
    // Left pressed and repeated inside center's wait, then let go; center's C last.
    EXPECT_TRUE(std::regex_match(sent, std::regex("A( A)* B C"))) << sent;
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(rig.g.PreviousPedal, controller::NoPedal);
    EXPECT_EQ(str(rig.locks()), "free");
    runFor(0.2);
    EXPECT_EQ(str(rig.sent()), sent) << "nothing repeats with every pedal up";
    EXPECT_TRUE(rig.keys.keysDown().empty());
}

TEST(engine_RealPoll, AFloodOfReportsEndingAllUpEndsWithNoRepeatAndNoKeyDown)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Rig rig;
        rig.setSequences({"{CTRL}{PAUSE}a", "{ALT}{PAUSE}b", "{PAUSE}{PAUSE}c", "d", "{SHIFT}{PAUSE}e", "f"});
        for (QCheckBox *box : rig.pressedRepeat)
            box->setChecked(true);
        // Time moves with the keys, so that presses keep passing the debounce.
        rig.keys.afterEvent = [&rig](const auto &) { rig.clock.advance(0.02); };
        std::mt19937 random(seed);
        std::vector<std::pair<Due, B>> reads;
        for (int r = 0; r < 30; ++r) {
            B bytes;
            const int reports = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < reports; ++k) {
                bytes.push_back(random() % 8 == 0 ? 1 : 0); // now and then one to ignore
                bytes.push_back(static_cast<std::uint8_t>(random() % 8));
            }
            reads.push_back({(random() % 60) / 1000.0, bytes});
        }
        reads.push_back({0.03, {0, 0}});
        pollReal(rig, reads, 0.6);
        EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
        EXPECT_EQ(rig.g.PreviousPedal, controller::NoPedal);
        EXPECT_EQ(str(rig.marks()), "-");
        EXPECT_EQ(str(rig.locks()), "free");
        EXPECT_TRUE(rig.keys.keysDown().empty());
        const std::size_t events = rig.keys.events().size();
        runFor(0.3);
        EXPECT_EQ(rig.keys.events().size(), events) << "keys still sent after the all-up";
    }
}

TEST(engine_Reopening, WhatTheOldHandleHoldsIsActedOnFirst)
{
    struct Case {
        const char *name;
        bool polling;
        std::vector<B> left; // reads the old handle still holds
        const char *sent;    // after the held left press's A
        const char *locks;
        bool repeat;
    };
    const Case cases[] = {
        // A pedal gone while held: its last read is the all-up.
        {"GoneWhileHeld", true, {{0, 0}}, "A B", "free", false},
        // More than one read waits: all of them, in order.
        {"SeveralReads", true, {{0, 2}, {0, 1, 0, 0}}, "A C A B", "free", false},
        // Still held and nothing waiting: the hold goes on.
        {"StillHeld", true, {}, "A", "locked", true},
        // No poll reads the handle: what it holds waits for one.
        {"NotPolled", false, {{0, 0}}, "A", "locked", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.pressedRepeat[0]->setChecked(true);
        rig.engine.startUsbPoll();
        rig.usb.push({0, 1});
        rig.engine.TmrHIDRead_Timer();
        ASSERT_TRUE(rig.engine.tmrRepeat.isActive());
        rig.clock.advance(1.0);
        for (const B &read : c.left)
            rig.usb.push(read);
        if (!c.polling)
            rig.engine.stopUsbPoll();
        rig.engine.ReadBeforeReopening();
        EXPECT_EQ(str(rig.sent()), c.sent);
        EXPECT_EQ(str(rig.locks()), c.locks);
        EXPECT_EQ(rig.engine.tmrRepeat.isActive(), c.repeat);
        EXPECT_EQ(rig.usb.script.pendingReads(), c.polling ? 0u : c.left.size());
        EXPECT_TRUE(rig.keys.keysDown().empty());
        rig.engine.stopUsbPoll();
    }
}

TEST(engine_RealPoll, ATickPostedBeforeTheStopDoesNotRun)
{
    Rig rig;
    rig.engine.startUsbPoll();
    rig.usb.push({0, 1});
    QMetaObject::invokeMethod(&rig.engine.TmrHIDRead, "timeout");
    EXPECT_EQ(str(rig.sent()), "") << "the timeout only posts the tick";
    rig.engine.stopUsbPoll();
    QCoreApplication::processEvents();
    EXPECT_EQ(str(rig.sent()), "");
    EXPECT_EQ(rig.usb.script.pendingReads(), 1u);
    rig.engine.startUsbPoll();
    QMetaObject::invokeMethod(&rig.engine.TmrHIDRead, "timeout");
    QCoreApplication::processEvents();
    EXPECT_EQ(str(rig.sent()), "A");
    rig.engine.stopUsbPoll();
}

struct SerialStep {
    bool cd, dsr, cts;
    const char *sent;
    const char *marks;
    bool repeat;
};

struct SerialCase {
    const char *name;
    std::vector<SerialStep> steps;
};

void PrintTo(const SerialCase &c, std::ostream *os)
{
    *os << c.name;
}

class engine_Serial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(engine_Serial, LinesToSendsAndMarks)
{
    Rig rig;
    rig.pressedRepeat[0]->setChecked(true);
    // The serial path leaves the locks as they are.
    rig.mnuFile->setEnabled(false);
    rig.menu.mnuApp[1]->setVisible(false);
    int n = 0;
    for (const SerialStep &s : GetParam().steps) {
        ++n;
        rig.serial.script.setLines(s.cd, s.dsr, s.cts);
        rig.serial.script.clearCalls();
        rig.engine.tmrSerialFootPedal_Timer(); // no clock change: no debounce here
        // Each line once a tick, and nothing done to the port.
        EXPECT_EQ(rig.serial.script.calls(), (std::vector<std::string>{"CDHolding", "DSRHolding", "CTSHolding"}))
            << "step " << n;
        EXPECT_EQ(str(rig.sent()), s.sent) << "step " << n;
        EXPECT_EQ(str(rig.marks()), s.marks) << "step " << n;
        EXPECT_EQ(rig.engine.tmrRepeat.isActive(), s.repeat) << "step " << n;
        EXPECT_TRUE(rig.engine.tmrSerialFootPedal.isActive()) << "step " << n;
        EXPECT_FALSE(rig.mnuFile->isEnabled());
        EXPECT_TRUE(rig.cmdToolbox->isEnabled());
        EXPECT_FALSE(rig.menu.mnuApp[1]->isVisible());
        EXPECT_TRUE(rig.menu.mnuApp[0]->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    engine_Lines, engine_Serial,
    ::testing::Values(
        SerialCase{"LeftPressAndRelease", {{true, false, false, "A", "L", true}, {false, false, false, "A B", "-", false}}},
        SerialCase{"TwoShapesRightWins",
                   {{true, false, true, "E", "LR", false}, {true, true, true, "E", "LCR", false},
                    {true, false, false, "E A", "L", true}, {false, false, false, "E A B", "-", false}}},
        SerialCase{"CenterAloneThenAllLow", {{false, true, false, "C", "C", false}, {false, false, false, "C D", "-", false}}},
        SerialCase{"NoDebounce",
                   {{true, false, false, "A", "L", true}, {false, false, false, "A B", "-", false},
                    {true, false, false, "A B A", "L", true}, {false, false, false, "A B A B", "-", false}}},
        SerialCase{"NothingDown", {{false, false, false, "", "-", false}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(engine_Serial, StopDuringATickPreventsTheRestart)
{
    struct Case {
        bool stop, startAgain, expectActive;
    };
    for (const Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}}) {
        Rig rig;
        bool activeDuringTick = true;
        // The Toolbox's handlers run in the send's pause, as a click there would.
        QTimer::singleShot(0, [&] {
            if (c.stop)
                rig.engine.stopSerialPoll();
            if (c.startAgain)
                rig.engine.startSerialPoll();
            activeDuringTick = rig.engine.tmrSerialFootPedal.isActive();
            runFor(0.08); // the real 50 ms timer would tick in here if it ran
        });
        rig.seq[controller::LeftPedalPressed]->setText(QStringLiteral("{PAUSE}{PAUSE}a"));
        rig.serial.script.setLines(true, false, false);
        rig.engine.startSerialPoll();
        rig.serial.script.clearCalls();
        rig.engine.tmrSerialFootPedal_Timer();
        EXPECT_FALSE(activeDuringTick);
        EXPECT_EQ(rig.serial.script.calls().size(), 3u) << "one tick read the lines, none inside it";
        EXPECT_EQ(rig.engine.tmrSerialFootPedal.isActive(), c.expectActive) << c.stop << c.startAgain;
        EXPECT_EQ(str(rig.sent()), "A");
    }
}

TEST(engine_Serial, StopWhileReadingTheLines)
{
    Rig rig;
    rig.serial.onRead = [&] { rig.engine.stopSerialPoll(); };
    rig.engine.tmrSerialFootPedal_Timer();
    EXPECT_FALSE(rig.engine.tmrSerialFootPedal.isActive());
    rig.serial.onRead = nullptr;
    rig.engine.tmrSerialFootPedal_Timer(); // a later tick, after a start, runs normally
    EXPECT_TRUE(rig.engine.tmrSerialFootPedal.isActive());
}

TEST(engine_Serial, ReleaseDuringThePressSendKeepsTheRepeatOff)
{
    Rig rig;
    rig.pressedRepeat[0]->setChecked(true);
    // The release comes through a USB report that the real USB poll reads in
    // the pause (the pedal type may change while a send runs).
    rig.seq[controller::LeftPedalPressed]->setText(QStringLiteral("{PAUSE}{PAUSE}a"));
    rig.usb.pushWhen(inSendOf(rig, controller::LeftPedal), {0, 0});
    EventReadsLandInTheirSend landing(rig);
    rig.engine.startUsbPoll();
    rig.serial.script.setLines(true, false, false);
    rig.engine.tmrSerialFootPedal_Timer();
    rig.engine.stopUsbPoll();
    EXPECT_EQ(rig.usb.timedPending(), 0u);
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(str(rig.sent()), "B A");
}

struct TypeChangeCase {
    const char *name;
    bool usb;        // the hold came through the USB poll, else the serial poll
    bool repeat;     // the held pedal's repeat box
    const char *locksAfter;
};

void PrintTo(const TypeChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class engine_TypeChange : public ::testing::TestWithParam<TypeChangeCase> {};

TEST_P(engine_TypeChange, EndsWhatTheHoldLeftAndKeepsThePedal)
{
    const TypeChangeCase &c = GetParam();
    Rig rig;
    rig.pressedRepeat[0]->setChecked(c.repeat);
    if (c.usb) {
        rig.engine.HandlePedalReport(0, 1);
        ASSERT_EQ(str(rig.locks()), "locked");
    } else {
        rig.serial.script.setLines(true, false, false);
        rig.engine.tmrSerialFootPedal_Timer();
    }
    ASSERT_EQ(str(rig.marks()), "L");
    ASSERT_EQ(rig.engine.tmrRepeat.isActive(), c.repeat);

    rig.engine.EndHoldForPedalTypeChange();
    EXPECT_EQ(str(rig.marks()), "-");
    EXPECT_EQ(str(rig.locks()), c.locksAfter);
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(rig.g.PreviousPedal, controller::LeftPedal);
    EXPECT_EQ(str(rig.sent()), "A") << "nothing sent by the change itself";

    // The new path's first reading with the pedal up sends the release.
    rig.serial.script.setLines(false, false, false);
    rig.engine.tmrSerialFootPedal_Timer();
    EXPECT_EQ(str(rig.sent()), "A B");
    EXPECT_TRUE(rig.keys.keysDown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    engine_Holds, engine_TypeChange,
    ::testing::Values(TypeChangeCase{"UsbHoldWithRepeat", true, true, "free"},
                      TypeChangeCase{"UsbHold", true, false, "free"},
                      TypeChangeCase{"SerialHoldWithRepeat", false, true, "free"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(engine_TypeChange, LeavesLocksThatNoUsbPressTookAlone)
{
    Rig rig;
    rig.mnuFile->setEnabled(false);
    rig.engine.EndHoldForPedalTypeChange();
    EXPECT_FALSE(rig.mnuFile->isEnabled());
    EXPECT_EQ(rig.g.PreviousPedal, controller::NoPedal);
}

TEST(engine_TypeChange, DuringThePressSendNoRepeatStartsAfterIt)
{
    Rig rig;
    rig.setSequences({"{PAUSE}a"});
    rig.pressedRepeat[0]->setChecked(true);
    // The user picks the other pedal type in the press's pause.
    QTimer::singleShot(0, [&] { rig.engine.EndHoldForPedalTypeChange(); });
    rig.engine.HandlePedalReport(0, 1);
    EXPECT_EQ(str(rig.sent()), "A");
    EXPECT_FALSE(rig.engine.tmrRepeat.isActive());
    EXPECT_EQ(str(rig.locks()), "free") << "the press does not lock again after its send";
}

TEST(engine_Serial, PreviousPedalCarriesOverFromUsb)
{
    Rig rig;
    rig.engine.HandlePedalReport(0, 1);
    rig.serial.script.setLines(true, false, false);
    rig.engine.tmrSerialFootPedal_Timer(); // same pedal: no new press
    rig.serial.script.setLines(false, false, false);
    rig.engine.tmrSerialFootPedal_Timer();
    EXPECT_EQ(str(rig.sent()), "A B");
}

} // namespace
