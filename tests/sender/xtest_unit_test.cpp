#include "platform/KeyboardMap.h"
#include "platform/XTestKeyInjection.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>
#define XK_PUBLISHING
#define XK_TECHNICAL
#include <X11/keysym.h>

#include <set>

using platform::KeyboardMap;
using platform::XTestKeyInjection;

namespace {

constexpr std::uint8_t S = KeyboardMap::ShiftState;
constexpr std::uint8_t AltGr = KeyboardMap::CtrlState | KeyboardMap::AltState;

// One group of a key: its keysyms with the usual shift states of levels 1-4.
std::vector<KeyboardMap::Level> levels(std::initializer_list<unsigned long> syms)
{
    static constexpr std::uint8_t states[] = {0, S, AltGr, S | AltGr};
    std::vector<KeyboardMap::Level> out;
    std::size_t k = 0;
    for (unsigned long sym : syms)
        out.push_back({sym, states[k++ % 4]});
    return out;
}

KeyboardMap::Key key(unsigned keycode, const char *name, std::initializer_list<unsigned long> syms)
{
    return {keycode, name, {levels(syms)}, 0};
}

// The part of the pc105 German map that the cases below need.
std::vector<KeyboardMap::Key> germanKeys()
{
    return {
        key(10, "AE01", {XK_1, XK_exclam, XK_onesuperior, XK_exclamdown}),
        key(16, "AE07", {XK_7, XK_slash, XK_braceleft, XK_seveneighths}),
        key(17, "AE08", {XK_8, XK_parenleft, XK_bracketleft, XK_trademark}),
        key(20, "AE11", {XK_ssharp, XK_question, XK_backslash, XK_questiondown}),
        key(24, "AD01", {XK_q, XK_Q, XK_at, XK_Greek_OMEGA}),
        key(29, "AD06", {XK_z, XK_Z, XK_leftarrow, XK_yen}),
        key(34, "AD11", {XK_udiaeresis, XK_Udiaeresis, XK_dead_diaeresis, XK_dead_abovering}),
        key(36, "RTRN", {XK_Return}),
        key(47, "AC10", {XK_odiaeresis, XK_Odiaeresis, XK_dead_doubleacute}),
        key(48, "AC11", {XK_adiaeresis, XK_Adiaeresis, XK_dead_circumflex}),
        key(50, "LFSH", {XK_Shift_L}),
        key(52, "AB01", {XK_y, XK_Y, XK_guillemotright}),
        key(61, "AB10", {XK_minus, XK_underscore, XK_endash}),
        key(65, "SPCE", {XK_space, XK_space, XK_nobreakspace}),
        key(87, "KP1", {XK_KP_End, XK_KP_1}),
        key(94, "LSGT", {XK_less, XK_greater, XK_bar}),
        key(107, "PRSC", {XK_Print, XK_Sys_Req}),
        // Extra keys off the main block, as the evdev map has them.
        key(126, "I126", {XK_plusminus}),
        key(187, "I187", {XK_parenleft}),
        {200, "", {}, 0},
        {255, "", {}, 0},
    };
}

std::vector<KeyboardMap::Key> frenchKeys()
{
    return {
        key(10, "AE01", {XK_ampersand, XK_1, XK_dead_caron}),
        key(19, "AE10", {XK_agrave, XK_0, XK_at}),
        key(24, "AD01", {XK_a, XK_A, XK_ae, XK_AE}),
        key(38, "AC01", {XK_q, XK_Q, XK_at}),
        key(48, "AC11", {XK_ugrave, XK_percent, XK_dead_circumflex}),
        key(59, "AB08", {XK_semicolon, XK_period}),
    };
}

struct ScanCase {
    const char *layout;
    char16_t ch;
    unsigned keycode; // 0: no key types it
    std::uint8_t shift;
};

void PrintTo(const ScanCase &c, std::ostream *os)
{
    *os << c.layout << " U+" << std::hex << static_cast<int>(c.ch);
}

class KeyboardMapScan : public ::testing::TestWithParam<ScanCase> {};

// The code VkKeyScanW gives must name the key that types the character, and
// the high byte must say which shift state the character needs.
TEST_P(KeyboardMapScan, CodeNamesTheKeyThatTypesTheCharacter)
{
    const ScanCase &c = GetParam();
    KeyboardMap map;
    map.build(std::string(c.layout) == "de" ? germanKeys() : frenchKeys(), 0);
    const std::int16_t scan = map.scan(c.ch);
    if (c.keycode == 0) {
        EXPECT_EQ(scan, -1);
        return;
    }
    ASSERT_NE(scan, -1);
    const auto vk = static_cast<std::uint8_t>(scan & 0xFF);
    EXPECT_NE(vk, 0);
    EXPECT_NE(vk, 255);
    EXPECT_EQ(map.keycodeFor(vk), c.keycode);
    EXPECT_EQ(scan >> 8, c.shift);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyboardMapScan,
    ::testing::Values(
        ScanCase{"de", u'\u00fc', 34, 0}, ScanCase{"de", u'\u00dc', 34, S},  // ü Ü
        ScanCase{"de", u'\u00f6', 47, 0}, ScanCase{"de", u'\u00e4', 48, 0},  // ö ä
        ScanCase{"de", u'\u00df', 20, 0}, ScanCase{"de", u'?', 20, S},       // ß ?
        ScanCase{"de", u'@', 24, AltGr}, ScanCase{"de", u'{', 16, AltGr},
        ScanCase{"de", u'\\', 20, AltGr}, ScanCase{"de", u'|', 94, AltGr},
        ScanCase{"de", u'z', 29, 0}, ScanCase{"de", u'Y', 52, S},
        ScanCase{"de", u'1', 10, 0}, ScanCase{"de", u'!', 10, S},
        ScanCase{"de", u'-', 61, 0}, ScanCase{"de", u'<', 94, 0},
        ScanCase{"de", u'\r', 36, 0}, ScanCase{"de", u' ', 65, 0},
        ScanCase{"de", u'\u00a0', 65, AltGr},                                 // no-break space
        ScanCase{"de", u'\u03a9', 24, S | AltGr},                             // Ω
        ScanCase{"de", u'(', 17, S}, ScanCase{"de", u'\u00b1', 126, 0},     // the main block first; ±
        ScanCase{"de", u'\u0431', 0, 0}, ScanCase{"de", u'\u00ea', 0, 0},     // б, ê (dead keys only)
        ScanCase{"fr", u'\u00f9', 48, 0}, ScanCase{"fr", u'%', 48, S},       // ù
        ScanCase{"fr", u'1', 10, S}, ScanCase{"fr", u'&', 10, 0},
        ScanCase{"fr", u'0', 19, S}, ScanCase{"fr", u'\u00e0', 19, 0},      // à
        ScanCase{"fr", u'@', 19, AltGr}, ScanCase{"fr", u'a', 24, 0},
        ScanCase{"fr", u'q', 38, 0}, ScanCase{"fr", u'.', 59, S}));

TEST(KeyboardMap, LayoutCodesFollowTheSymbolThenThePlace)
{
    KeyboardMap de;
    de.build(germanKeys(), 0);
    // The letter and digit codes go by what the key types, as on Windows.
    EXPECT_EQ(de.keycodeFor('Z'), 29u);
    EXPECT_EQ(de.keycodeFor('Y'), 52u);
    EXPECT_EQ(de.keycodeFor('Q'), 24u);
    EXPECT_EQ(de.keycodeFor('7'), 16u);
    EXPECT_EQ(de.keycodeFor(189), 61u); // the minus key, though it sits where US has "/"
    EXPECT_EQ(de.keycodeFor(219), 34u); // ü in the place of US "["
    EXPECT_EQ(de.keycodeFor(186), 47u); // ö in the place of US ";"
    EXPECT_EQ(de.scan(u'\u00fc'), 219);

    KeyboardMap fr;
    fr.build(frenchKeys(), 0);
    EXPECT_EQ(fr.keycodeFor('1'), 10u); // the top row keeps its digit codes
    EXPECT_EQ(fr.keycodeFor('A'), 24u);
    EXPECT_EQ(fr.keycodeFor('Q'), 38u);
    EXPECT_EQ(fr.keycodeFor(186), 59u); // semicolon by its symbol
}

TEST(KeyboardMap, NamedKeysAreTheKeysThatTypeThemUnshifted)
{
    KeyboardMap de;
    de.build(germanKeys(), 0);
    EXPECT_EQ(de.keycodeFor(13), 36u);
    EXPECT_EQ(de.keycodeFor(16), 50u);
    EXPECT_EQ(de.keycodeFor(160), 50u);
    EXPECT_EQ(de.keycodeFor(32), 65u);
    EXPECT_EQ(de.keycodeFor(44), 107u);  // Print Screen
    EXPECT_EQ(de.keycodeFor(42), 0u);    // {PRTSC} is not Print Screen
    EXPECT_EQ(de.keycodeFor(97), 0u);    // KP_1 only with Num Lock
    EXPECT_EQ(de.keycodeFor(124), 0u);   // F13 nowhere
    EXPECT_EQ(de.spareKeycode(), 255u);
    EXPECT_TRUE(de.types(24, XK_q));
    EXPECT_FALSE(de.types(24, XK_at));
    EXPECT_FALSE(de.types(200, XK_F13));

    std::vector<KeyboardMap::Key> keys = germanKeys();
    keys.back().groups = {levels({XK_F35, XK_F35})};
    de.build(keys, 0);
    EXPECT_EQ(de.keycodeFor(42), 255u);
    EXPECT_EQ(de.spareKeycode(), 200u);
}

TEST(KeyboardMap, CodesAreDistinctAndRunOutQuietly)
{
    // A layout whose keys have no known places and type no Latin letter:
    // every key gets a code of its own while codes last.
    std::vector<KeyboardMap::Key> keys;
    for (unsigned k = 0; k < 70; ++k)
        keys.push_back({100 + k, "", {levels({0x01000430ul + k})}, 0});
    KeyboardMap map;
    map.build(keys, 0);
    std::set<int> codes;
    int typed = 0;
    for (unsigned k = 0; k < 70; ++k) {
        const std::int16_t scan = map.scan(static_cast<char16_t>(0x430 + k));
        if (scan == -1)
            continue;
        ++typed;
        const auto vk = static_cast<std::uint8_t>(scan);
        EXPECT_TRUE(KeyboardMap::IsLayoutCode(vk)) << int(vk);
        EXPECT_FALSE(KeyboardMap::NamedKeysym(vk)) << int(vk);
        EXPECT_EQ(map.keycodeFor(vk), 100 + k);
        codes.insert(vk);
    }
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(typed));
    EXPECT_GE(typed, 48) << "fewer codes than a full keyboard's layout keys";
    EXPECT_LT(typed, 70) << "more codes than a byte leaves";
}

