#pragma once
#include "platform/Clock.h"

namespace platform {

// Settable, for tests.
class ManualClock final : public Clock {
public:
    double monotonic = 1000.0;
    // Added after each reading: time that passes as the program works.
    double step = 0;
    double monotonicSeconds() override
    {
        const double now = monotonic;
        monotonic += step;
        return now;
    }
    void advance(double s) { monotonic += s; }
};

} // namespace platform
