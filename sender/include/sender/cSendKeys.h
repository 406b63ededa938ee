#pragma once
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace platform { class KeyInjection; }

// The virtual-key codes of the modifiers that the sender and the hot-key layer hold.
constexpr std::int32_t VK_SHIFT = 16;
constexpr std::int32_t VK_CONTROL = 17;
constexpr std::int32_t VK_MENU = 18;

// The failure that SendKeys reports: number 0 for the syntax messages,
// 9 for a key that cannot be interpreted, 6 for a repeat count outside the
// 32-bit range and 5 for a key event the window system refused.
struct SendKeysError {
    int number = 0;
    QString source; // the executable's name followed by ".cSendKeys"
    QString message;
};

// Name -> virtual-key code, looked up without regard to case, kept in insertion order.
class KeyNameTable {
public:
    void Add(const QString &name, std::int32_t code);
    // 0 when the name is not in the table.
    std::int32_t Lookup(const QString &name) const;

private:
    std::vector<std::pair<QString, std::int32_t>> entries_;
};

// Turns a text of keys into key events. One object per sequence sent.
class cSendKeys {
public:
    explicit cSendKeys(platform::KeyInjection &keys);

    // Throws SendKeysError on malformed text, after releasing the open groups' modifiers.
    void SendKeys(const QString &sKeys, bool Wait = false);
    void KeyPress(const QString &sKey, std::int32_t lCount);
    void KeyDown(std::int32_t vKey);
    void KeyUp(std::int32_t vKey);
    std::int32_t KeyCode(const QString &sChar);

    const KeyNameTable &Table() const { return table_; }
    static QString ErrorSource();

    static constexpr int PlatformFailureNumber = 5;
    static constexpr int CountOutOfRangeNumber = 6;
    static constexpr int UninterpretableKeyNumber = 9;

private:
    QString PeekNextChar(const QString &sKeys, int position, int length) const;
    // KeyUp with one retry, for releases that must not be lost.
    void KeyUpReliably(std::int32_t vKey);

    platform::KeyInjection &keys_;
    KeyNameTable table_;
};