TEST(KeyboardMap, OnlyTheCurrentGroupTypesAndOutOfRangeRules)
{
    // "us,ru": two groups on the letter keys, one on Shift.
    std::vector<KeyboardMap::Key> keys = {
        {38, "AC01", {levels({XK_a, XK_A}), levels({XK_Cyrillic_ef, XK_Cyrillic_EF})}, 0},
        {39, "AC02", {levels({XK_s, XK_S}), levels({XK_Cyrillic_yeru, XK_Cyrillic_YERU})}, 0},
        {50, "LFSH", {levels({XK_Shift_L})}, 0},
    };
    KeyboardMap map;
    map.build(keys, 1);
    EXPECT_EQ(map.scan(u'\u0444'), 'A');  // ф on the A key, by its place
    // Only in the other group: its key would type ф here, so it has none.
    EXPECT_EQ(map.scan(u'a'), -1);
    EXPECT_EQ(map.scan(u'\u042b'), 0x100 | 'S');
    EXPECT_EQ(map.keycodeFor(16), 50u);   // one group wraps
    EXPECT_TRUE(map.types(38, XK_Cyrillic_ef));
    map.setGroup(0);
    EXPECT_TRUE(map.types(38, XK_a));
    EXPECT_EQ(map.scan(u'a'), 'A');
    EXPECT_EQ(map.scan(u'\u0444'), -1);

    struct Rule {
        std::uint8_t info;
        int group;
        unsigned long unshifted;
    } rules[] = {
        {0, 2, XK_a},                                   // wrap: 2 % 2
        {0, 3, XK_b},                                   // wrap: 3 % 2
        {XkbClampIntoRange, 3, XK_b},                   // the last group
        {XkbRedirectIntoRange | (1 << 4), 2, XK_b},     // group 2 of the rule
        {XkbRedirectIntoRange | (3 << 4), 2, XK_a},     // a group the key lacks: the first
    };
    for (const Rule &r : rules) {
        KeyboardMap m;
        m.build({{10, "", {levels({XK_a}), levels({XK_b})}, r.info}}, r.group);
        EXPECT_TRUE(m.types(10, r.unshifted)) << int(r.info) << " group " << r.group;
    }
}

