#pragma once
#include "platform/WindowFrames.h"

#include <QMargins>

namespace platform {

// The same frame around every window.
class FixedWindowFrames final : public WindowFrames {
public:
    explicit FixedWindowFrames(QMargins frame = {}) : frame(frame) {}
    QMargins frame;
    QMargins extents(QWidget *) override { return frame; }
};

} // namespace platform
