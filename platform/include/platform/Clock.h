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

} // namespace platform
