// The repeat's timer on the real event loop.
#include "engine/PreciseTimer.h"
#include "RunEvents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <thread>
#include <vector>

namespace {

using enginetest::runFor;
using enginetest::runUntil;

TEST(engine_PreciseTimer, RepeatsEveryIntervalUntilStopped)
{
    controller::PreciseTimer t;
    t.setInterval(20);
    EXPECT_EQ(t.interval(), 20);
    EXPECT_FALSE(t.isActive());
    std::vector<qint64> at;
    QElapsedTimer clock;
    QObject::connect(&t, &controller::PreciseTimer::timeout, [&] { at.push_back(clock.nsecsElapsed()); });
    clock.start();
    t.start();
    EXPECT_TRUE(t.isActive());
    ASSERT_TRUE(runUntil([&] { return at.size() >= 2; }));
    t.stop();
    EXPECT_FALSE(t.isActive());
    for (std::size_t i = 0; i < at.size(); ++i)
        EXPECT_GE(at[i], static_cast<qint64>(i + 1) * 20'000'000) << "never before its time, tick " << i;
    const std::size_t seen = at.size();
    runFor(0.06);
    EXPECT_EQ(at.size(), seen) << "nothing after the stop";
}

TEST(engine_PreciseTimer, StopDropsAnExpiryNotYetHandled)
{
    controller::PreciseTimer t;
    t.setInterval(5);
    int fired = 0;
    QObject::connect(&t, &controller::PreciseTimer::timeout, [&] { ++fired; });
    t.start();
    // It expires while no events run, then is stopped before they run again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.stop();
    runFor(0.03);
    EXPECT_EQ(fired, 0);
}

TEST(engine_PreciseTimer, StartAgainBeginsAFreshInterval)
{
    controller::PreciseTimer t;
    t.setInterval(200);
    std::vector<qint64> at;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&t, &controller::PreciseTimer::timeout, [&] { at.push_back(clock.nsecsElapsed()); });
    t.start();
    runFor(0.12);
    // The next one is 200 ms from here. Had the start kept the old interval
    // going, it would come sooner, whenever the restart came.
    const std::size_t before = at.size();
    const qint64 restarted = clock.nsecsElapsed();
    t.start();
    ASSERT_TRUE(runUntil([&] { return at.size() > before; }));
    EXPECT_GE(at[before] - restarted, 200'000'000);
    t.stop();
}

} // namespace
