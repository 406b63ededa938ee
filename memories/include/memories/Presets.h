#pragma once
#include <QString>

#include <array>

namespace memories {

// One ready-made assignment for another firm's transcription program.
struct TypicalApplicationPreset {
    struct Pedal {
        bool pressedRepeat;
        const char *pressedSequence;
        const char *pressedDescription;
        const char *releasedSequence;
        const char *releasedDescription;
    };
    const char *name;
    Pedal left, center, right;
};

// Rows 0 to 5, by the index of the Toolbox's "SET" button.
extern const std::array<TypicalApplicationPreset, 6> TypicalApplicationPresets;

} // namespace memories
