// The device-free parts of the companion library: descriptors, translation,
// the pedal table, the hidraw scan and the report queue.
#include "PedalCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace ostrivan;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fields in order: vendor, product, byte offset, left, center and right masks, then the report
// number. -1 is what a layout line without a sixth field parses to, and this value equals the
// built-in 05f3:00ff entry.
const PedalLayout kVec{0x05f3, 0x00ff, 1, 0x01, 0x02, 0x04, -1};

// One descriptor case: a label for failure messages, the raw report descriptor bytes, and whether
// a Report ID item (tag byte 0x85 with one data byte) is expected.
struct DescriptorCase {
    const char *name;
    Bytes desc;
    bool numbered;
};

class DescriptorTest : public testing::TestWithParam<DescriptorCase> {};

// The cases show that descriptorHasReportIds must step over items by their header, not search for
// the byte 0x85. The low two bits of a short item give its data size, with code 3 meaning four
// bytes. Prefix 0xFE starts a long item whose second byte is its data length.
TEST_P(DescriptorTest, FindsReportIdItems)
{
    const auto &c = GetParam();
    EXPECT_EQ(descriptorHasReportIds(c.desc.data(), c.desc.size()), c.numbered) << c.name;
}

// Worked case "long item then report id": 0xFE has length 1 and tag 0x10, so its data is just
// 0x00. The next item, 0x85 0x02, is Report ID 2. In "truncated report id" the final 0x85 has no
// data byte, so it does not count.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, DescriptorTest,
    testing::Values(
        // Usage Page (Generic Desktop), Usage, Collection, 3 buttons, End Collection.
        DescriptorCase{"plain", {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01,
                                 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03,
                                 0x81, 0x02, 0xC0},
                       false},
        DescriptorCase{"report id 1", {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x05,
                                       0x09, 0x81, 0x02, 0xC0},
                       true},
        // 0x85 as the data byte of Usage Page is not a Report ID item.
        DescriptorCase{"0x85 as data", {0x05, 0x85, 0x09, 0x85, 0xA1, 0x01, 0xC0}, false},
        // A long item whose data holds 0x85 is skipped whole.
        DescriptorCase{"long item", {0xFE, 0x02, 0x10, 0x85, 0x01, 0x05, 0x01}, false},
        DescriptorCase{"long item then report id", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x02}, true},
        // Report ID item cut off at the end of the descriptor.
        DescriptorCase{"truncated report id", {0x05, 0x01, 0x85}, false},
        DescriptorCase{"empty", {}, false},
        // Four-byte item (size code 3) containing 0x85 in its data.
        DescriptorCase{"four-byte data", {0x27, 0x85, 0x85, 0x85, 0x85, 0xC0}, false}));

// numbered says whether the device's reports carry a report number. raw is the report as hidraw
// delivers it. ok and bits are the expected return value and the expected second output byte.
struct TranslateCase {
    const char *name;
    PedalLayout layout;
    bool numbered;
    Bytes raw;
    bool ok;
    std::uint8_t bits;
};

class TranslateTest : public testing::TestWithParam<TranslateCase> {};

TEST_P(TranslateTest, GivesProgramReport)
{
    const auto &c = GetParam();
    // out is filled with 0xEE beforehand, so a failed call can be shown to have written nothing. A
    // successful one writes 0 then the pedal bits.
    std::uint8_t out[2] = {0xEE, 0xEE};
    ASSERT_EQ(translateReport(c.layout, c.numbered, c.raw.data(), c.raw.size(), out), c.ok)
        << c.name;
    if (c.ok) {
        EXPECT_EQ(out[0], 0) << c.name;
        EXPECT_EQ(out[1], c.bits) << c.name;
    } else {
        EXPECT_EQ(out[0], 0xEE) << c.name << ": untouched when nothing is delivered";
    }
}

// Offset 2 with masks 0x10, 0x01 and 0x80. In "bits moved" the byte read is 0x91 = 0x80|0x10|0x01,
// so all three pedals are down (7).
const PedalLayout kShuffled{0x1234, 0x5678, 2, 0x10, 0x01, 0x80, -1};
// Needs report number 3 in byte 0 and reads byte 2, where mask 0x02 is the center pedal.
const PedalLayout kNumbered{0x1234, 0x0001, 2, 0x01, 0x02, 0x04, 3};

