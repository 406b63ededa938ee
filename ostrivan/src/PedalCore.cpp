/*
 * Turns tables of pedal layouts and hidraw nodes into the program's 2-byte reports. Layout lines
 * come from the built-in table and from an optional file read by readLayoutFile. mergeLayouts
 * merges them by vendor:product, and the later entry wins. scanHidraw reads each hidraw node's
 * uevent for its USB HID_ID and keeps the nodes that have a layout, ordered by hidraw number.
 * translateReport picks one byte of a raw report and maps the layout's masks onto the left, center
 * and right bits. descriptorHasReportIds tells whether raw reports begin with a report number.
 * ReportQueue buffers those bytes and hands them out in whole units only.
 */
#include "PedalCore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrivan {

namespace {

// Generated from pedals.table, the same file the udev rule comes from.
constexpr const char *kBuiltinTable =
#include "BuiltinPedals.inc"
    ;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Reads bare hex digits with no 0x prefix: for "0x1F", from_chars stops at the x and the call
// fails. The value must fit T, so for a one-byte T, 1FF (511) is refused. The input is capped at
// 2*sizeof(T)+8 characters, leading zeros included.
template <typename T> bool parseHex(std::string_view s, T &out)
{
    if (s.empty() || s.size() > 2 * sizeof(T) + 8)
        return false;
    unsigned long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size())
        return false;
    if (v > static_cast<unsigned long long>(static_cast<T>(~T(0))))
        return false;
    out = static_cast<T>(v);
    return true;
}

// Splits on runs of whitespace, so no empty words appear.
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

} // namespace

