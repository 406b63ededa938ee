// Loading the companion library, and the scripted stand-in the program's
// tests use in its place.
#include "platform/OstrivanLibrary.h"
#include "platform/ScriptedUsbPedal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::OstrivanLibrary;
using platform::ScriptedUsbPedal;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each test gets its own directory, named by process and test, holding a FIFO that
// OSTRIVAN_DEVICES names.
class UsbLoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("usbloader_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fifoPath = (dir / "pedal").string();
        // The FIFO lets a test write reports and see them come back through GetData.
        ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
        setenv("OSTRIVAN_DEVICES", fifoPath.c_str(), 1);
    }
    void TearDown() override
    {
        if (writer >= 0)
            ::close(writer);
        unsetenv("OSTRIVAN_DEVICES");
        fs::remove_all(dir);
    }
    // Devices 255 down to 241 must all fail StartWatch and leave the handle at 5, and GetData must
    // fail; the second round shows the failure persists when calls repeat.
    static void expectAllFail(OstrivanLibrary &lib)
    {
        for (int round = 0; round < 2; ++round) {
            for (std::int32_t device = 255; device >= 241; --device) {
                std::int32_t h = 5;
                EXPECT_EQ(lib.StartWatch(device, 12, 3, &h), 0) << device;
                EXPECT_EQ(h, 5);
            }
            std::int32_t h = 1, count = 3;
            std::uint8_t buf[100];
            EXPECT_EQ(lib.GetData(&h, buf, 100, &count), 0);
        }
    }
    fs::path dir;
    std::string fifoPath;
    int writer = -1;
};

TEST_F(UsbLoaderTest, MissingLibraryFailsEveryCall)
{
    OstrivanLibrary lib((dir / "libOstrivan.so").string());
    expectAllFail(lib);
}

TEST_F(UsbLoaderTest, RelativePathIsNeverSearched)
{
    // Even a name the loader could find on its search path is refused.
    for (const char *p : {"libOstrivan.so", "./libOstrivan.so", "libc.so.6", ""}) {
        OstrivanLibrary lib(p);
        expectAllFail(lib);
    }
}

TEST_F(UsbLoaderTest, LibraryLackingAnEntryFails)
{
    // This library exports StartWatch but not GetData, yet even StartWatch fails, so a library
    // missing either entry counts as not loaded.
    OstrivanLibrary lib(STARTWATCH_ONLY_PATH);
    expectAllFail(lib);
}

TEST_F(UsbLoaderTest, RealLibraryReadsThePedal)
{
    OstrivanLibrary lib(OSTRIVAN_LIBRARY_PATH);
    std::int32_t h = 0;
    ASSERT_EQ(lib.StartWatch(255, 12, 3, &h), 1);
    EXPECT_GT(h, 0);
    std::int32_t none = 0;
    EXPECT_EQ(lib.StartWatch(254, 12, 3, &none), 0) << "only one stand-in listed";

    // A nonblocking write-open of a FIFO fails when no reader has it open, so success here shows
    // StartWatch left the FIFO open for reading.
    writer = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::uint8_t reports[] = {0, 1, 0, 0};
    ASSERT_EQ(::write(writer, reports, sizeof reports), 4);
    std::uint8_t buf[100] = {};
    std::int32_t count = 0;
    ASSERT_EQ(lib.GetData(&h, buf, 100, &count), 1);
    // The four written bytes come back as one read with count 4.
    EXPECT_EQ(Bytes(buf, buf + count), (Bytes{0, 1, 0, 0}));
}

TEST_F(UsbLoaderTest, LibraryInstalledLaterIsPickedUp)
{
    const auto later = dir / "libOstrivan.so";
    OstrivanLibrary lib(later.string());
    std::int32_t h = 0;
    EXPECT_EQ(lib.StartWatch(255, 12, 3, &h), 0);
    // The first call failed on a missing file; the next one loads the copy, so a failed load is
    // tried again on later calls.
    fs::copy_file(OSTRIVAN_LIBRARY_PATH, later);
    EXPECT_EQ(lib.StartWatch(255, 12, 3, &h), 1);
}

// Answers come from the queue in order first, then from per-device answers, and otherwise fail
// with 0, as for 251.
TEST(UsbScriptedTest, AnswersQueueThenPerDeviceThenFails)
{
    ScriptedUsbPedal pedal;
    pedal.answerDevice(250, 1, 7);
    pedal.queueAnswer(2);
    pedal.queueAnswer(1, 9);
    std::int32_t h = 0;
    EXPECT_EQ(pedal.StartWatch(255, 12, 3, &h), 2);
    EXPECT_EQ(h, 0) << "a failure stores no handle";
    EXPECT_EQ(pedal.StartWatch(254, 12, 3, &h), 1);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(pedal.StartWatch(251, 12, 3, &h), 0);
    EXPECT_EQ(pedal.StartWatch(250, 1, 2, &h), 1);
    EXPECT_EQ(h, 7);
    using Call = ScriptedUsbPedal::StartWatchCall;
    EXPECT_EQ(pedal.startWatchCalls(),
              (std::vector<Call>{{255, 12, 3}, {254, 12, 3}, {251, 12, 3}, {250, 1, 2}}));
}

TEST(UsbScriptedTest, ReadsComeFromTheQueueWithinSize)
{
    ScriptedUsbPedal pedal;
    pedal.queueRead({0, 1, 0, 4});
    pedal.queueRead({0, 2, 0}, 1, 250); // a lying count is passed on
    pedal.queueRead({}, 0);
    std::int32_t h = 3, count = -1;
    std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // A 4-byte report meets a size of 3: three bytes are copied, the fourth stays 0xEE, and count
    // still reports 4.
    EXPECT_EQ(pedal.GetData(&h, buf, 3, &count), 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0, 1, 0, 0xEE})) << "never past size";
    EXPECT_EQ(pedal.GetData(&h, buf, 4, &count), 1);
    EXPECT_EQ(count, 250);
    // The third queued read carries result 0.
    EXPECT_EQ(pedal.GetData(&h, buf, 4, &count), 0);
    EXPECT_EQ(pedal.GetData(&h, buf, 4, &count), 1) << "empty queue: nothing sent";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pedal.pendingReads(), 0u);
    using Call = ScriptedUsbPedal::GetDataCall;
    // Each call records the handle and size it was given.
    EXPECT_EQ(pedal.getDataCalls(), (std::vector<Call>{{3, 3}, {3, 4}, {3, 4}, {3, 4}}));
}

} // namespace
