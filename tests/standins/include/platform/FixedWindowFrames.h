#pragma once
#include "platform/WindowFrames.h"

#include <QMarginsF>

namespace platform {

// The same frame around every window.
class FixedWindowFrames final : public WindowFrames {
public:
    explicit FixedWindowFrames(QMarginsF frame = {}) : frame(frame) {}
    QMarginsF frame;
    QMarginsF extents(QWidget *) override { return frame; }
};

} // namespace platform
