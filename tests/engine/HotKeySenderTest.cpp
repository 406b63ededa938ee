/*
 * Tests the hot-key sender on the engine rig. Each test builds a Rig, drives its sender with
 * SendKeysHandler or DecodePhantomKeys, and then checks three things: the key events the rig's
 * keyboard recorded, the sequence label's text, and that no key is left down. The parameterized
 * suites are tables of input, sent keys and shown text. The nested and paused-chord tests use
 * zero-delay single-shot timers to act inside a send; those timers can only fire when a wait in
 * the send runs window events. The Wait tests call the static wait directly and check its timing
 * and event handling.
 */
#include "EngineRig.h"

#include "sender/cSendKeys.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ostream>

using enginetest::Rig;

namespace {

// Comparisons against the tables' char strings are done as std::string.
std::string str(const QString &s)
{
    return s.toStdString();
}

struct SendCase {
    const char *sequence; // decoded, as the engine hands it over
    // The keys sent, in the rig's rendering: Name+ for a key-down that stays held, Name- for its
    // key-up, and a bare name for a tap.
    const char *keys;
    const char *display;
};

// Failure output names each row by its sequence only.
void PrintTo(const SendCase &c, std::ostream *os)
{
    *os << '"' << c.sequence << '"';
}

class hotkeys_Send : public ::testing::TestWithParam<SendCase> {};

TEST_P(hotkeys_Send, KeysDisplayAndNothingLeftDown)
{
    Rig rig;
    const SendCase &c = GetParam();
    // The label starts as "before", so every row's display proves the send rewrote it, even the
    // empty sequence whose expected text is empty.
    rig.lblSequence->setText(QStringLiteral("before"));
    rig.sender.SendKeysHandler(QString::fromUtf8(c.sequence));
    EXPECT_EQ(str(rig.sent()), c.keys);
    EXPECT_EQ(str(rig.lblSequence->text()), c.display);
    EXPECT_TRUE(rig.keys.keysDown().empty());
    EXPECT_TRUE(enginetest::wellFormed(rig.keys.events()));
}

// The rows show that the label spells each modifier as a braced word and {SPACE} as a space, that
// {LEFT 3} taps Left three times, and that braced lowercase words are typed letter by letter. The
// release order is the table's own: "%^+x" lets go Ctrl, then Alt, then Shift.
INSTANTIATE_TEST_SUITE_P(
    hotkeys_Sequences, hotkeys_Send,
    ::testing::Values(
        SendCase{"+^V", "Shift+ Ctrl+ V Ctrl- Shift-", "{SHIFT}{CTRL}V"},
        SendCase{"{F9}", "F9", "{F9}"},
        SendCase{"%{F1}", "Alt+ F1 Alt-", "{ALT}{F1}"},
        SendCase{"^{RIGHT}", "Ctrl+ Right Ctrl-", "{CTRL}{RIGHT}"},
        SendCase{"%^+x", "Alt+ Ctrl+ Shift+ X Ctrl- Alt- Shift-", "{ALT}{CTRL}{SHIFT}x"},
        // Text before the last modifier is never typed.
        SendCase{"AB^C", "Ctrl+ C Ctrl-", "AB{CTRL}C"},
        SendCase{"^A~B", "Ctrl+ B Ctrl-", "{CTRL}A{PAUSE}B"},
        SendCase{"~~X", "X", "{PAUSE}{PAUSE}X"},
        SendCase{"^^A", "Ctrl+ Ctrl+ A Ctrl-", "{CTRL}{CTRL}A"},
        SendCase{"^", "Ctrl+ Ctrl-", "{CTRL}"},
        SendCase{"{LEFT 3}", "Left Left Left", "{LEFT 3}"},
        SendCase{"{SPACE}", "Space", " "},
        SendCase{"a{SPACE}{SPACE}b", "A Space Space B", "a  b"},
        SendCase{"{space}", "S", "{space}"},
        SendCase{"A_B", "A Minus B", "A{SPACE}B"},
        SendCase{"{shift}a", "S A", "{shift}a"},
        SendCase{"", "", ""},
        // Not the paused chord: sent as plain text.
        SendCase{"QZV1,5", "Q Z V 1 #188 5", "QZV1,5"},
        SendCase{"qzv1.5", "Q Z V 1 #190 5", "qzv1.5"},
        SendCase{"QZV1.55", "Q Z V 1 #190 5 5", "QZV1.55"},
        // Braced modifier characters are scanned like the others.
        SendCase{"{+}", "Shift+ RBracket Shift-", "{{SHIFT}}"},
        SendCase{"{^}", "Ctrl+ RBracket Ctrl-", "{{CTRL}}"},
        SendCase{"{%}", "Alt+ RBracket Alt-", "{{ALT}}"},
        SendCase{"{~}", "RBracket", "{{PAUSE}}"},
        // Malformed tails: keys up to the fault, then this send's modifiers let go.
        SendCase{"^a)", "Ctrl+ A Ctrl-", "{CTRL}a)"},
        SendCase{"+ab{", "Shift+ A B Shift-", "{SHIFT}ab{"},
        SendCase{"%{LEFT x}", "Alt+ Alt-", "{ALT}{LEFT x}"}));

// The decoded form replaces {SHIFT}, {CTRL}, {ALT} and {PAUSE} with +, ^, % and ~, and leaves
// lowercase braced words as they are.
struct DecodeCase {
    const char *box;
    const char *decoded;
};

void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << '"' << c.box << '"';
}

