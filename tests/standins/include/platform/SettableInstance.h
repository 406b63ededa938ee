/*
 * Answers anotherCopyRunning from the running field, which a test sets directly.
 */
#pragma once
#include "platform/Process.h"

namespace platform {

class SettableInstance final : public PreviousInstance {
public:
    bool running = false;
    bool anotherCopyRunning() override { return running; }
};

} // namespace platform
