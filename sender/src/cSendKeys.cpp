#include "sender/cSendKeys.h"

#include "platform/KeyInjection.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <cstdint>

namespace {

constexpr std::uint32_t FlagsDown = platform::KEYEVENTF_EXTENDEDKEY;
constexpr std::uint32_t FlagsUp = platform::KEYEVENTF_EXTENDEDKEY | platform::KEYEVENTF_KEYUP;

// The one place a failure gets its source.
SendKeysError makeError(int number, const QString &message)
{
    return SendKeysError{number, cSendKeys::ErrorSource(), message};
}

std::int32_t modifierCode(QChar c)
{
    switch (c.unicode()) {
    case u'+': return VK_SHIFT;
    case u'~': return VK_CONTROL;
    case u'%': return VK_MENU;
    default: return 0;
    }
}

enum class CountParse { Ok, NotANumber, OutOfRange };

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Plain decimal only: blanks, an optional sign, digits with an optional
// fraction, blanks. Rounded to a whole number with halves going to even,
// done on the digits so no binary fraction gets in the way.
CountParse parseCount(const QString &text, std::int32_t &count)
{
    int p = 0;
    const int n = static_cast<int>(text.size());
    while (p < n && isBlank(text[p]))
        ++p;
    bool negative = false;
    if (p < n && (text[p] == u'+' || text[p] == u'-')) {
        negative = text[p] == u'-';
        ++p;
    }
    const int intStart = p;
    while (p < n && text[p] >= u'0' && text[p] <= u'9')
        ++p;
    const int intEnd = p;
    int fracStart = p;
    int fracEnd = p;
    if (p < n && text[p] == u'.') {
        ++p;
        fracStart = p;
        while (p < n && text[p] >= u'0' && text[p] <= u'9')
            ++p;
        fracEnd = p;
    }
    if (intEnd == intStart && fracEnd == fracStart)
        return CountParse::NotANumber;
    while (p < n && isBlank(text[p]))
        ++p;
    if (p != n)
        return CountParse::NotANumber;

    // Anything past 11 significant digits is out of range anyway; stop there
    // so the accumulator cannot overflow.
    std::int64_t magnitude = 0;
    bool tooLarge = false;
    for (int k = intStart; k < intEnd; ++k) {
        magnitude = magnitude * 10 + (text[k].unicode() - u'0');
        if (magnitude > 100'000'000'000LL) {
            tooLarge = true;
            break;
        }
    }
    if (tooLarge)
        return CountParse::OutOfRange;

    if (fracEnd > fracStart) {
        const int first = text[fracStart].unicode() - u'0';
        bool restNonZero = false;
        for (int k = fracStart + 1; k < fracEnd; ++k)
            restNonZero = restNonZero || text[k] != u'0';
        if (first > 5 || (first == 5 && (restNonZero || magnitude % 2 == 1)))
            ++magnitude;
    }

    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return CountParse::OutOfRange;
    count = static_cast<std::int32_t>(value);
    return CountParse::Ok;
}

} // namespace

void KeyNameTable::Add(const QString &name, std::int32_t code)
{
    entries_.emplace_back(name, code);
}

std::int32_t KeyNameTable::Lookup(const QString &name) const
{
    // Case folding keeps the length, so only names of the same length can match.
    for (const auto &[key, code] : entries_)
        if (key.size() == name.size() && key.compare(name, Qt::CaseInsensitive) == 0)
            return code;
    return 0;
}

cSendKeys::cSendKeys(platform::KeyInjection &keys)
    : keys_(keys)
{
    static const std::array<std::pair<const char *, std::int32_t>, 25> named = {{
        {"BACKSPACE", 8}, {"BS", 8}, {"BKSP", 8}, {"BREAK", 19}, {"CAPSLOCK", 20},
        {"DELETE", 46}, {"DEL", 46}, {"DOWN", 40}, {"END", 35}, {"ENTER", 13},
        {"~", 13}, {"ESC", 27}, {"HELP", 47}, {"HOME", 36}, {"INS", 45},
        {"INSERT", 45}, {"LEFT", 37}, {"NUMLOCK", 144}, {"PGDN", 34}, {"PGUP", 33},
        {"PRTSC", 42}, {"RIGHT", 39}, {"SCROLLLOCK", 145}, {"TAB", 9}, {"UP", 38},
    }};
    for (const auto &[name, code] : named)
        table_.Add(QString::fromLatin1(name), code);
    for (int f = 1; f <= 16; ++f)
        table_.Add(QStringLiteral("F%1").arg(f), 111 + f);
}

QString cSendKeys::ErrorSource()
{
    QString exe;
    if (QCoreApplication::instance())
        exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (exe.isEmpty())
        exe = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).completeBaseName();
    return exe + QStringLiteral(".cSendKeys");
}

