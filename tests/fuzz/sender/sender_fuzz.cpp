// Arbitrary text into SendKeys: it may fail, but only with SendKeysError, and
// it must never leave Shift, Ctrl or Alt down.
#include "platform/RecordingKeyInjection.h"
#include "sender/cSendKeys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Repeat counts go up to 2^31; a run of five or more significant digits would
// only make the run slow, not reach new code.
bool hasHugeNumber(const QString &text)
{
    int significant = 0;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            if (significant > 0 || c != u'0')
                ++significant;
            if (significant >= 5)
                return true;
        } else {
            significant = 0;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    platform::RecordingKeyInjection keys;
    // An odd length spends its first byte on refusing one key event.
    if (size % 2 == 1) {
        keys.failOnlyEvent(data[0] % 64);
        ++data;
        --size;
    }
    if (size > 8192)
        return 0;
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (std::size_t k = 0; k < size / 2; ++k)
        text[static_cast<qsizetype>(k)] = QChar(static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8)));
    if (hasHugeNumber(text))
        return 0;

    cSendKeys sender(keys);
    try {
        sender.SendKeys(text, false);
    } catch (const SendKeysError &e) {
        if (e.message.isEmpty() || !e.source.endsWith(QStringLiteral(".cSendKeys")))
            std::abort();
    }
    for (std::uint8_t vk : keys.keysDown())
        if (vk == 16 || vk == 17 || vk == 18)
            std::abort();
    for (const auto &e : keys.events())
        if (e.scan != 0 || e.extra != 0 || (e.flags != 1 && e.flags != 3))
            std::abort();
    return 0;
}
