#pragma once
#include "platform/Process.h"

namespace platform {

// Tests: records the request instead of ending.
class RecordingProcess final : public Process {
public:
    bool exited = false;
    int status = -1;
    void exitNow(int s) override { exited = true; status = s; }
};

} // namespace platform