class hotkeys_Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(hotkeys_Decode, EveryBoxToItsEvent)
{
    Rig rig;
    const DecodeCase &c = GetParam();
    // Each box gets the text plus its own marker, to show which entry it lands in.
    for (int e = 0; e < 6; ++e)
        rig.seq[e]->setText(QString::fromUtf8(c.box) + QString::number(e));
    rig.sender.DecodePhantomKeys();
    // The digit appended to each box must come back at the end of the same index, so a box decoded
    // into the wrong entry fails.
    for (int e = 0; e < 6; ++e)
        EXPECT_EQ(str(rig.g.DecodedSequences[e]), std::string(c.decoded) + std::to_string(e)) << "event " << e;
}

INSTANTIATE_TEST_SUITE_P(
    hotkeys_Words, hotkeys_Decode,
    ::testing::Values(DecodeCase{"{SHIFT}{CTRL}V", "+^V"}, DecodeCase{"{ALT}{F1}", "%{F1}"},
                      DecodeCase{"{CTRL}A{PAUSE}B", "^A~B"}, DecodeCase{"{shift}a{Ctrl}", "{shift}a{Ctrl}"},
                      DecodeCase{"{SPACE}", "{SPACE}"}, DecodeCase{"{{CTRL}}", "{^}"},
                      DecodeCase{"{SHIFT{CTRL}}", "{SHIFT^}"}, DecodeCase{"", ""},
                      DecodeCase{"{PAUSE}{PAUSE}", "~~"}));

TEST(hotkeys_Decode, WithoutMappingAllEmpty)
{
    Rig rig;
    // The stale entry shows that the decode with no mapping empties old values rather than keeping
    // them.
    rig.g.DecodedSequences[2] = QStringLiteral("stale");
    rig.sender.setView({nullptr, rig.lblSequence});
    rig.sender.DecodePhantomKeys();
    for (const QString &s : rig.g.DecodedSequences)
        EXPECT_TRUE(s.isEmpty());
}

TEST(hotkeys_Decode, CallerTextUnchanged)
{
    Rig rig;
    // The sequence is passed as a const QString, and after the send it must still read "^{SPACE}".
    const QString seq = QStringLiteral("^{SPACE}");
    rig.sender.SendKeysHandler(seq);
    EXPECT_EQ(seq, QStringLiteral("^{SPACE}"));
    EXPECT_EQ(str(rig.sent()), "Ctrl+ Space Ctrl-");
}

// What the label and the keyboard look like while a wait of the send runs.
struct DuringWait {
    // Set only if the timer from watchFirstWait fired, that is, only if the send ran window
    // events.
    bool ran = false;
    QString label;
    // The key codes held down at the moment the timer fired.
    std::vector<std::uint8_t> down;
};

void watchFirstWait(Rig &rig, DuringWait &seen)
{
    // The lambda captures rig and seen by reference, so callers keep both alive until the timer
    // has fired or been flushed.
    QTimer::singleShot(0, [&] {
        seen.ran = true;
        seen.label = rig.lblSequence->text();
        seen.down = rig.keys.keysDown();
    });
}

