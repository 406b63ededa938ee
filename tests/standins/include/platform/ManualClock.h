#pragma once
#include "platform/Clock.h"

namespace platform {

// Settable, for tests.
class ManualClock final : public Clock {
public:
    double monotonic = 1000.0;
    double monotonicSeconds() override { return monotonic; }
    void advance(double s) { monotonic += s; }
};

} // namespace platform
