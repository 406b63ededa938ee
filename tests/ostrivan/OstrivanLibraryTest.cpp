// The built companion library, loaded as the program loads it, reading
// named pipes that stand in for pedals through OSTRIVAN_DEVICES.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using StartWatchFn = std::uint8_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t *);
using GetDataFn = std::uint8_t (*)(std::int32_t *, std::uint8_t *, std::int32_t, std::int32_t *);

struct Lib {
    void *so = nullptr;
    StartWatchFn startWatch = nullptr;
    GetDataFn getData = nullptr;
};

const Lib &lib()
{
    static Lib l = [] {
        Lib x;
        x.so = dlopen(OSTRIVAN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (x.so) {
            x.startWatch = reinterpret_cast<StartWatchFn>(dlsym(x.so, "StartWatch"));
            x.getData = reinterpret_cast<GetDataFn>(dlsym(x.so, "GetData"));
        }
        return x;
    }();
    return l;
}

int openFdCount()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

class OstrivanTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lib().so, nullptr) << dlerror();
        ASSERT_NE(lib().startWatch, nullptr);
        ASSERT_NE(lib().getData, nullptr);
        dir = fs::temp_directory_path() /
              ("ostrivan_lib_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        for (int fd : writers)
            ::close(fd);
        unsetenv("OSTRIVAN_DEVICES");
        fs::remove_all(dir);
    }
    std::string fifo(const std::string &name)
    {
        auto p = (dir / name).string();
        EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    void useDevices(const std::string &list) { setenv("OSTRIVAN_DEVICES", list.c_str(), 1); }
    int writer(const std::string &path)
    {
        // The library holds the read end open, so this does not block.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        writers.push_back(fd);
        return fd;
    }
    void closeWriter(int fd)
    {
        ::close(fd);
        std::erase(writers, fd);
    }
    static void send(int fd, const Bytes &b)
    {
        ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    std::int32_t start(std::int32_t device)
    {
        std::int32_t h = 0;
        EXPECT_EQ(lib().startWatch(device, 12, 3, &h), 1) << device;
        EXPECT_GT(h, 0);
        return h;
    }
    struct Opened {
        std::string path;
        std::int32_t handle;
        int writer;
    };
    // A stand-in node, the only pedal, opened by the library and by a writer.
    Opened onlyPedal(const std::string &name)
    {
        const auto path = fifo(name);
        useDevices(path);
        const std::int32_t h = start(255);
        return {path, h, writer(path)};
    }
    // One GetData into a guarded buffer; returns the result and the bytes.
    std::uint8_t read(std::int32_t h, std::int32_t size, Bytes &out)
    {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(size) + 16, 0xEE);
        std::int32_t count = -1;
        const std::uint8_t r = lib().getData(&h, buf.data(), size, &count);
        for (std::size_t i = static_cast<std::size_t>(size); i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 0xEE) << "byte written past size at " << i;
        EXPECT_GE(count, 0);
        EXPECT_LE(count, size);
        out.assign(buf.begin(), buf.begin() + std::max(0, std::min(count, size)));
        return r;
    }
    fs::path dir;
    std::vector<int> writers;
};

TEST_F(OstrivanTest, DeviceNumbersPickPathsFromTheTop)
{
    const auto a = fifo("a"), b = fifo("b");
    useDevices(a + ":" + b);
    const std::int32_t ha = start(255), hb = start(254);
    EXPECT_NE(ha, hb);
    std::int32_t h = 77;
    for (std::int32_t device : {253, 241, 256, 0, -1, 1000, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(lib().startWatch(device, 12, 3, &h), 0) << device;
        EXPECT_EQ(h, 77) << "a failed call leaves the handle alone";
    }
    // Each handle reads its own pipe.
    int wa = writer(a), wb = writer(b);
    send(wa, {0, 1});
    send(wb, {0, 4});
    Bytes got;
    ASSERT_EQ(read(ha, 100, got), 1);
    EXPECT_EQ(got, (Bytes{0, 1}));
    ASSERT_EQ(read(hb, 100, got), 1);
    EXPECT_EQ(got, (Bytes{0, 4}));
}

TEST_F(OstrivanTest, ConstantsAreIgnoredAndNullHandleFails)
{
    const auto a = fifo("a");
    useDevices(a);
    std::int32_t h1 = 0, h2 = 0;
    EXPECT_EQ(lib().startWatch(255, 0, 0, &h1), 1);
    EXPECT_EQ(lib().startWatch(255, -5, 99, &h2), 1);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(lib().startWatch(255, 12, 3, nullptr), 0);
}

TEST_F(OstrivanTest, NoPedalsFails)
{
    useDevices("");
    std::int32_t h = 0;
    EXPECT_EQ(lib().startWatch(255, 12, 3, &h), 0);
    useDevices((dir / "absent").string());
    EXPECT_EQ(lib().startWatch(255, 12, 3, &h), 0) << "a path that cannot be opened";
    const int fds = openFdCount();
    useDevices(dir.string());
    EXPECT_EQ(lib().startWatch(255, 12, 3, &h), 0) << "a folder is no pedal";
    EXPECT_EQ(openFdCount(), fds);
}

TEST_F(OstrivanTest, RepeatedStartWatchKeepsHandleAndLeaksNothing)
{
    const auto a = fifo("a"), b = fifo("b");
    useDevices(a + ":" + b);
    const std::int32_t first = start(255);
    start(254);
    const int before = openFdCount();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(start(255), first);
        std::int32_t h = 0;
        lib().startWatch(253, 12, 3, &h); // fails, as in every activation's tries
    }
    EXPECT_EQ(openFdCount(), before);
}

