#pragma once
// Runs the real event loop in the engine tests, its timers among its events.
#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace enginetest {

// Runs the window events, the real timers among them, for that long.
inline void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace enginetest
