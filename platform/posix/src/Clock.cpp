#include "platform/Clock.h"

#include <ctime>

namespace platform {

double SystemClock::monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

} // namespace platform
