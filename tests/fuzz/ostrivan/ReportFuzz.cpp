// Any descriptor, layout, report bytes and buffer sizes: the translation and
// the report queue must neither crash nor write past what they were given.
#include "PedalCore.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ostrivan;

// Splits the input into a pedal layout, a descriptor and report bytes, then passes the reports
// chunk by chunk through translateReport and a ReportQueue. After each chunk it takes from the
// queue into a buffer of takeSize bytes. It aborts on a malformed translated report or a bad take,
// and when pushed bytes are neither delivered nor queued. Last, it parses the descriptor bytes as
// text into layouts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    PedalLayout layout;
    layout.offset = data[0] % 80;
    layout.left = data[1];
    layout.center = data[2];
    layout.right = data[3];
    // A set top bit means no report ID (-1); otherwise the low seven bits are the ID.
    layout.reportId = (data[4] & 0x80) ? -1 : (data[4] & 0x7F);
    const std::size_t descSize = data[5] % 64;
    // Chunks run from 1 to 70 bytes, so a report can arrive split or several to a chunk.
    const std::uint8_t chunk = static_cast<std::uint8_t>(data[6] % 70 + 1);
    const std::size_t takeSize = data[7];
    data += 8;
    size -= 8;

    const std::size_t d = std::min(descSize, size);
    std::vector<std::uint8_t> desc(data, data + d); // exact size, so ASan sees overreads
    const bool numbered = descriptorHasReportIds(desc.data(), desc.size());
    data += d;
    size -= d;

    ReportQueue queue;
    std::size_t delivered = 0, pushed = 0;
    while (size > 0) {
        const std::size_t n = std::min<std::size_t>(chunk, size);
        std::vector<std::uint8_t> raw(data, data + n);
        std::uint8_t out[kProgramReportSize];
        if (translateReport(layout, numbered, raw.data(), raw.size(), out)) {
            // A translated report must start with 0, with only the low three bits of its second
            // byte set.
            if (out[0] != 0 || (out[1] & ~7u))
                std::abort();
            pushed += queue.push(out, sizeof out);
        }
        data += n;
        size -= n;
        std::vector<std::uint8_t> buf(takeSize);
        const std::size_t got = queue.take(buf.data(), buf.size());
        // A take may return only whole reports and never more than the buffer holds.
        if (got > takeSize || got % kProgramReportSize)
            std::abort();
        delivered += got;
    }
    // Every pushed byte is either delivered or still queued.
    if (delivered + queue.size() != pushed)
        std::abort();

    std::string text(reinterpret_cast<const char *>(desc.data()), desc.size());
    for (const auto &l : parseLayouts(text))
        if (!l.left && !l.center && !l.right)
            std::abort();
    return 0;
}