// The offset counts from the report-number byte, and an unnumbered device has no such byte. So
// kVec's offset 1 reads raw[0] when unnumbered but raw[1] when numbered. A layout with reportId
// -1, such as kVec, accepts any number in byte 0. A report too short to reach the offset fails.
INSTANTIATE_TEST_SUITE_P(
    Reports, TranslateTest,
    testing::Values(
        // hidraw leaves out the report number of an unnumbered device: data at byte 1.
        TranslateCase{"vec left", kVec, false, {0x01, 0x00}, true, kLeftBit},
        TranslateCase{"vec center", kVec, false, {0x02, 0x00}, true, kCenterBit},
        TranslateCase{"vec right", kVec, false, {0x04, 0x00}, true, kRightBit},
        TranslateCase{"vec all", kVec, false, {0x07, 0x00}, true, 7},
        TranslateCase{"vec up", kVec, false, {0x00, 0x00}, true, 0},
        TranslateCase{"vec other bits ignored", kVec, false, {0xF8, 0xFF}, true, 0},
        TranslateCase{"one byte report", kVec, false, {0x05}, true, kLeftBit | kRightBit},
        TranslateCase{"empty report", kVec, false, {}, false, 0},
        TranslateCase{"bits moved", kShuffled, false, {0x00, 0x91}, true, 7},
        TranslateCase{"bits moved center only", kShuffled, false, {0x00, 0x01}, true,
                      kCenterBit},
        TranslateCase{"offset past report", kShuffled, false, {0x91}, false, 0},
        // A numbered device keeps its number as byte 0 in hidraw.
        TranslateCase{"numbered match", kNumbered, true, {0x03, 0x00, 0x02}, true, kCenterBit},
        TranslateCase{"numbered other id", kNumbered, true, {0x04, 0x00, 0x02}, false, 0},
        TranslateCase{"numbered short", kNumbered, true, {0x03, 0x00}, false, 0},
        TranslateCase{"numbered empty", kNumbered, true, {}, false, 0},
        TranslateCase{"numbered vec layout", kVec, true, {0x01, 0x06}, true,
                      kCenterBit | kRightBit},
        // Offset 0 points at the report number, absent on an unnumbered device.
        TranslateCase{"offset zero unnumbered",
                      PedalLayout{1, 1, 0, 0x01, 0x02, 0x04, -1}, false, {0x07}, false, 0}));

// Either null pointer makes the call fail, whatever the size given.
TEST(TranslateNullTest, RejectsNullPointers)
{
    std::uint8_t out[2];
    const std::uint8_t raw[2] = {1, 0};
    EXPECT_FALSE(translateReport(kVec, false, nullptr, 2, out));
    EXPECT_FALSE(translateReport(kVec, false, raw, 2, nullptr));
}

// Expected outcome for one config line: whether it parses, and if so the layout it must give.
struct LineCase {
    const char *line;
    bool ok;
    PedalLayout expect;
};

class LayoutLineTest : public testing::TestWithParam<LineCase> {};

// Every field is compared, because a wrong or shifted field would still leave has_value() true.
TEST_P(LayoutLineTest, Parses)
{
    const auto &c = GetParam();
    auto l = parseLayoutLine(c.line);
    ASSERT_EQ(l.has_value(), c.ok) << c.line;
    if (!c.ok)
        return;
    EXPECT_EQ(l->vendor, c.expect.vendor);
    EXPECT_EQ(l->product, c.expect.product);
    EXPECT_EQ(l->offset, c.expect.offset);
    EXPECT_EQ(l->left, c.expect.left);
    EXPECT_EQ(l->center, c.expect.center);
    EXPECT_EQ(l->right, c.expect.right);
    EXPECT_EQ(l->reportId, c.expect.reportId);
}