TEST_F(OstrivanTest, EmptyPipeIsSuccessWithNothing)
{
    const auto a = fifo("a");
    useDevices(a);
    const std::int32_t h = start(255);
    Bytes got;
    // No writer ever connected: a quiet pedal, not an unplugged one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read(h, 100, got), 1);
        EXPECT_TRUE(got.empty());
    }
    writer(a);
    EXPECT_EQ(read(h, 100, got), 1);
    EXPECT_TRUE(got.empty());
}

TEST_F(OstrivanTest, NeverWritesPastSize)
{
    const auto a = fifo("a");
    useDevices(a);
    const std::int32_t h = start(255);
    const int w = writer(a);
    Bytes all;
    for (std::uint8_t i = 0; i < 80; ++i) {
        all.push_back(0);
        all.push_back(i);
    }
    send(w, all); // 160 bytes
    Bytes got, joined;
    struct Step {
        std::int32_t size;
        std::size_t expect;
    };
    // Whole reports only; the rest waits for the next call.
    for (Step s : {Step{1, 0}, Step{0, 0}, Step{3, 2}, Step{100, 100}, Step{7, 6},
                   Step{100, 52}, Step{100, 0}}) {
        ASSERT_EQ(read(h, s.size, got), 1) << s.size;
        EXPECT_EQ(got.size(), s.expect) << s.size;
        joined.insert(joined.end(), got.begin(), got.end());
    }
    EXPECT_EQ(joined, all) << "every report arrives once, in order";
}

TEST_F(OstrivanTest, WriterGoneIsUnplugged)
{
    const auto a = fifo("a");
    useDevices(a);
    const std::int32_t h = start(255);
    const int w = writer(a);
    send(w, {0, 2, 0, 0});
    closeWriter(w);
    Bytes got;
    // What was sent before the unplug still arrives, then one report of all
    // pedals up in a read of its own, then reads fail.
    ASSERT_EQ(read(h, 100, got), 1);
    EXPECT_EQ(got, (Bytes{0, 2, 0, 0}));
    ASSERT_EQ(read(h, 100, got), 1);
    EXPECT_EQ(got, (Bytes{0, 0}));
    for (int i = 0; i < 3; ++i) {
        std::int32_t hh = h, count = 5;
        std::uint8_t buf[100];
        EXPECT_EQ(lib().getData(&hh, buf, 100, &count), 0);
        EXPECT_EQ(count, 0);
    }
    // The next activation opens it afresh, with a new handle.
    const int fdsBefore = openFdCount();
    const std::int32_t again = start(255);
    EXPECT_NE(again, h);
    EXPECT_EQ(openFdCount(), fdsBefore + 1);
    const int w2 = writer(a);
    send(w2, {0, 1});
    ASSERT_EQ(read(again, 100, got), 1);
    EXPECT_EQ(got, (Bytes{0, 1}));
    std::int32_t old = h, count = 0;
    std::uint8_t buf[4];
    EXPECT_EQ(lib().getData(&old, buf, 4, &count), 0) << "the old handle is gone";
}

