/*
 * Holds a fixed table of six presets, each a name followed by three entries of a flag and two
 * pairs of key sequence and function text.
 */
#include "memories/Presets.h"

namespace memories {

// The count in the type must match the six entries listed. The braces are doubled because
// std::array wraps a plain array. Some entries leave one or both of their pairs as empty strings.
const std::array<TypicalApplicationPreset, 6> TypicalApplicationPresets = {{
    {"Sony-1",
     {true, "{CTRL}{RIGHT}", "F.FORWARD", "{F11}", "STOP"},
     {false, "{F10}", "PLAY", "{F11}", "STOP"},
     {true, "{CTRL}{LEFT}", "REWIND", "{F11}", "STOP"}},
    {"Sony-2",
     {true, "{F4}", "F.FORWARD", "{F9}", "STOP"},
     {false, "{F2}", "PLAY", "{F9}", "STOP"},
     {true, "{F3}", "REWIND", "{F9}", "STOP"}},
    {"McKesson",
     {false, "{CTRL}3", "F.FORWARD", "", ""},
     {false, "{CTRL}2", "PLAY", "", ""},
     {false, "{CTRL}1", "REWIND", "", ""}},
    {"Inscribe",
     {false, "{SHIFT}{CTRL}C", "F.FORWARD", "{SHIFT}{CTRL}Q", "PAUSE"},
     {false, "{SHIFT}{CTRL}X", "PLAY", "{SHIFT}{CTRL}Q", "PAUSE"},
     {false, "{SHIFT}{CTRL}V", "REWIND", "{SHIFT}{CTRL}Q", "PAUSE"}},
    {"Eclipse",
     {true, "{RIGHT}", "F.FORWARD", "", ""},
     {false, "{ALT}J", "PLAY", "{ALT}H", "STOP"},
     {true, "{LEFT}", "REWIND", "", ""}},
    {"SmartCAT",
     {false, "", "", "", ""},
     {false, "{ALT}{F1}", "PLAY", "{ALT}{F3}", "PAUSE"},
     {false, "", "", "", ""}},
}};

} // namespace memories