TEST(hotkeys_PausedChord, AltHeldThroughTheWait)
{
    Rig rig;
    DuringWait seen;
    watchFirstWait(rig, seen);
    QElapsedTimer t;
    t.start();
    // "QZV0.2" is sent as Alt+G, a wait of 0.2 s, then Alt+P.
    rig.sender.SendKeysHandler(QStringLiteral("QZV0.2"));
    // elapsed() is in milliseconds, so 200 matches the 0.2 s in the sequence.
    EXPECT_GE(t.elapsed(), 200); // the wait is at least as long as asked
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(str(seen.label), "{ALT}g{PAUSE}");
    // Exactly one key, 18, is held while the wait runs.
    EXPECT_EQ(seen.down, (std::vector<std::uint8_t>{18}));
    EXPECT_EQ(str(rig.sent()), "Alt+ G Alt- Alt+ P Alt-");
    EXPECT_EQ(str(rig.lblSequence->text()), "{ALT}g{PAUSE}{ALT}p");
    EXPECT_TRUE(rig.keys.keysDown().empty());
}

TEST(hotkeys_PausedChord, NonDigitsCountAsZero)
{
    struct Case {
        const char *seq;
        bool waits;
    };
    // "QZVx.y" reads as 0.0 and does not wait, while "QZVx.1" and "QZV..1" read as 0.1 and do.
    for (const Case c : {Case{"QZVx.y", false}, Case{"QZV0.0", false}, Case{"QZVx.1", true}, Case{"QZV..1", true}}) {
        Rig rig;
        DuringWait seen;
        watchFirstWait(rig, seen);
        rig.sender.SendKeysHandler(QString::fromUtf8(c.seq));
        // With no wait, no window event runs inside the send.
        EXPECT_EQ(seen.ran, c.waits) << c.seq;
        EXPECT_EQ(str(rig.sent()), "Alt+ G Alt- Alt+ P Alt-") << c.seq;
        EXPECT_EQ(str(rig.lblSequence->text()), "{ALT}g{PAUSE}{ALT}p") << c.seq;
        // Flushes a watcher that did not fire inside the send, while seen and rig still exist.
        QCoreApplication::processEvents();
    }
}

TEST(hotkeys_PausedChord, FailureStillReleasesAlt)
{
    // Attempts: 0 Alt down, 1 G down, 3 Alt up, 4 Alt down, 5 P down.
    for (std::size_t refused : {0u, 1u, 3u, 4u, 5u}) {
        Rig rig;
        // The backend refuses only the attempt with this index and accepts all the others.
        rig.keys.failOnlyEvent(refused);
        rig.sender.SendKeysHandler(QStringLiteral("QZV0.0"));
        EXPECT_TRUE(rig.keys.keysDown().empty()) << "refused " << refused;
        ASSERT_FALSE(rig.keys.events().empty());
        // Whichever attempt is refused, the last event is Alt going up.
        EXPECT_EQ(rig.keys.events().back().vk, 18) << "refused " << refused;
        EXPECT_TRUE(rig.keys.events().back().isUp()) << "refused " << refused;
        EXPECT_EQ(str(rig.lblSequence->text()), "{ALT}g{PAUSE}{ALT}p");
    }
}

TEST(hotkeys_Nested, EachSendReleasesWhatItPressed)
{
    struct Case {
        const char *outer, *inner, *keys, *display;
    };
    const Case cases[] = {
        {"^~~A", "+B", "Ctrl+ Shift+ B Shift- A Ctrl-", "{CTRL}{PAUSE}{PAUSE}A"},
        // The same modifier: the inner send's key-up lets it go for both.
        {"^~A", "^B", "Ctrl+ Ctrl+ B Ctrl- A Ctrl-", "{CTRL}{PAUSE}A"},
        {"%~", "", "Alt+ Alt-", "{ALT}{PAUSE}"},
    };
    for (const Case &c : cases) {
        Rig rig;
        bool innerRan = false;
        // The inner send runs in the outer send's first pause, so its keys appear between the
        // outer's.
        QTimer::singleShot(0, [&] {
            rig.sender.SendKeysHandler(QString::fromUtf8(c.inner));
            innerRan = true;
        });
        rig.sender.SendKeysHandler(QString::fromUtf8(c.outer));
        EXPECT_TRUE(innerRan) << c.outer;
        EXPECT_EQ(str(rig.sent()), c.keys) << c.outer;
        EXPECT_EQ(str(rig.lblSequence->text()), c.display) << c.outer;
        EXPECT_TRUE(rig.keys.keysDown().empty()) << c.outer;
    }
}

