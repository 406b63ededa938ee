#include "platform/KeyboardMap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

namespace {

struct VkSym {
    std::uint8_t vk;
    unsigned long sym;
};

// Keys with a fixed code, whatever the layout.
constexpr VkSym namedKeys[] = {
    {32, XK_space}, {8, XK_BackSpace}, {9, XK_Tab}, {12, XK_Clear}, {13, XK_Return},
    {16, XK_Shift_L}, {17, XK_Control_L}, {18, XK_Alt_L}, {19, XK_Pause}, {20, XK_Caps_Lock},
    {27, XK_Escape}, {33, XK_Prior}, {34, XK_Next}, {35, XK_End}, {36, XK_Home},
    {37, XK_Left}, {38, XK_Up}, {39, XK_Right}, {40, XK_Down}, {41, XK_Select},
    // 42 is the old Print key, which X lacks; Print is Print Screen (44), and
    // desktops start their screenshot tool on it. F35 sits on no keyboard and
    // no desktop binds it, so it gets a spare keycode of its own.
    {42, XK_F35}, {43, XK_Execute}, {44, XK_Print}, {45, XK_Insert}, {46, XK_Delete},
    {47, XK_Help}, {91, XK_Super_L}, {92, XK_Super_R}, {93, XK_Menu},
    {96, XK_KP_0}, {97, XK_KP_1}, {98, XK_KP_2}, {99, XK_KP_3}, {100, XK_KP_4},
    {101, XK_KP_5}, {102, XK_KP_6}, {103, XK_KP_7}, {104, XK_KP_8}, {105, XK_KP_9},
    {106, XK_KP_Multiply}, {107, XK_KP_Add}, {108, XK_KP_Separator}, {109, XK_KP_Subtract},
    {110, XK_KP_Decimal}, {111, XK_KP_Divide},
    {112, XK_F1}, {113, XK_F2}, {114, XK_F3}, {115, XK_F4}, {116, XK_F5}, {117, XK_F6},
    {118, XK_F7}, {119, XK_F8}, {120, XK_F9}, {121, XK_F10}, {122, XK_F11}, {123, XK_F12},
    {124, XK_F13}, {125, XK_F14}, {126, XK_F15}, {127, XK_F16}, {128, XK_F17}, {129, XK_F18},
    {130, XK_F19}, {131, XK_F20}, {132, XK_F21}, {133, XK_F22}, {134, XK_F23}, {135, XK_F24},
    {144, XK_Num_Lock}, {145, XK_Scroll_Lock},
    {160, XK_Shift_L}, {161, XK_Shift_R}, {162, XK_Control_L}, {163, XK_Control_R},
    {164, XK_Alt_L}, {165, XK_Alt_R},
};

// The punctuation the OEM codes stand for on a US keyboard.
constexpr VkSym usPunctuation[] = {
    {186, XK_semicolon}, {187, XK_equal}, {188, XK_comma}, {189, XK_minus},
    {190, XK_period}, {191, XK_slash}, {192, XK_grave}, {219, XK_bracketleft},
    {220, XK_backslash}, {221, XK_bracketright}, {222, XK_apostrophe}, {226, XK_less},
};

// Codes for layout keys that neither their symbol nor their place gives one:
// the OEM codes first, then codes Windows leaves unassigned.
constexpr std::pair<std::uint8_t, std::uint8_t> spareCodes[] = {
    {186, 192}, {219, 223}, {226, 226}, {0x92, 0x96}, {0xE1, 0xE1}, {0xE3, 0xE4},
    {0xE6, 0xE6}, {0xE9, 0xF5}, {0xC1, 0xDA},
};

bool isLetterOrDigitCode(std::uint8_t vk)
{
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
}

// The code of the US key at an XKB key place, 0 for a place off the main block.
std::uint8_t usCodeAt(const std::string &name)
{
    if (name == "TLDE")
        return 192;
    if (name == "BKSL" || name == "AC12")
        return 220;
    if (name == "LSGT")
        return 226;
    static const struct {
        const char *row;
        const char *codes;
    } rows[] = {
        {"AE", "1234567890\xBD\xBB"},
        {"AD", "QWERTYUIOP\xDB\xDD"},
        {"AC", "ASDFGHJKL\xBA\xDE"},
        {"AB", "ZXCVBNM\xBC\xBE\xBF"},
    };
    if (name.size() != 4 || name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9')
        return 0;
    const std::size_t n = static_cast<std::size_t>((name[2] - '0') * 10 + (name[3] - '0'));
    for (const auto &r : rows)
        if (name.compare(0, 2, r.row) == 0 && n >= 1 && n <= std::strlen(r.codes))
            return static_cast<std::uint8_t>(r.codes[n - 1]);
    return 0;
}

// The layout code whose US symbol the keysym is; 0 for none.
std::uint8_t usCodeOf(unsigned long sym)
{
    sym = xkb_keysym_to_lower(static_cast<xkb_keysym_t>(sym));
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<std::uint8_t>('A' + (sym - XK_a));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<std::uint8_t>('0' + (sym - XK_0));
    for (const VkSym &e : usPunctuation)
        if (e.sym == sym)
            return e.vk;
    return 0;
}

// The character a keysym types; 0 for none. The keypad's digits and signs are
// no characters here, as VkKeyScanW never answers with a keypad key.
char32_t characterOf(unsigned long sym)
{
    if (sym >= XK_KP_Space && sym <= XK_KP_Equal)
        return 0;
    return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
}

bool isEmpty(const KeyboardMap::Key &key)
{
    for (const auto &levels : key.groups)
        for (const KeyboardMap::Level &l : levels)
            if (l.keysym != 0)
                return false;
    return true;
}

} // namespace

unsigned long KeyboardMap::NamedKeysym(std::uint8_t vk)
{
    // Asked twice for every key event.
    static const std::array<unsigned long, 256> byCode = [] {
        std::array<unsigned long, 256> a{};
        for (const VkSym &e : namedKeys)
            a[e.vk] = e.sym;
        return a;
    }();
    return byCode[vk];
}

bool KeyboardMap::IsLayoutCode(std::uint8_t vk)
{
    if (isLetterOrDigitCode(vk))
        return true;
    for (const auto &[first, last] : spareCodes)
        if (vk >= first && vk <= last)
            return true;
    return false;
}

void KeyboardMap::build(std::vector<Key> keys, int group)
{
    keys_ = std::move(keys);
    group_ = group;
    derive();
}

void KeyboardMap::setGroup(int group)
{
    if (group == group_)
        return;
    group_ = group;
    derive();
}

const KeyboardMap::Key *KeyboardMap::keyAt(unsigned keycode) const
{
    for (const Key &k : keys_)
        if (k.keycode == keycode)
            return &k;
    return nullptr;
}

int KeyboardMap::effectiveGroup(const Key &key) const
{
    const int n = static_cast<int>(key.groups.size());
    if (n == 0)
        return -1;
    if (group_ >= 0 && group_ < n)
        return group_;
    switch (key.groupInfo & (XkbClampIntoRange | XkbRedirectIntoRange)) {
    case XkbClampIntoRange:
        return group_ < 0 ? 0 : n - 1;
    case XkbRedirectIntoRange: {
        const int to = XkbOutOfRangeGroupNumber(key.groupInfo);
        return to < n ? to : 0;
    }
    default:
        return ((group_ % n) + n) % n;
    }
}

void KeyboardMap::derive()
{
    std::fill(std::begin(vkKeycode_), std::end(vkKeycode_), 0u);
    scans_.clear();
    const std::size_t count = keys_.size();
    std::vector<std::uint8_t> vkOf(count, 0);
    std::vector<unsigned long> unshifted(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const int g = effectiveGroup(keys_[i]);
        if (g >= 0 && !keys_[i].groups[static_cast<std::size_t>(g)].empty())
            unshifted[i] = keys_[i].groups[static_cast<std::size_t>(g)][0].keysym;
    }

    // Named keys: the first key that types the keysym unshifted.
    for (const VkSym &e : namedKeys) {
        for (std::size_t i = 0; i < count; ++i) {
            if (unshifted[i] == e.sym) {
                vkKeycode_[e.vk] = keys_[i].keycode;
                if (vkOf[i] == 0)
                    vkOf[i] = e.vk;
                break;
            }
        }
    }

    // Layout keys: every other key that types a character at some level.
    std::vector<std::size_t> layout;
    for (std::size_t i = 0; i < count; ++i) {
        if (vkOf[i] != 0)
            continue;
        bool typesCharacter = false;
        for (const auto &levels : keys_[i].groups)
            for (const Level &l : levels)
                typesCharacter = typesCharacter || characterOf(l.keysym) != 0;
        if (typesCharacter)
            layout.push_back(i);
    }
    bool taken[256] = {};
    auto give = [&](std::size_t i, std::uint8_t vk) {
        if (vk == 0 || taken[vk] || vkOf[i] != 0)
            return;
        taken[vk] = true;
        vkOf[i] = vk;
        vkKeycode_[vk] = keys_[i].keycode;
    };
    for (std::size_t i : layout)
        give(i, usCodeOf(unshifted[i]));
    for (std::size_t i : layout)
        give(i, usCodeAt(keys_[i].name));
    for (std::size_t i : layout) {
        for (const auto &[first, last] : spareCodes)
            for (int vk = first; vk <= last && vkOf[i] == 0; ++vk)
                give(i, static_cast<std::uint8_t>(vk));
    }

    // Characters of the current group only: a key found in another group would
    // type this group's character instead, a wrong letter with no word. The
    // main block before the extra keys some keyboards have (a keypad's
    // parentheses, say), then the lowest level, then the lower keycode.
    std::size_t widest = 0;
    for (const Key &k : keys_)
        for (const auto &levels : k.groups)
            widest = std::max(widest, levels.size());
    std::vector<bool> inBlock(count);
    for (std::size_t i = 0; i < count; ++i)
        inBlock[i] = keys_[i].name.empty() || keys_[i].name == "SPCE" || usCodeAt(keys_[i].name) != 0;
    auto addCharacters = [&](bool block) {
        for (std::size_t level = 0; level < widest; ++level) {
            for (std::size_t i = 0; i < count; ++i) {
                if (vkOf[i] == 0 || inBlock[i] != block)
                    continue;
                const Key &k = keys_[i];
                const int eff = effectiveGroup(k);
                if (eff < 0 || level >= k.groups[static_cast<std::size_t>(eff)].size())
                    continue;
                const Level &l = k.groups[static_cast<std::size_t>(eff)][level];
                const char32_t ch = characterOf(l.keysym);
                if (ch == 0 || ch > 0xFFFF)
                    continue;
                scans_.emplace(static_cast<char16_t>(ch), static_cast<std::int16_t>((l.shiftState << 8) | vkOf[i]));
            }
        }
    };
    for (const bool block : {true, false})
        addCharacters(block);
}

unsigned KeyboardMap::keycodeFor(std::uint8_t vk) const
{
    return vkKeycode_[vk];
}

std::int16_t KeyboardMap::scan(char16_t ch) const
{
    const auto it = scans_.find(ch);
    return it == scans_.end() ? std::int16_t{-1} : it->second;
}

bool KeyboardMap::types(unsigned keycode, unsigned long keysym) const
{
    const Key *k = keyAt(keycode);
    if (!k)
        return false;
    const int g = effectiveGroup(*k);
    return g >= 0 && !k->groups[static_cast<std::size_t>(g)].empty()
           && k->groups[static_cast<std::size_t>(g)][0].keysym == keysym;
}

unsigned KeyboardMap::spareKeycode() const
{
    // Highest first: the low keycodes are where real keyboards live.
    unsigned best = 0;
    for (const Key &k : keys_)
        if (isEmpty(k))
            best = std::max(best, k.keycode);
    return best;
}

} // namespace platform
