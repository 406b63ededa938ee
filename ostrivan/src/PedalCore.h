#pragma once
// The parts of the companion library that do not touch a device: the pedal
// table, report translation and the queue of reports waiting for GetData.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivan {

// Every report handed to the program: report number 0, then the pedal bits.
inline constexpr std::size_t kProgramReportSize = 2;
inline constexpr std::uint8_t kLeftBit = 1, kCenterBit = 2, kRightBit = 4;

struct PedalLayout {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    // Byte of the report (report number at byte 0) holding the pedal bits.
    std::uint32_t offset = 1;
    std::uint8_t left = 0, center = 0, right = 0;
    // Only reports with this number carry the pedals; -1 for any report.
    int reportId = -1;
};

// True when the HID report descriptor declares a Report ID item, i.e. the
// device numbers its reports and hidraw keeps the number as first byte.
bool descriptorHasReportIds(const std::uint8_t *desc, std::size_t size);

// Turns one report as hidraw delivers it into the program's 2-byte form.
// Returns false for a report that carries no pedal state (too short, or
// another report number than the layout's).
bool translateReport(const PedalLayout &layout, bool numbered, const std::uint8_t *raw,
                     std::size_t size, std::uint8_t out[kProgramReportSize]);

// One line "vvvv:pppp offset left center right [reportid]" in hex; comments
// after '#'. nullopt for blank, comment-only or malformed lines.
std::optional<PedalLayout> parseLayoutLine(std::string_view line);
std::vector<PedalLayout> parseLayouts(std::string_view text);

// At most limit bytes of a regular file, read without blocking: a named pipe
// or a device in its place would hold the caller (the program's window thread)
// for good. False, with out empty, for anything but a readable regular file.
bool readRegularFile(const std::string &path, std::size_t limit, std::string &out);

// Lines of a layout file; a missing file, or one that is not a regular file,
// gives none. Only the first kMaxLayoutFile bytes are read.
inline constexpr std::size_t kMaxLayoutFile = 64 * 1024;
std::vector<PedalLayout> readLayoutFile(const std::string &path);
inline constexpr const char *kConfName = "ostrivan-devices.conf";
// The file name in the folder of modulePath; empty when modulePath has no folder.
std::string pathBeside(std::string_view modulePath, std::string_view name);

std::vector<PedalLayout> builtinLayouts();
// Entries of extra replace built-in entries with the same vendor:product.
std::vector<PedalLayout> mergeLayouts(std::vector<PedalLayout> base,
                                      const std::vector<PedalLayout> &extra);
const PedalLayout *findLayout(const std::vector<PedalLayout> &layouts, std::uint16_t vendor,
                              std::uint16_t product);

// HID_ID=0003:0000VVVV:0000PPPP of a uevent file; only USB (bus 0003) counts.
bool parseHidId(std::string_view uevent, std::uint16_t &vendor, std::uint16_t &product);

struct FoundPedal {
    std::string node;
    PedalLayout layout;
};

// Foot pedals among sysClassDir/hidrawN (their uevent under device/),
// ordered by N; node is devDir/hidrawN.
std::vector<FoundPedal> scanHidraw(const std::string &sysClassDir, const std::string &devDir,
                                   const std::vector<PedalLayout> &layouts);

// "a:b:c" -> {"a","b","c"}; empty parts are skipped.
std::vector<std::string> splitDeviceList(std::string_view list);

// Bytes waiting for GetData. Hands out whole reports only; what does not fit
// in the caller's buffer stays for the next call.
class ReportQueue {
public:
    static constexpr std::size_t kCapacity = 4096;
    explicit ReportQueue(std::size_t reportSize = kProgramReportSize) : unit_(reportSize) {}
    std::size_t room() const { return kCapacity - bytes_.size(); }
    std::size_t size() const { return bytes_.size(); }
    // Appends as much as there is room for; returns the bytes taken.
    std::size_t push(const std::uint8_t *data, std::size_t size);
    // Moves whole reports, at most size bytes, into buffer; returns the bytes moved.
    std::size_t take(std::uint8_t *buffer, std::size_t size);

private:
    std::size_t unit_;
    std::deque<std::uint8_t> bytes_;
};

} // namespace ostrivan
