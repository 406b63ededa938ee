#include "platform/XTestKeyInjection.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

using platform::XTestKeyInjection;

namespace {

TEST(XTestMapping, VirtualKeysBecomeTheirKeysyms)
{
    const std::pair<int, unsigned long> cases[] = {
        {'A', XK_a}, {'Z', XK_z}, {'0', XK_0}, {'9', XK_9},
        {186, XK_semicolon}, {187, XK_equal}, {188, XK_comma}, {189, XK_minus}, {190, XK_period},
        {191, XK_slash}, {192, XK_grave}, {219, XK_bracketleft}, {220, XK_backslash},
        {221, XK_bracketright}, {222, XK_apostrophe},
        {8, XK_BackSpace}, {19, XK_Pause}, {20, XK_Caps_Lock}, {46, XK_Delete}, {40, XK_Down},
        {37, XK_Left}, {38, XK_Up}, {39, XK_Right}, {35, XK_End}, {13, XK_Return}, {27, XK_Escape},
        {47, XK_Help}, {36, XK_Home}, {45, XK_Insert}, {144, XK_Num_Lock}, {34, XK_Next},
        {33, XK_Prior}, {42, XK_Print}, {145, XK_Scroll_Lock}, {9, XK_Tab}, {112, XK_F1},
        {120, XK_F9}, {127, XK_F16}, {16, XK_Shift_L}, {17, XK_Control_L}, {18, XK_Alt_L},
        {32, XK_space}};
    for (const auto &[vk, sym] : cases)
        EXPECT_EQ(XTestKeyInjection::KeysymForVk(static_cast<std::uint8_t>(vk)), sym) << vk;
    for (int vk : {0, 7, 10, 255})
        EXPECT_EQ(XTestKeyInjection::KeysymForVk(static_cast<std::uint8_t>(vk)), 0u) << vk;
}

TEST(XTestMapping, CharactersBecomeTheirKeysyms)
{
    const std::pair<char16_t, unsigned long> cases[] = {
        {u'a', XK_a}, {u'A', XK_A}, {u'_', XK_underscore}, {u'}', XK_braceright}, {u' ', XK_space},
        {u'\u00e9', XK_eacute}, {u'\r', XK_Return}, {u'\t', XK_Tab}, {u'\u20ac', XK_EuroSign},
        {u'\u0431', 0x01000431ul}, {u'\u0001', 0}, {u'\u0085', 0}, {u'\xd800', 0}};
    for (const auto &[ch, sym] : cases)
        EXPECT_EQ(XTestKeyInjection::KeysymForChar(ch), sym) << static_cast<int>(ch);
}

TEST(XTestNoDisplay, FailsWithoutCrashing)
{
    // A display number nobody serves.
    XTestKeyInjection keys(":4711");
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_FALSE(keys.keybd_event('A', 0, 1, 0));
    EXPECT_FALSE(keys.keybd_event('A', 0, 3, 0));
    EXPECT_EQ(keys.VkKeyScanW(u'a'), -1);
    // VK 255 is no key anywhere and sends nothing, with or without a display.
    EXPECT_TRUE(keys.keybd_event(255, 0, 1, 0));
    // Unknown virtual keys fail before any display is needed.
    EXPECT_FALSE(keys.keybd_event(7, 0, 1, 0));
}

} // namespace
