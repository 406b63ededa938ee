// A send that runs long between its pauses (a count typed wrong) still asks
// the exit question, and takes nothing else until it ends.
#include "ProgramFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

using controller::Program;
using controller::frmMain;

// The body runs twice from a fresh start, once answering No to the exit question and once Yes, so
// both answers are checked against the same long send.
TEST_F(ProgramTest, DuringALongSendFileExitIsAskedAndNothingElseIsTaken)
{
    const QString kExit = QStringLiteral("Korvalinth - Exit");
    for (const int answer : {platform::vbNo, platform::vbYes}) {
        SCOPED_TRACE(answer == platform::vbYes ? "Yes" : "No");
        // TearDown and the clears reset the fixture between the two answers, so the second run's
        // asked boxes, exit flag and key events don't include the first run's.
        TearDown();
        messages.asked.clear();
        process = {};
        keys.clear();
        pedalAt(255);
        Program &p = startAndHandOver();
        frmMain &m = p.Main();
        std::size_t keysAtQuestion = 0;
        messages.answers = {answer};
        // While the exit box is open, this records how many key events have gone out; the checks
        // below want that count strictly between the send's first event and its last.
        messages.whileOpen = [&](const platform::ScriptedMessageBoxes::Asked &box) {
            if (box.title == kExit)
                keysAtQuestion = keys.events().size();
        };
        std::size_t readsLeftInTheSend = 0;
        bool served = false;
        // A zero-delay timer fires only if the send pumps the event loop. It clicks Toolbox, picks
        // memory 2, queues a center-pedal report, runs both engine timers and asks to exit, all
        // while the send is still running.
        QTimer::singleShot(0, &m, [&] {
            served = true;
            m.cmdToolbox->click();
            m.memoryMenu.mnuApp[1]->trigger();
            usb.queueRead({0, 2}); // the center pedal, read only once the send has ended
            m.engine.TmrHIDRead_Timer();
            m.engine.tmrRepeat_Timer();
            // One pending read after the HID timer ran means the timer left the queued pedal
            // report alone during the send.
            readsLeftInTheSend = usb.pendingReads();
            m.mnuExit->trigger();
        });
        // Each reading of the clock a millisecond on: the send runs for seconds.
        clock.step = 0.001;
        // Shift plus 2000 LEFTs makes 4002 events: a press and release for each LEFT, and shift's
        // press and release.
        m.sender.SendKeysHandler(QStringLiteral("+{LEFT 2000}"));
        clock.step = 0;
        messages.whileOpen = nullptr;

        ASSERT_TRUE(served) << "the send served the windows";
        EXPECT_EQ(boxesTitled(kExit), 1);
        EXPECT_GT(keysAtQuestion, 1u) << "asked during the send";
        EXPECT_LT(keysAtQuestion, 4002u) << "asked during the send";
        EXPECT_EQ(process.exited, answer == platform::vbYes);
        EXPECT_FALSE(p.Configuration().isVisible()) << "the Toolbox button waits for the send";
        EXPECT_EQ(m.txtMemorySelected->text(), QStringLiteral("1")) << "the memory entry waits for the send";
        EXPECT_EQ(readsLeftInTheSend, 1u) << "the pedal is read after the send";
        // Exactly 4002 means neither the Toolbox click, the memory entry nor the pedal added keys
        // while the send ran.
        EXPECT_EQ(keys.events().size(), 4002u) << "no other keys came between the send's";
        EXPECT_TRUE(keys.keysDown().empty());
        // Once the send is over, running the HID timer takes the queued report, and the center
        // pedal's keys follow the send's.
        m.engine.TmrHIDRead_Timer();
        EXPECT_EQ(usb.pendingReads(), 0u);
        EXPECT_GT(keys.events().size(), 4002u) << "the center pedal's press went out after the send";
    }
}

TEST_F(ProgramTest, AShortSendServesNoWindowsBetweenItsKeys)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    frmMain &m = p.Main();
    bool served = false;
    QTimer::singleShot(0, &m, [&] { served = true; });
    clock.step = 0.001;
    // With the clock stepping 1 ms per reading, this send ends before the zero-delay timer is
    // served.
    m.sender.SendKeysHandler(QStringLiteral("+{LEFT 40}")); // well under 0.1 s of keys
    clock.step = 0;
    EXPECT_FALSE(served);
    // 82 events: a press and release for each of the 40 LEFTs, plus shift's press and release.
    EXPECT_EQ(keys.events().size(), 82u);
}
