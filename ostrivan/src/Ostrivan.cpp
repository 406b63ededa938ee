// The two entry points of the companion library. Everything else in the
// library is built with hidden visibility.
//
// Device numbers: 255 is the first foot pedal found, 254 the second, and so on.
// Pedals are the hidraw nodes whose USB ids are in the pedal table (built in,
// extended by ostrivan-devices.conf beside this library), ordered by hidraw
// number. When OSTRIVAN_DEVICES is set it lists stand-in nodes instead
// (colon-separated paths, empty parts skipped), whose bytes are the program's
// 2-byte reports already and are passed on untranslated.
//
// A stand-in that is a named pipe counts as unplugged once a writer has been
// seen (data or an empty pipe with a writer attached) and then no writer is
// left. Before any writer appears, an empty pipe is a quiet pedal.
//
// A pedal that goes away (its device fails, its node vanishes or names another
// device) hands out what it sent before, then, if it ever handed out a
// report, one read of its own with a single report of every pedal up, so that
// a pedal held at the unplug is let go; after that GetData fails. Its handle
// keeps working until that all-up is read, through later StartWatch calls too.
//
// StartWatch may be called again and again without a stop: a pedal that is
// already open and still healthy keeps its handle; one that was unplugged, or
// whose node now names another device, is closed and opened afresh.

#include "PedalCore.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#define OSTRIVAN_EXPORT extern "C" __attribute__((visibility("default")))

OSTRIVAN_EXPORT std::uint8_t StartWatch(std::int32_t device, std::int32_t a, std::int32_t b,
                                        std::int32_t *handle);
OSTRIVAN_EXPORT std::uint8_t GetData(std::int32_t *handle, std::uint8_t *buffer,
                                     std::int32_t size, std::int32_t *count);

namespace {

using namespace ostrivan;

constexpr std::size_t kMaxOpen = 16;
// Bounds one GetData even against a device that floods reports we drop.
constexpr int kMaxReadsPerCall = 256;

struct OpenPedal {
    std::int32_t handle = 0;
    std::string path;
    int fd = -1;
    bool standIn = false;
    bool numbered = false;
    PedalLayout layout;
    bool writerSeen = false;
    bool gone = false;
    bool handedOut = false;  // a report went to the program
    bool allUpGiven = false; // the last report after the unplug
    dev_t dev = 0;
    ino_t ino = 0;
    ReportQueue queue;
};

struct Candidate {
    std::string path;
    bool standIn = false;
    PedalLayout layout;
};

std::vector<std::unique_ptr<OpenPedal>> &openPedals()
{
    static std::vector<std::unique_ptr<OpenPedal>> pedals;
    return pedals;
}

std::int32_t g_lastHandle = 0;

std::int32_t nextHandle()
{
    auto inUse = [](std::int32_t h) {
        for (const auto &p : openPedals())
            if (p->handle == h)
                return true;
        return false;
    };
    do {
        g_lastHandle = g_lastHandle >= INT32_MAX ? 1 : g_lastHandle + 1;
    } while (inUse(g_lastHandle));
    return g_lastHandle;
}

void closePedal(OpenPedal &p)
{
    if (p.fd >= 0)
        ::close(p.fd);
    p.fd = -1;
}

std::vector<PedalLayout> currentLayouts()
{
    Dl_info info{};
    auto layouts = builtinLayouts();
    if (!dladdr(reinterpret_cast<void *>(&StartWatch), &info) || !info.dli_fname)
        return layouts;
    const std::string conf = pathBeside(info.dli_fname, kConfName);
    if (conf.empty())
        return layouts;
    return mergeLayouts(std::move(layouts), readLayoutFile(conf));
}

std::vector<Candidate> candidates()
{
    std::vector<Candidate> out;
    if (const char *list = secure_getenv("OSTRIVAN_DEVICES")) {
        for (auto &p : splitDeviceList(list))
            out.push_back({std::move(p), true, {}});
        return out;
    }
    for (auto &f : scanHidraw("/sys/class/hidraw", "/dev", currentLayouts()))
        out.push_back({std::move(f.node), false, f.layout});
    return out;
}

// A node that vanished or now names another device: the pedal went away.
bool nodeMoved(const OpenPedal &p)
{
    struct stat st{};
    if (::stat(p.path.c_str(), &st) != 0)
        return true;
    return st.st_dev != p.dev || st.st_ino != p.ino;
}

void markGone(OpenPedal &p)
{
    p.gone = true;
    closePedal(p);
}

bool readNumbered(int fd)
{
    int descSize = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &descSize) < 0 || descSize <= 0)
        return false;
    auto desc = std::make_unique<hidraw_report_descriptor>();
    desc->size = static_cast<__u32>(std::min(descSize, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd, HIDIOCGRDESC, desc.get()) < 0)
        return false;
    return descriptorHasReportIds(desc->value, desc->size);
}