TEST_F(OstrivanTest, PedalUnpluggedWhileHeldIsLetGoOnce)
{
    struct Step {
        std::int32_t size;
        std::uint8_t result;
        Bytes got;
    };
    struct Case {
        const char *name;
        Bytes before;       // read before the unplug
        Bytes sentLast;     // written, then the writer closes
        std::vector<Step> after;
    };
    const Case cases[] = {
        {"HeldThenUnplugged", {0, 1}, {}, {{100, 1, {0, 0}}, {100, 0, {}}, {100, 0, {}}}},
        {"PressStillQueued", {}, {0, 0, 0, 1}, {{100, 1, {0, 0, 0, 1}}, {100, 1, {0, 0}}, {100, 0, {}}}},
        // A byte short of a report goes with the pedal: the last report stays whole.
        {"StrayByteDropped", {0, 4}, {0, 4, 7}, {{100, 1, {0, 4}}, {100, 1, {0, 0}}, {100, 0, {}}}},
        // The last report waits for a buffer that holds it.
        {"SmallBufferWaits", {0, 2}, {}, {{1, 1, {}}, {2, 1, {0, 0}}, {2, 0, {}}}},
        // More queued than one read takes: the rest first, the last report after it.
        {"QueueDrainsFirst", {}, {0, 1, 0, 3, 0, 2}, {{4, 1, {0, 1, 0, 3}}, {4, 1, {0, 2}}, {4, 1, {0, 0}}, {4, 0, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [a, h, w] = onlyPedal(c.name);
        Bytes got;
        if (!c.before.empty()) {
            send(w, c.before);
            ASSERT_EQ(read(h, 100, got), 1);
            EXPECT_EQ(got, c.before);
        }
        if (!c.sentLast.empty())
            send(w, c.sentLast);
        closeWriter(w);
        for (const Step &s : c.after) {
            EXPECT_EQ(read(h, s.size, got), s.result) << "size " << s.size;
            EXPECT_EQ(got, s.got) << "size " << s.size;
        }
    }
}

TEST_F(OstrivanTest, PedalThatWentAwayWhileHeldKeepsItsAllUpThroughStartWatch)
{
    // Left is held (read), then the pedal goes away one way or another with a
    // center press still unread; then maybe a read that takes that press, and
    // a StartWatch, as an activation's. The old handle still hands out what
    // the pedal sent, then its all-up.
    enum class Away { WriterClosed, NodeRemoved, NodeReplaced };
    struct Case {
        const char *name;
        Away away;
        bool readFirst, startWatchFirst;
    };
    const Case cases[] = {
        {"WriterClosedReadThenStartWatch", Away::WriterClosed, true, true},
        {"NodeRemovedBetweenReads", Away::NodeRemoved, false, false},
        {"NodeRemovedThenStartWatch", Away::NodeRemoved, false, true},
        {"NodeRemovedReadThenStartWatch", Away::NodeRemoved, true, true},
        {"NodeReplacedThenStartWatch", Away::NodeReplaced, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [a, h, w] = onlyPedal(c.name);
        Bytes got;
        send(w, {0, 1});
        ASSERT_EQ(read(h, 100, got), 1);
        EXPECT_EQ(got, (Bytes{0, 1}));
        send(w, {0, 2});
        if (c.away == Away::WriterClosed) {
            closeWriter(w);
        } else if (c.away == Away::NodeRemoved) {
            fs::remove(a); // the writer stays attached to the vanished node
        } else {
            // Another node under the same name, made while the old one still
            // stands, so that it cannot get the old one's inode.
            const auto other = fifo(std::string(c.name) + "-new");
            fs::rename(other, a);
        }
        bool pressRead = false;
        if (c.readFirst) {
            ASSERT_EQ(read(h, 100, got), 1);
            EXPECT_EQ(got, (Bytes{0, 2}));
            pressRead = true;
        }
        if (c.startWatchFirst) {
            std::int32_t fresh = 0;
            // A pipe still there is a pedal plugged in again.
            EXPECT_EQ(lib().startWatch(255, 12, 3, &fresh), c.away == Away::NodeRemoved ? 0 : 1);
            if (c.away != Away::NodeRemoved)
                EXPECT_NE(fresh, h) << "the pedal there now is another one";
        }
        if (!pressRead) {
            ASSERT_EQ(read(h, 100, got), 1);
            EXPECT_EQ(got, (Bytes{0, 2})) << "what it sent before it went";
        }
        ASSERT_EQ(read(h, 100, got), 1);
        EXPECT_EQ(got, (Bytes{0, 0})) << "then every pedal up";
        EXPECT_EQ(read(h, 100, got), 0) << "then nothing more";
    }
}

TEST_F(OstrivanTest, WriterGoneBeforeAnyReadIsUnplugged)
{
    const auto a = fifo("a");
    useDevices(a);
    const std::int32_t h = start(255);
    const int w = writer(a);
    Bytes got;
    ASSERT_EQ(read(h, 100, got), 1); // sees the writer attached
    closeWriter(w);
    EXPECT_EQ(read(h, 100, got), 0) << "no report went out, so none is let go";
}

TEST_F(OstrivanTest, ReplacedNodeIsReopened)
{
    const auto a = fifo("a");
    useDevices(a);
    const std::int32_t h = start(255);
    fs::remove(a);
    std::int32_t hh = 0;
    EXPECT_EQ(lib().startWatch(255, 12, 3, &hh), 0) << "the node vanished";
    fifo("a");
    const std::int32_t h2 = start(255);
    EXPECT_NE(h2, h);
    const int w = writer(a);
    send(w, {0, 4});
    Bytes got;
    ASSERT_EQ(read(h2, 100, got), 1);
    EXPECT_EQ(got, (Bytes{0, 4}));
}

TEST_F(OstrivanTest, BadHandlesAndPointersFail)
{
    const auto a = fifo("a");
    useDevices(a);
    std::int32_t h = start(255);
    std::uint8_t buf[100];
    std::int32_t count = 9;
    EXPECT_EQ(lib().getData(nullptr, buf, 100, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lib().getData(&h, nullptr, 100, &count), 0);
    EXPECT_EQ(lib().getData(&h, buf, 100, nullptr), 0);
    EXPECT_EQ(lib().getData(&h, buf, -1, &count), 0);
    EXPECT_EQ(lib().getData(&h, buf, INT32_MIN, &count), 0);
    for (std::int32_t bad : {0, -1, h + 1000, INT32_MAX}) {
        count = 9;
        EXPECT_EQ(lib().getData(&bad, buf, 100, &count), 0) << bad;
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(lib().getData(&h, buf, 100, &count), 1) << "the good handle still works";
}

} // namespace