// Reads at most limit bytes of a regular file. A missing file, a directory or a device yields
// false and an empty out.
bool readRegularFile(const std::string &path, std::size_t limit, std::string &out)
{
    out.clear();
    // Looked at before it is opened: opening a device can act on it.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // And again once open, in case the name was pointed elsewhere meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[4096];
    while (out.size() < limit) {
        // Each read asks for no more than what is left below limit, so out never grows past limit.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Walks the HID report descriptor item by item. A short item is one prefix byte plus 0, 1, 2 or 4
// data bytes, where size code 3 means 4. A long item (0xFE) spans 3 bytes plus the data length
// given in its next byte. A truncated item ends the walk with false.
bool descriptorHasReportIds(const std::uint8_t *desc, std::size_t size)
{
    if (!desc)
        return false;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t prefix = desc[i];
        if (prefix == 0xFE) { // long item: size, tag, data
            if (i + 1 >= size)
                return false;
            i += 3 + desc[i + 1];
            continue;
        }
        std::size_t dataSize = prefix & 0x03;
        if (dataSize == 3)
            dataSize = 4;
        if (i + 1 + dataSize > size)
            return false;
        // Global item, tag 8: Report ID.
        if ((prefix & 0xFC) == 0x84 && dataSize > 0)
            return true;
        i += 1 + dataSize;
    }
    return false;
}

// Offsets count byte 0 as the report number. On an unnumbered device, offset 1 therefore reads
// raw[0]. For a mask hit, a left mask of 0x01 and a center mask of 0x04 on the byte 0x05 give both
// the left and the center bit.
bool translateReport(const PedalLayout &layout, bool numbered, const std::uint8_t *raw,
                     std::size_t size, std::uint8_t out[kProgramReportSize])
{
    if (!raw || !out)
        return false;
    // Windows numbering: byte 0 is the report number; hidraw omits it for
    // devices without numbered reports.
    const std::size_t shift = numbered ? 0 : 1;
    const std::uint8_t reportNumber = numbered ? (size > 0 ? raw[0] : 0) : 0;
    if (numbered && size == 0)
        return false;
    // An unnumbered device has report number 0, so a layout asking for any other report id matches
    // none of its reports.
    if (layout.reportId >= 0 && reportNumber != layout.reportId)
        return false;
    // Offset 0 names the report number itself, which hidraw omits for unnumbered devices.
    if (layout.offset < shift)
        return false;
    const std::size_t at = layout.offset - shift;
    if (at >= size)
        return false;
    const std::uint8_t byte = raw[at];
    std::uint8_t bits = 0;
    if (layout.left && (byte & layout.left))
        bits |= kLeftBit;
    if (layout.center && (byte & layout.center))
        bits |= kCenterBit;
    if (layout.right && (byte & layout.right))
        bits |= kRightBit;
    // Byte 0 of the program's report is always the report number 0.
    out[0] = 0;
    out[1] = bits;
    return true;
}

// Reads a line of the form vendor:product offset left center right [reportId], all in hex.
// Anything after # is ignored. A line with a wrong word count, bad hex, or all three masks zero
// yields nothing.
std::optional<PedalLayout> parseLayoutLine(std::string_view line)
{
    if (auto hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = trim(line);
    if (line.empty())
        return std::nullopt;
    auto w = words(line);
    if (w.size() != 5 && w.size() != 6)
        return std::nullopt;
    auto colon = w[0].find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    PedalLayout l;
    std::uint8_t id = 0;
    if (!parseHex(w[0].substr(0, colon), l.vendor) || !parseHex(w[0].substr(colon + 1), l.product) ||
        !parseHex(w[1], l.offset) || !parseHex(w[2], l.left) || !parseHex(w[3], l.center) ||
        !parseHex(w[4], l.right))
        return std::nullopt;
    if (w.size() == 6) {
        if (!parseHex(w[5], id))
            return std::nullopt;
        l.reportId = id;
    }
    if (!l.left && !l.center && !l.right)
        return std::nullopt;
    return l;
}

// Lines that do not parse are skipped. For a repeated vendor:product, the later line replaces the
// earlier one in its place.
std::vector<PedalLayout> parseLayouts(std::string_view text)
{
    std::vector<PedalLayout> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (auto l = parseLayoutLine(line))
            out = mergeLayouts(std::move(out), {*l});
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// A missing, non-regular or unreadable file yields no layouts, so only the other list applies.
// Text past kMaxLayoutFile bytes is not read.
std::vector<PedalLayout> readLayoutFile(const std::string &path)
{
    std::string text;
    if (!readRegularFile(path, kMaxLayoutFile, text))
        return {};
    return parseLayouts(text);
}

// For /usr/lib/libx.so and the name x.conf this gives /usr/lib/x.conf. A path without a slash
// gives an empty string.
std::string pathBeside(std::string_view modulePath, std::string_view name)
{
    const auto slash = modulePath.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(modulePath.substr(0, slash + 1)) + std::string(name);
}

std::vector<PedalLayout> builtinLayouts() { return parseLayouts(kBuiltinTable); }

// An extra layout overwrites the base entry with the same vendor:product and keeps its position.
// Otherwise it is appended, so among duplicates in extra the last one wins.
std::vector<PedalLayout> mergeLayouts(std::vector<PedalLayout> base,
                                      const std::vector<PedalLayout> &extra)
{
    for (const auto &e : extra) {
        auto it = std::find_if(base.begin(), base.end(), [&](const PedalLayout &b) {
            return b.vendor == e.vendor && b.product == e.product;
        });
        if (it != base.end())
            *it = e;
        else
            base.push_back(e);
    }
    return base;
}

// The pointer points into layouts and stays valid only while that vector is unchanged.
const PedalLayout *findLayout(const std::vector<PedalLayout> &layouts, std::uint16_t vendor,
                              std::uint16_t product)
{
    for (const auto &l : layouts)
        if (l.vendor == vendor && l.product == product)
            return &l;
    return nullptr;
}

// Only the first HID_ID line counts, in the form bus:vendor:product in hex, for example
// HID_ID=0003:00001234:00005678 gives 0x1234 and 0x5678. A bus other than 3 (USB) is refused.
bool parseHidId(std::string_view uevent, std::uint16_t &vendor, std::uint16_t &product)
{
    constexpr std::string_view key = "HID_ID=";
    while (!uevent.empty()) {
        auto nl = uevent.find('\n');
        auto line = trim(uevent.substr(0, nl));
        if (line.substr(0, key.size()) == key) {
            auto v = line.substr(key.size());
            auto c1 = v.find(':');
            auto c2 = c1 == std::string_view::npos ? c1 : v.find(':', c1 + 1);
            if (c2 == std::string_view::npos)
                return false;
            std::uint32_t bus = 0, vid = 0, pid = 0;
            if (!parseHex(v.substr(0, c1), bus) || !parseHex(v.substr(c1 + 1, c2 - c1 - 1), vid) ||
                !parseHex(v.substr(c2 + 1), pid))
                return false;
            if (bus != 0x0003 || vid > 0xFFFF || pid > 0xFFFF)
                return false;
            vendor = static_cast<std::uint16_t>(vid);
            product = static_cast<std::uint16_t>(pid);
            return true;
        }
        if (nl == std::string_view::npos)
            break;
        uevent.remove_prefix(nl + 1);
    }
    return false;
}

std::vector<FoundPedal> scanHidraw(const std::string &sysClassDir, const std::string &devDir,
                                   const std::vector<PedalLayout> &layouts)
{
    std::vector<std::pair<unsigned long, std::string>> names;
    if (DIR *d = opendir(sysClassDir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string_view n = e->d_name;
            constexpr std::string_view prefix = "hidraw";
            // Accepts hidraw followed by one to six decimal digits. Any other entry in the folder
            // is passed over.
            if (n.substr(0, prefix.size()) != prefix || n.size() == prefix.size() ||
                n.size() > prefix.size() + 6)
                continue;
            unsigned long num = 0;
            auto digits = n.substr(prefix.size());
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), num);
            if (ec != std::errc() || p != digits.data() + digits.size())
                continue;
            names.emplace_back(num, std::string(n));
        }
        closedir(d);
    }
    // Sorted by number, not by name, so hidraw10 comes after hidraw2.
    std::sort(names.begin(), names.end());
    std::vector<FoundPedal> out;
    for (const auto &[num, name] : names) {
        std::string uevent;
        // A node without a readable uevent, or without a known layout, is skipped.
        if (!readRegularFile(sysClassDir + "/" + name + "/device/uevent", 4096, uevent))
            continue;
        std::uint16_t vid = 0, pid = 0;
        if (!parseHidId(uevent, vid, pid))
            continue;
        if (const PedalLayout *l = findLayout(layouts, vid, pid))
            out.push_back({devDir + "/" + name, *l});
    }
    return out;
}

// Empty parts are dropped: a::b: gives a and b.
std::vector<std::string> splitDeviceList(std::string_view list)
{
    std::vector<std::string> out;
    while (true) {
        auto c = list.find(':');
        auto part = list.substr(0, c);
        if (!part.empty())
            out.emplace_back(part);
        if (c == std::string_view::npos)
            break;
        list.remove_prefix(c + 1);
    }
    return out;
}

// Copies no more than room() allows and drops the rest. It returns how many bytes were kept.
std::size_t ReportQueue::push(const std::uint8_t *data, std::size_t size)
{
    if (!data)
        return 0;
    const std::size_t n = std::min(size, room());
    bytes_.insert(bytes_.end(), data, data + n);
    return n;
}

std::size_t ReportQueue::take(std::uint8_t *buffer, std::size_t size)
{
    if (!buffer || unit_ == 0)
        return 0;
    // Hands out whole units only: with 7 bytes queued, a unit of 2 and a buffer of 5, it gives 4,
    // and the rest stays queued.
    const std::size_t n = (std::min(size, bytes_.size()) / unit_) * unit_;
    std::copy_n(bytes_.begin(), n, buffer);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

} // namespace ostrivan