// Line form is "vendor:product offset left center right [reportId]", all in hex: offset "a" gives
// 10. Leading blanks, tabs, upper case and a trailing # comment are allowed. Rejected are: ids
// over four digits, a mask or report number over 0xff, a negative offset, an empty product, too
// few or too many fields, and three masks that are all zero. A single zero mask is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Lines, LayoutLineTest,
    testing::Values(
        LineCase{"05f3:00ff 1 01 02 04", true, kVec},
        LineCase{"  05F3:00FF\t1 1 2 4   # the VEC", true, kVec},
        LineCase{"abcd:1 2 10 20 40 3", true, {0xabcd, 1, 2, 0x10, 0x20, 0x40, 3}},
        LineCase{"abcd:0001 a 80 00 01", true, {0xabcd, 1, 10, 0x80, 0, 1, -1}},
        LineCase{"# only a comment", false, {}},
        LineCase{"", false, {}},
        LineCase{"05f3 00ff 1 01 02 04", false, {}},
        LineCase{"05f3:00ff 1 01 02", false, {}},
        LineCase{"05f3:00ff 1 01 02 04 01 99", false, {}},
        LineCase{"05f3:00ff 1 01 02 zz", false, {}},
        LineCase{"105f3:00ff 1 01 02 04", false, {}},
        LineCase{"05f3:00ff 1 100 02 04", false, {}},
        LineCase{"05f3:00ff -1 01 02 04", false, {}},
        LineCase{"05f3: 1 01 02 04", false, {}},
        LineCase{"05f3:00ff 1 00 00 00", false, {}},
        LineCase{"05f3:00ff 1 01 02 04 100", false, {}}));

// The built-in table alone must recognise 05f3:00ff with offset 1 and masks 1, 2 and 4.
TEST(LayoutTableTest, BuiltinHoldsTheVecPedal)
{
    const auto table = builtinLayouts();
    const PedalLayout *vec = findLayout(table, 0x05f3, 0x00ff);
    ASSERT_NE(vec, nullptr);
    EXPECT_EQ(vec->offset, 1u);
    EXPECT_EQ(vec->left, 1);
    EXPECT_EQ(vec->center, 2);
    EXPECT_EQ(vec->right, 4);
}

TEST(LayoutTableTest, ConfLinesAddAndReplaceEntries)
{
    // The comment line and the unparsable line are dropped, and the trailing \r\n is accepted.
    // That leaves exactly two entries.
    const auto conf = parseLayouts("# my pedals\n"
                                   "05f3:00ff 2 10 20 40\n"
                                   "garbage line\n"
                                   "0911:1844 1 01 04 02\r\n");
    ASSERT_EQ(conf.size(), 2u);
    // The config entry for 05f3:00ff replaces the built-in one (offset becomes 2). An unknown id
    // gives nullptr.
    const auto merged = mergeLayouts(builtinLayouts(), conf);
    const PedalLayout *vec = findLayout(merged, 0x05f3, 0x00ff);
    ASSERT_NE(vec, nullptr);
    EXPECT_EQ(vec->offset, 2u);
    EXPECT_EQ(vec->left, 0x10);
    const PedalLayout *other = findLayout(merged, 0x0911, 0x1844);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->center, 0x04);
    EXPECT_EQ(findLayout(merged, 0x0911, 0x1845), nullptr);
}

// One uevent text with the expected result of reading its HID_ID line.
struct HidIdCase {
    const char *uevent;
    bool ok;
    std::uint16_t vendor, product;
};

class HidIdTest : public testing::TestWithParam<HidIdCase> {};

TEST_P(HidIdTest, ReadsUsbIds)
{
    const auto &c = GetParam();
    std::uint16_t v = 0, p = 0;
    ASSERT_EQ(parseHidId(c.uevent, v, p), c.ok) << c.uevent;
    if (c.ok) {
        EXPECT_EQ(v, c.vendor);
        EXPECT_EQ(p, c.product);
    }
}

// HID_ID is bus:vendor:product, each field eight hex digits. Only bus 0003 is accepted. A vendor
// above 0xFFFF (000105F3), a missing product, or no HID_ID line at all is rejected.
INSTANTIATE_TEST_SUITE_P(
    Uevents, HidIdTest,
    testing::Values(
        HidIdCase{"DRIVER=hid-generic\nHID_ID=0003:000005F3:000000FF\nHID_NAME=VEC\n", true,
                  0x05f3, 0x00ff},
        HidIdCase{"HID_ID=0003:00001234:0000ABCD", true, 0x1234, 0xabcd},
        // Bluetooth (0005) and I2C (0018) devices are not USB pedals.
        HidIdCase{"HID_ID=0005:000005F3:000000FF\n", false, 0, 0},
        HidIdCase{"HID_ID=0018:000005F3:000000FF\n", false, 0, 0},
        HidIdCase{"HID_ID=0003:000105F3:000000FF\n", false, 0, 0},
        HidIdCase{"HID_ID=0003:000005F3\n", false, 0, 0},
        HidIdCase{"HID_NAME=x\n", false, 0, 0},
        HidIdCase{"", false, 0, 0}));

