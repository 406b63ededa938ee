#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// The X keyboard map in the terms the sender was written against: which key a
// virtual-key code names, and which key, with which shift state, types a
// character. Built from the server's map by XTestKeyInjection; it knows
// nothing of the connection, so any map can be described to it.
//
// Named keys (Enter, F1, Shift, Print Screen, ...) have fixed codes and are
// the keys that type their keysym unshifted. Layout keys get codes the way a
// Windows layout gives them: a key whose unshifted symbol is a letter or a
// digit gets that letter's or digit's code, one whose unshifted symbol is the
// punctuation a code stands for on a US keyboard gets that code (";" 186,
// "=" 187, ...), any other the code of the US key in its place (the key right
// of L is 186 whatever it types), and what is left a free OEM code.
class KeyboardMap {
public:
    // VkKeyScanW's shift-state byte: AltGr counts as Ctrl + Alt.
    static constexpr std::uint8_t ShiftState = 1;
    static constexpr std::uint8_t CtrlState = 2;
    static constexpr std::uint8_t AltState = 4;

    struct Level {
        unsigned long keysym = 0;
        std::uint8_t shiftState = 0; // what selects this level
    };
    struct Key {
        unsigned keycode = 0;
        std::string name; // XKB key name such as "AC01"; empty when unknown
        std::vector<std::vector<Level>> groups;
        std::uint8_t groupInfo = 0; // XKB's rule for a group the key lacks
    };

    // keys: every keycode of the server, empty ones included. group: the
    // current XKB group.
    void build(std::vector<Key> keys, int group);
    void setGroup(int group);
    int group() const { return group_; }

    // The key the code names now; 0 for none.
    unsigned keycodeFor(std::uint8_t vk) const;
    // VkKeyScanW: the code in the low byte, the shift state in the high byte,
    // -1 when no key types ch. Keypad keys do not count.
    std::int16_t scan(char16_t ch) const;
    // Whether the key types keysym unshifted in the current group.
    bool types(unsigned keycode, unsigned long keysym) const;
    // The highest keycode without any keysym; 0 when there is none.
    unsigned spareKeycode() const;

    // The keysym of a named key's code; 0 for any other code.
    static unsigned long NamedKeysym(std::uint8_t vk);
    // Codes a layout key may get.
    static bool IsLayoutCode(std::uint8_t vk);

private:
    const Key *keyAt(unsigned keycode) const;
    int effectiveGroup(const Key &key) const;
    void derive();

    std::vector<Key> keys_;
    int group_ = 0;
    unsigned vkKeycode_[256] = {};
    std::unordered_map<char16_t, std::int16_t> scans_;
};

} // namespace platform
