#pragma once
#include "memories/Shape.h"

#include <QString>

#include <array>
#include <cstdint>

namespace controller {

// PedalNumber
constexpr std::uint8_t NoPedal = 0, LeftPedal = 1, CenterPedal = 2, RightPedal = 3;

enum PedalEvent : int {
    LeftPedalPressed = 0,
    LeftPedalReleased,
    CenterPedalPressed,
    CenterPedalReleased,
    RightPedalPressed,
    RightPedalReleased,
};

// The program-wide state shared by the windows.
struct Globals {
    QString AppTitle;
    QString VersionText;
    int MessageBoxAnswer = 0;
    bool UsbPedalNotConnected = false;
    std::int32_t UsbPedalHandle = 0;
    bool ToolboxJustClosed = false;

    std::uint8_t CurrentPedal = NoPedal;
    std::uint8_t PreviousPedal = NoPedal;
    bool LeftPedalDown = false, CenterPedalDown = false, RightPedalDown = false;
    // Reference of the 0.05 s debounce, on the monotonic clock (seconds).
    double LeftPressTime = 0, CenterPressTime = 0, RightPressTime = 0;

    std::array<QString, memories::PedalEventCount> DecodedSequences; // by PedalEvent

    bool AlternateCharacters = false;
    QString CurrentKeyStroke;
};

} // namespace controller
