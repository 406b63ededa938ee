#pragma once
// Runs the real event loop in the engine tests, its timers among its events.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <functional>

namespace enginetest {

// How long a test waits for what the engine is to do before it fails: only a
// program that never does it waits that long, however busy the machine is.
constexpr double Patience = 60.0;

// Runs the window events, the real timers among them, for that long.
inline void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the window events until done holds; false when it still does not after timeout seconds.
inline bool runUntil(const std::function<bool()> &done, double timeout = Patience)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeout * 1000)
        runFor(0.01);
    return done();
}

} // namespace enginetest
