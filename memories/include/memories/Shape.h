#pragma once
#include <array>

namespace memories {

// The shape of the application memories, used by every part that walks them.
constexpr int MemoryCount = 5;        // memories "1" to "5"
constexpr int PedalEventCount = 6;    // pressed and released, for each of three pedals
constexpr int MemoryTextCount = 13;   // six sequences, the name, six descriptions
constexpr int MemoryFlagCount = 6;    // one repeat flag per pedal event
constexpr int MemoryFieldCount = MemoryTextCount + MemoryFlagCount; // what a save writes
constexpr int MemoryNameRow = 6;      // the name among the texts

constexpr bool IsMemoryNumber(int n)
{
    return n >= 1 && n <= MemoryCount;
}

// One pedal event of a memory, in the order of the working copy's repeat
// boxes: its PedalEventCode, where its sequence and description stand among
// the memory's texts (ActiveMapping::texts() order), and its caption.
struct PedalEventRow {
    const char *code;
    int sequence;
    int description;
    const char *caption;
};

constexpr std::array<PedalEventRow, PedalEventCount> PedalEvents = {{
    {"L", 0, 7, "Left Pedal Pressed"},
    {"l", 3, 10, "Left Pedal Released"},
    {"C", 1, 8, "Center Pedal Pressed"},
    {"c", 4, 11, "Center Pedal Released"},
    {"R", 2, 9, "Right Pedal Pressed"},
    {"r", 5, 12, "Right Pedal Released"},
}};

} // namespace memories
