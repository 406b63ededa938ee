#pragma once

// The program's pictures, compiled into the korvalinth_resources library.
//
// Linking korvalinth_resources is enough: its resource object is linked into
// every program that links the library, directly or through another static
// library, and registers the pictures before main(). korvalinthInitResources()
// registers them explicitly as well; call it once at start-up where a link
// setup might drop unreferenced objects. Registering twice is harmless.

// Where a picture has an "@2x" twin (fascia, toolbox, logo), load the plain
// name for 96 DPI and the "@2x" name on high-density screens; Qt takes the
// device pixel ratio from the suffix.
namespace korvalinth::pictures {

// Foot pedal behind the main window's marks and labels, 320 x 280.
inline constexpr const char fascia[] = ":/korvalinth/fascia.png";
inline constexpr const char fascia2x[] = ":/korvalinth/fascia@2x.png";
// Picture of the Toolbox button, 24 x 24 on a clear ground.
inline constexpr const char toolbox[] = ":/korvalinth/toolbox.png";
inline constexpr const char toolbox2x[] = ":/korvalinth/toolbox@2x.png";
// Product logo of the start-up and About windows, 159 x 48 on a clear ground.
inline constexpr const char logo[] = ":/korvalinth/logo.png";
inline constexpr const char logo2x[] = ":/korvalinth/logo@2x.png";
// Program icon, 256 x 256; the same icon at each size in programIconSizes is
// ":/korvalinth/korvalinth-<size>.png".
inline constexpr const char programIcon[] = ":/korvalinth/korvalinth.png";
inline constexpr int programIconSizes[] = {16, 32, 48, 64, 128, 256};

}  // namespace korvalinth::pictures

// Registers the pictures with Qt's resource system.
void korvalinthInitResources();
