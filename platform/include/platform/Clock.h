#pragma once

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Local time of day, 0 <= s < 86400.
    virtual double secondsSinceMidnight() = 0;
    // Seconds on a clock that never goes back and does not wrap at midnight.
    virtual double monotonicSeconds() = 0;
};

class SystemClock final : public Clock {
public:
    double secondsSinceMidnight() override;
    double monotonicSeconds() override;
};

// Settable, for tests.
class ManualClock final : public Clock {
public:
    double midnight = 36000.0;
    double monotonic = 1000.0;
    double secondsSinceMidnight() override { return midnight; }
    double monotonicSeconds() override { return monotonic; }
    void advance(double s) { midnight += s; if (midnight >= 86400.0) midnight -= 86400.0; monotonic += s; }
};

} // namespace platform