TEST(hotkeys_Nested, InnerPausedChordDuringOuterPause)
{
    Rig rig;
    QString labelAfterInner;
    QTimer::singleShot(0, [&] {
        // A paused chord started from inside the outer send's pause.
        rig.sender.SendKeysHandler(QStringLiteral("QZV0.1"));
        labelAfterInner = rig.lblSequence->text();
    });
    rig.sender.SendKeysHandler(QStringLiteral("+~Z"));
    EXPECT_EQ(str(rig.sent()), "Shift+ Alt+ G Alt- Alt+ P Alt- Z Shift-");
    EXPECT_EQ(str(labelAfterInner), "{ALT}g{PAUSE}{ALT}p");
    // The outer send finishes last and rewrites the label with its own text.
    EXPECT_EQ(str(rig.lblSequence->text()), "{SHIFT}{PAUSE}Z");
}

struct RefusalCase {
    const char *sequence;
    std::size_t refused; // attempt number refused by the backend
    const char *keys;
    const char *display;
    // The rows refusing other attempts expect this to be empty.
    std::vector<std::uint8_t> down; // keys whose refused key-up left them down
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << '"' << c.sequence << "\" refusing attempt " << c.refused;
}

class hotkeys_Refused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(hotkeys_Refused, SendEndsAndModifiersGoUp)
{
    Rig rig;
    const RefusalCase &c = GetParam();
    rig.keys.failOnlyEvent(c.refused);
    rig.sender.SendKeysHandler(QString::fromUtf8(c.sequence));
    EXPECT_EQ(str(rig.sent()), c.keys);
    EXPECT_EQ(rig.keys.keysDown(), c.down);
    EXPECT_EQ(str(rig.lblSequence->text()), c.display);
}

// Attempts count from zero over every key event the send tries. In the row refusing 4, the
// attempts before it are Shift down, Ctrl down, V down and V up. A refused attempt does not appear
// in the sent keys.
INSTANTIATE_TEST_SUITE_P(
    hotkeys_Backend, hotkeys_Refused,
    ::testing::Values(
        // The Ctrl key-down is refused: nothing more is typed, Ctrl is still let go.
        RefusalCase{"^A", 0, "Ctrl-", "{CTRL}A", {}},
        RefusalCase{"+^V", 1, "Shift+ Ctrl- Shift-", "{SHIFT}{CTRL}V", {}},
        // A key of the tail refused.
        RefusalCase{"+^V", 2, "Shift+ Ctrl+ Ctrl- Shift-", "{SHIFT}{CTRL}V", {}},
        // The Ctrl key-up refused (so Ctrl stays down at the backend): Shift still goes up.
        RefusalCase{"+^V", 4, "Shift+ Ctrl+ V Shift-", "{SHIFT}{CTRL}V", {17}}));

TEST(hotkeys_Refused, NoLabel)
{
    Rig rig;
    // With a null label, both a malformed tail and a paused chord must still complete without
    // throwing.
    rig.sender.setView({&rig.mapping, nullptr});
    EXPECT_NO_THROW(rig.sender.SendKeysHandler(QStringLiteral("^a)")));
    EXPECT_NO_THROW(rig.sender.SendKeysHandler(QStringLiteral("QZV0.0")));
    EXPECT_TRUE(rig.keys.keysDown().empty());
}

TEST(hotkeys_Wait, ZeroReturnsWithoutRunningEvents)
{
    for (double d : {0.0, -1.0}) {
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        // For 0 and -1 the wait returns at once without running the pending timer.
        controller::HotKeySender::Wait(d);
        EXPECT_FALSE(ran) << d;
        // Runs the timer while ran still exists in this iteration.
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
    }
}

TEST(hotkeys_Wait, RunsWindowEventsForAtLeastTheTime)
{
    int ticks = 0;
    QTimer timer;
    // A 5 ms timer has to tick at least once during a 0.1 s wait.
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer t;
    t.start();
    controller::HotKeySender::Wait(0.1);
    EXPECT_GE(t.elapsed(), 100);
    EXPECT_GE(ticks, 1);
}

TEST(hotkeys_Wait, QuitOfAnInnerLoopDoesNotCutItShort)
{
    // Another nested loop ending (a message box closing) leaves the wait running.
    QTimer::singleShot(10, [] {
        // This loop quits on its first pass, as a closed message box would. The wait must keep
        // running until its own time is up.
        QEventLoop other;
        QTimer::singleShot(0, &other, &QEventLoop::quit);
        other.exec();
    });
    QElapsedTimer t;
    t.start();
    controller::HotKeySender::Wait(0.1);
    EXPECT_GE(t.elapsed(), 100);
}

} // namespace