// Builds a fake device class folder in a temporary directory. It is wiped before and after each
// test, so leftovers from an earlier run cannot change a scan.
class ScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and sibling tests out of each
        // other's folders.
        root = fs::temp_directory_path() /
               ("ostrivan_scan_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // scanHidraw reads the ids from <name>/device/uevent, so that is the only file each node
    // needs.
    void addNode(const std::string &name, const std::string &uevent)
    {
        fs::create_directories(root / name / "device");
        std::ofstream(root / name / "device" / "uevent") << uevent;
    }
    fs::path root;
};

// The nodes are hidraw0, 2, 3, 7, 10 and X. hidraw0 has an unknown id, hidraw7 has no uevent, and
// hidrawX has no number, so three remain. The expected order 2, 3, 10 shows that the sort is by
// numeric value, not by text, which would put 10 first.
TEST_F(ScanTest, ListsKnownPedalsByHidrawNumber)
{
    addNode("hidraw10", "HID_ID=0003:000005F3:000000FF\n");
    addNode("hidraw2", "HID_ID=0003:000005F3:000000FF\n");
    addNode("hidraw0", "HID_ID=0003:0000046D:0000C52B\n"); // a mouse receiver
    addNode("hidraw3", "HID_ID=0003:00000911:00001844\n");
    addNode("hidrawX", "HID_ID=0003:000005F3:000000FF\n");
    fs::create_directories(root / "hidraw7"); // no uevent
    auto layouts = mergeLayouts(builtinLayouts(), parseLayouts("0911:1844 1 01 02 04"));
    // Node paths are built from the second argument plus the folder entry's name, not from root.
    auto found = scanHidraw(root.string(), "/dev", layouts);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].node, "/dev/hidraw2");
    EXPECT_EQ(found[1].node, "/dev/hidraw3");
    EXPECT_EQ(found[1].layout.vendor, 0x0911);
    EXPECT_EQ(found[2].node, "/dev/hidraw10");
}

TEST_F(ScanTest, MissingFolderFindsNothing)
{
    EXPECT_TRUE(scanHidraw((root / "absent").string(), "/dev", builtinLayouts()).empty());
}

TEST_F(ScanTest, LayoutFileBesideTheLibrary)
{
    // The last path part is replaced by the file name. A path with no slash gives an empty string
    // rather than a name relative to the working directory.
    EXPECT_EQ(pathBeside("/opt/Norvex/Korvalinth/libOstrivan.so", kConfName),
              "/opt/Norvex/Korvalinth/ostrivan-devices.conf");
    EXPECT_EQ(pathBeside("/libOstrivan.so", kConfName), "/ostrivan-devices.conf");
    EXPECT_EQ(pathBeside("libOstrivan.so", kConfName), "");

    const auto conf = root / "ostrivan-devices.conf";
    std::ofstream(conf) << "# extra\n0911:1844 1 01 02 04\nbroken\n";
    // readLayoutFile skips bad lines, and a missing file gives an empty list rather than an error.
    auto layouts = readLayoutFile(conf.string());
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].product, 0x1844);
    EXPECT_TRUE(readLayoutFile((root / "absent.conf").string()).empty());
}

TEST_F(ScanTest, HugeLayoutFileIsReadOnlyInPart)
{
    const auto conf = root / "big.conf";
    {
        std::ofstream out(conf);
        out << "0001:0001 1 01 02 04\n";
        const std::string filler(1000, '#');
        // Writes more than 2 * kMaxLayoutFile bytes of 1001-byte comment lines. The second entry
        // therefore lies well past the bounded part, and the test expects only the first entry.
        for (std::size_t i = 0; i < 2 * kMaxLayoutFile / filler.size(); ++i)
            out << filler << "\n";
        out << "0002:0002 1 01 02 04\n"; // beyond the part read
    }
    auto layouts = readLayoutFile(conf.string());
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].vendor, 1);
}