OpenPedal *findHandle(std::int32_t handle)
{
    for (auto &p : openPedals())
        if (p->handle == handle)
            return p.get();
    return nullptr;
}

// Moves what the device has sent into the pedal's queue, without blocking.
void pump(OpenPedal &p)
{
    if (p.fd < 0)
        return;
    std::uint8_t raw[4096];
    for (int reads = 0; reads < kMaxReadsPerCall && p.queue.room() >= kProgramReportSize;
         ++reads) {
        const std::size_t want = p.standIn ? std::min(sizeof raw, p.queue.room()) : sizeof raw;
        const ssize_t n = ::read(p.fd, raw, want);
        if (n > 0) {
            p.writerSeen = true;
            if (p.standIn) {
                p.queue.push(raw, static_cast<std::size_t>(n));
            } else {
                std::uint8_t report[kProgramReportSize];
                if (translateReport(p.layout, p.numbered, raw, static_cast<std::size_t>(n),
                                    report))
                    p.queue.push(report, sizeof report);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // On a pipe this means a writer is attached.
            p.writerSeen = true;
            return;
        }
        if (n == 0 && p.standIn && !p.writerSeen)
            return;
        // ENODEV, EIO, or the last writer gone: the pedal was unplugged.
        markGone(p);
        return;
    }
}

// Its handle still has a last all-up to hand over.
bool allUpPending(const OpenPedal &p)
{
    return p.handedOut && !p.allUpGiven;
}

// Drops the pedals that went away, but keeps one whose all-up is still to be
// read: the program may hold that pedal down until it reads it.
void pruneStale()
{
    auto &pedals = openPedals();
    for (auto it = pedals.begin(); it != pedals.end();) {
        OpenPedal &p = **it;
        if (!p.gone && (p.fd < 0 || nodeMoved(p))) {
            pump(p); // what it sent before it went is still handed out
            markGone(p);
        }
        if (p.gone && !allUpPending(p)) {
            it = pedals.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

std::uint8_t StartWatch(std::int32_t device, std::int32_t, std::int32_t, std::int32_t *handle)
{
    if (!handle || device < 0 || device > 255)
        return 0;
    const std::size_t index = static_cast<std::size_t>(255 - device);
    pruneStale();
    const auto found = candidates();
    if (index >= found.size())
        return 0;
    const Candidate &c = found[index];
    for (auto &p : openPedals()) {
        if (!p->gone && p->path == c.path) {
            p->layout = c.layout;
            *handle = p->handle;
            return 1;
        }
    }
    if (openPedals().size() >= kMaxOpen)
        return 0;
    const int fd = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    struct stat st{};
    // A folder opens read-only too, but is no pedal; a real pedal is a device node.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (!c.standIn && !S_ISCHR(st.st_mode))) {
        ::close(fd);
        return 0;
    }
    auto p = std::make_unique<OpenPedal>();
    p->path = c.path;
    p->fd = fd;
    p->standIn = c.standIn;
    p->layout = c.layout;
    p->numbered = c.standIn ? false : readNumbered(fd);
    p->dev = st.st_dev;
    p->ino = st.st_ino;
    p->handle = nextHandle();
    *handle = p->handle;
    openPedals().push_back(std::move(p));
    return 1;
}

std::uint8_t GetData(std::int32_t *handle, std::uint8_t *buffer, std::int32_t size,
                     std::int32_t *count)
{
    if (count)
        *count = 0;
    if (!handle || !buffer || !count || size < 0)
        return 0;
    OpenPedal *p = findHandle(*handle);
    if (!p)
        return 0;
    pump(*p);
    // A node taken away while a writer still holds the device open reads as
    // quiet: what the pedal sent is handed out, then it counts as unplugged.
    if (!p->gone && nodeMoved(*p))
        markGone(*p);
    const std::size_t n = p->queue.take(buffer, static_cast<std::size_t>(size));
    if (n == 0 && p->gone) {
        // Alone in its read, so that it is one report whatever report size the
        // program settled on; a byte short of a report is dropped with the pedal.
        if (!p->handedOut || p->allUpGiven)
            return 0;
        if (static_cast<std::size_t>(size) < kProgramReportSize)
            return 1; // it waits for a buffer it fits in
        buffer[0] = 0;
        buffer[1] = 0;
        p->allUpGiven = true;
        *count = static_cast<std::int32_t>(kProgramReportSize);
        return 1;
    }
    if (n > 0)
        p->handedOut = true;
    *count = static_cast<std::int32_t>(n);
    return 1;
}