void cSendKeys::SendKeys(const QString &sKeys, bool Wait)
{
    Q_UNUSED(Wait);
    const int n = static_cast<int>(sKeys.size());
    std::vector<std::int32_t> groups; // ModifierGroupStack, top at the back
    auto at = [&](int pos) { return sKeys[pos - 1]; };

    try {
        int i = 1;
        while (i <= n) {
            const QChar c = at(i);
            if (const std::int32_t mod = modifierCode(c)) {
                if (PeekNextChar(sKeys, i, n) == QStringLiteral("(")) {
                    groups.push_back(mod);
                    KeyDown(mod);
                    i += 2;
                } else {
                    KeyDown(mod);
                    KeyUpReliably(mod);
                    i += 1;
                }
            } else if (c == u')') {
                if (groups.empty())
                    throw makeError(0, QStringLiteral("Invalid sendkeys command: unmatched ) at position %1").arg(i));
                // Popped only once the release went out, so a refused release
                // is retried by the clean-up below.
                KeyUpReliably(groups.back());
                groups.pop_back();
                i += 1;
            } else if (c == u'{') {
                if (i + 2 > n)
                    throw makeError(0, QStringLiteral("Invalid sendkeys command; opening { without content or closing } at position %1").arg(i));
                const qsizetype found = sKeys.indexOf(u'}', i + 1);
                if (found < 0)
                    throw makeError(0, QStringLiteral("Invalid sendkeys command; opening { without closing } at position %1").arg(i));
                const int j = static_cast<int>(found) + 1;
                const int open = i;
                const QString content = sKeys.mid(open, j - open - 1);
                i = j + 1;
                const qsizetype space = content.indexOf(u' ');
                if (space < 0) {
                    KeyPress(content, 1);
                } else {
                    const QString name = content.left(space);
                    const QString countText = content.mid(space + 1);
                    std::int32_t count = 0;
                    switch (parseCount(countText, count)) {
                    case CountParse::NotANumber:
                        throw makeError(0, QStringLiteral("Invalid sendkeys command; key repetitions '%1' is invalid near position %2")
                                               .arg(countText, QString::number(i)));
                    case CountParse::OutOfRange:
                        throw makeError(CountOutOfRangeNumber, QStringLiteral("Invalid sendkeys command; key repetitions '%1' is out of range near position %2")
                                               .arg(countText, QString::number(i)));
                    case CountParse::Ok:
                        break;
                    }
                    KeyPress(name, count);
                }
            } else {
                KeyPress(QString(c), 1);
                i += 1;
            }
        }
        if (!groups.empty())
            throw makeError(0, QStringLiteral("Invalid sendkeys command: more open brackets than close brackets."));
    } catch (const SendKeysError &) {
        while (!groups.empty()) {
            try {
                KeyUpReliably(groups.back());
            } catch (const SendKeysError &) {
                // The original failure is the one to report.
            }
            groups.pop_back();
        }
        throw;
    }
}

void cSendKeys::KeyPress(const QString &sKey, std::int32_t lCount)
{
    std::int32_t code = table_.Lookup(sKey);
    if (code == 0)
        code = KeyCode(sKey);
    if (code == 0)
        throw makeError(UninterpretableKeyNumber, QStringLiteral("Key %1 could not be interpreted.").arg(sKey));
    for (std::int32_t k = 0; k < lCount; ++k) {
        KeyDown(code);
        KeyUpReliably(code);
    }
}

void cSendKeys::KeyDown(std::int32_t vKey)
{
    if (!keys_.keybd_event(static_cast<std::uint8_t>(vKey & 0xFF), 0, FlagsDown, 0))
        throw makeError(PlatformFailureNumber, QStringLiteral("Key event could not be delivered."));
}

void cSendKeys::KeyUp(std::int32_t vKey)
{
    if (!keys_.keybd_event(static_cast<std::uint8_t>(vKey & 0xFF), 0, FlagsUp, 0))
        throw makeError(PlatformFailureNumber, QStringLiteral("Key event could not be delivered."));
}

void cSendKeys::KeyUpReliably(std::int32_t vKey)
{
    // A key left down after its press went out repeats in the focused
    // application, so a refused release gets one more try before it counts.
    if (keys_.keybd_event(static_cast<std::uint8_t>(vKey & 0xFF), 0, FlagsUp, 0))
        return;
    KeyUp(vKey);
}

std::int32_t cSendKeys::KeyCode(const QString &sChar)
{
    if (sChar.isEmpty())
        throw makeError(UninterpretableKeyNumber, QStringLiteral("Key  could not be interpreted."));
    char16_t unit;
    if (keys_.GetVersion() & 0x80000000u) {
        // 9x path: the text goes through the 8-bit code page first.
        const QByteArray ansi = sChar.left(1).toLatin1();
        unit = static_cast<unsigned char>(ansi.isEmpty() ? '?' : ansi[0]);
    } else {
        unit = sChar[0].unicode();
    }
    return keys_.VkKeyScanW(unit) & 0xFF;
}

QString cSendKeys::PeekNextChar(const QString &sKeys, int position, int length) const
{
    if (length == 0)
        length = static_cast<int>(sKeys.size());
    if (position + 1 > length || position + 1 > sKeys.size() || position < 0)
        return QString();
    return sKeys.mid(position, 1);
}