// A symlink to a regular file is followed. Pipes, folders and devices give nothing, and none of
// them may hold the reader up.
TEST_F(ScanTest, OnlyRegularFilesAreReadAndNoneBlocks)
{
    const std::string line = "0911:1844 1 01 02 04\n";
    const auto regular = root / "regular.conf";
    std::ofstream(regular) << line;
    const auto link = root / "link.conf";
    fs::create_symlink(regular, link);
    const auto quiet = root / "quiet.fifo"; // no writer: a blocking open would wait for one
    const auto busy = root / "busy.fifo";   // a writer with the line waiting in it
    ASSERT_EQ(mkfifo(quiet.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(busy.c_str(), 0600), 0);
    // The reader is opened first, because a non-blocking write-only open of a FIFO with no reader
    // fails. With both ends open, the line sits readable in the pipe.
    const int busyReader = ::open(busy.c_str(), O_RDONLY | O_NONBLOCK);
    const int busyWriter = ::open(busy.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(busyWriter, 0);
    ASSERT_EQ(::write(busyWriter, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    fs::create_directory(root / "folder.conf");

    struct Case {
        fs::path path;
        std::size_t layouts;
    };
    for (const Case &c : {Case{regular, 1}, Case{link, 1}, Case{quiet, 0}, Case{busy, 0},
                          Case{root / "folder.conf", 0}, Case{"/dev/null", 0}, Case{root / "absent", 0}}) {
        // The read runs on its own thread, so that a blocking open shows up as a timeout instead
        // of hanging the whole test.
        auto reading = std::async(std::launch::async, [&] { return readLayoutFile(c.path.string()).size(); });
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << " blocked the read";
            // Lets the stuck open go on so that the test can end.
            ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // get() waits for the thread. After a timeout, the write-side open above has let a
        // read-only open of the FIFO return.
        EXPECT_EQ(reading.get(), c.layouts) << c.path;
    }
    std::string text = "left over";
    // A refused file also clears the output string, so stale text cannot be taken for file
    // contents.
    EXPECT_FALSE(readRegularFile(quiet.string(), 100, text));
    EXPECT_TRUE(text.empty());
    // A limit of 9 gives the first 9 bytes, not a failure.
    EXPECT_TRUE(readRegularFile(regular.string(), 9, text));
    EXPECT_EQ(text, line.substr(0, 9)) << "no more than the limit";
    ::close(busyWriter);
    ::close(busyReader);
}

TEST(DeviceListTest, SplitsOnColons)
{
    // Empty fields from leading, doubled or trailing colons are dropped.
    EXPECT_EQ(splitDeviceList("/a:/b"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(splitDeviceList("::/a::/b:"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(splitDeviceList("").empty());
}

// take() hands out only whole two-byte reports. It copies the largest even count that fits: a size
// of 5 gives 4, leaving the fifth byte of buf untouched, and a size of 1 gives nothing.
TEST(ReportQueueTest, HandsOutWholeReportsOnly)
{
    ReportQueue q;
    const Bytes in = {0, 1, 0, 0, 0, 4};
    ASSERT_EQ(q.push(in.data(), in.size()), in.size());
    std::uint8_t buf[8];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    EXPECT_EQ(q.take(buf, 1), 0u) << "a size smaller than one report takes nothing";
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(q.take(buf, 5), 4u);
    EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{0, 1, 0, 0, 0xEE}));
    EXPECT_EQ(q.take(buf, 8), 2u) << "the report that did not fit comes next";
    EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{0, 4}));
    EXPECT_EQ(q.take(buf, 8), 0u);
}

// After a three-byte push, one byte is left. It stays queued until the next push completes its
// report: {0, 7}.
TEST(ReportQueueTest, OddByteWaitsForItsPartner)
{
    ReportQueue q;
    const std::uint8_t a[3] = {0, 2, 0};
    q.push(a, 3);
    std::uint8_t buf[4];
    EXPECT_EQ(q.take(buf, 4), 2u);
    EXPECT_EQ(q.size(), 1u);
    const std::uint8_t b[1] = {7};
    q.push(b, 1);
    EXPECT_EQ(q.take(buf, 4), 2u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 7);
}

// push() accepts bytes only up to kCapacity and returns how many it took. A full queue takes
// nothing more, and a null buffer takes nothing even though reports are waiting.
TEST(ReportQueueTest, StopsAtCapacity)
{
    ReportQueue q;
    Bytes big(ReportQueue::kCapacity + 10, 0);
    EXPECT_EQ(q.push(big.data(), big.size()), ReportQueue::kCapacity);
    EXPECT_EQ(q.room(), 0u);
    EXPECT_EQ(q.push(big.data(), 2), 0u);
    EXPECT_EQ(q.take(nullptr, 10), 0u);
}

} // namespace