TEST(KeyboardMap, VirtualKeysNameTheKeysOfTheirUsKeysyms)
{
    const std::pair<int, unsigned long> cases[] = {
        {'A', XK_a}, {'Z', XK_z}, {'0', XK_0}, {'9', XK_9},
        {186, XK_semicolon}, {187, XK_equal}, {188, XK_comma}, {189, XK_minus}, {190, XK_period},
        {191, XK_slash}, {192, XK_grave}, {219, XK_bracketleft}, {220, XK_backslash},
        {221, XK_bracketright}, {222, XK_apostrophe},
        {8, XK_BackSpace}, {19, XK_Pause}, {20, XK_Caps_Lock}, {46, XK_Delete}, {40, XK_Down},
        {37, XK_Left}, {38, XK_Up}, {39, XK_Right}, {35, XK_End}, {13, XK_Return}, {27, XK_Escape},
        {47, XK_Help}, {36, XK_Home}, {45, XK_Insert}, {144, XK_Num_Lock}, {34, XK_Next},
        {33, XK_Prior}, {42, XK_F35}, {44, XK_Print}, {145, XK_Scroll_Lock}, {9, XK_Tab}, {112, XK_F1},
        {120, XK_F9}, {127, XK_F16}, {16, XK_Shift_L}, {17, XK_Control_L}, {18, XK_Alt_L},
        {32, XK_space}};
    // One key for each keysym, unnamed, so that only the keysym can tell the code.
    std::vector<KeyboardMap::Key> keys;
    unsigned keycode = 8;
    for (const auto &c : cases)
        keys.push_back(key(keycode++, "", {c.second}));
    KeyboardMap m;
    m.build(keys, 0);
    keycode = 8;
    for (const auto &[vk, sym] : cases)
        EXPECT_EQ(m.keycodeFor(static_cast<std::uint8_t>(vk)), keycode++) << vk;
    for (int vk : {0, 7, 10, 255})
        EXPECT_EQ(m.keycodeFor(static_cast<std::uint8_t>(vk)), 0u) << vk;
    // Layout codes have no fixed key; named ones are never layout codes.
    EXPECT_EQ(KeyboardMap::NamedKeysym('A'), 0u);
    EXPECT_EQ(KeyboardMap::NamedKeysym(186), 0u);
    for (int vk = 1; vk < 255; ++vk)
        EXPECT_FALSE(KeyboardMap::IsLayoutCode(static_cast<std::uint8_t>(vk))
                     && KeyboardMap::NamedKeysym(static_cast<std::uint8_t>(vk)))
            << vk;
}

TEST(XTestNoDisplay, FailsWithoutCrashing)
{
    // A display number nobody serves.
    XTestKeyInjection keys(":4711");
    EXPECT_FALSE(keys.keybd_event('A', 0, 1, 0));
    EXPECT_FALSE(keys.keybd_event('A', 0, 3, 0));
    EXPECT_EQ(keys.VkKeyScanW(u'a'), -1);
    // VK 255 is no key anywhere and sends nothing, with or without a display.
    EXPECT_TRUE(keys.keybd_event(255, 0, 1, 0));
    // Unknown virtual keys fail before any display is needed.
    EXPECT_FALSE(keys.keybd_event(7, 0, 1, 0));
    keys.letGo();
}

} // namespace
