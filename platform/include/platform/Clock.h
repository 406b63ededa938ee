#pragma once

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a clock that never goes back and does not wrap at midnight.
    virtual double monotonicSeconds() = 0;
};

class SystemClock final : public Clock {
public:
    double monotonicSeconds() override;
};

// Settable, for tests.
class ManualClock final : public Clock {
public:
    double monotonic = 1000.0;
    double monotonicSeconds() override { return monotonic; }
    void advance(double s) { monotonic += s; }
};

} // namespace platform
