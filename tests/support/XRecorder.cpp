/*
 * Starts the key recorder as a child process with its stdout on a pipe, collects what it prints as
 * lines, and stops it with SIGTERM and then SIGKILL. start waits for the recorder's READY line
 * before returning. readSome is the only reader of the pipe: waitForLines and drain call it, and
 * it splits the bytes into lines_. A trailing partial line stays in pending_ until its newline
 * arrives. The free functions query the X server's keymap directly, independently of any recorder.
 */
#include "XRecorder.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef XKEYRECORDER_PATH
#define XKEYRECORDER_PATH "xkeyrecorder"
#endif

namespace testsupport {

using Clock = std::chrono::steady_clock;

bool parseKeyLine(const std::string &line, KeyLine &out)
{
    std::istringstream in(line);
    std::string kind, sym, state;
    // Extra words after the state are ignored; a missing word or another first word makes it not a
    // key line.
    if (!(in >> kind >> sym >> state) || (kind != "press" && kind != "release"))
        return false;
    out.press = kind == "press";
    out.keysym = sym;
    try {
        // Base 16 accepts the recorder's "0x" prefix, so "0x4" gives 4; a non-hex state throws and
        // counts as not a key line.
        out.state = static_cast<unsigned>(std::stoul(state, nullptr, 16));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

std::string XRecorder::defaultProgram()
{
    return XKEYRECORDER_PATH;
}

XRecorder::~XRecorder()
{
    stop();
}

bool XRecorder::start(const std::string &title, std::chrono::milliseconds readyTimeout,
                      const std::string &program)
{
    // Any previous recorder is ended first, so one object never owns two children.
    stop();
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the program the child runs; dup2 gives stdout a copy
    // without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The child's stdout becomes the pipe's write end, so every line the recorder prints
        // reaches readSome.
        dup2(fds[1], STDOUT_FILENO);
        // The recorder's own timeout, in seconds, as its second argument.
        const std::string timeout = "600";
        execl(program.c_str(), program.c_str(), title.c_str(), timeout.c_str(), static_cast<char *>(nullptr));
        // Only reached when execl fails; 127 is the conventional exit code for a program that
        // cannot be run.
        _exit(127);
    }
    // The parent drops its write end so that a read returns end of file once the child exits.
    close(fds[1]);
    pid_ = pid;
    fd_ = fds[0];
    pending_.clear();
    lines_.clear();

    const auto deadline = Clock::now() + readyTimeout;
    while (Clock::now() < deadline) {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (*it == "READY") {
                // READY and the lines before it are dropped, so lines_ starts with the first key
                // event.
                lines_.erase(lines_.begin(), it + 1);
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // readSome also returns false on a plain timeout; the wait only ends early once the pipe
        // is closed, that is after end of file.
        if (!readSome(std::max(left, std::chrono::milliseconds(1))) && fd_ < 0)
            break;
    }
    stop();
    return false;
}

void XRecorder::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // The recorder checks for the signal every 100 ms; hard stop if it hangs.
        for (int k = 0; k < 50; ++k) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(20 * 1000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool XRecorder::readSome(std::chrono::milliseconds timeout)
{
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(timeout.count()));
    if (r <= 0)
        return false;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    // Zero bytes means end of file and a negative count a read error; either way the pipe is
    // closed, which ends every wait loop.
    if (n <= 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // Every complete line is moved out of pending_; "a\nb" yields "a" and keeps "b" until its
    // newline.
    while ((nl = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
    }
    return true;
}

std::vector<std::string> XRecorder::waitForLines(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (lines_.size() < count && fd_ >= 0) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        // duration_cast truncates, so 0.4 ms left would give a 0 ms poll; the extra millisecond
        // lets the last poll actually wait.
        readSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    }
    // All lines collected so far are returned, which may be more than count.
    return lines_;
}

std::vector<std::string> XRecorder::drain(std::chrono::milliseconds window)
{
    const auto deadline = Clock::now() + window;
    // Unlike waitForLines this always waits out the full window unless the pipe closes.
    while (fd_ >= 0) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        readSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    }
    return lines_;
}

std::vector<KeyLine> XRecorder::keyLines(const std::vector<std::string> &lines)
{
    std::vector<KeyLine> out;
    for (const std::string &l : lines) {
        KeyLine k;
        if (parseKeyLine(l, k))
            out.push_back(k);
    }
    return out;
}

std::vector<std::string> modifiersDown(const char *displayName)
{
    Display *d = XOpenDisplay(displayName);
    if (!d)
        throw std::runtime_error("cannot open the X display");
    static const KeySym modifiers[] = {XK_Shift_L,   XK_Shift_R, XK_Control_L, XK_Control_R,
                                       XK_Alt_L,     XK_Alt_R,   XK_Meta_L,    XK_Meta_R,
                                       XK_Super_L,   XK_Super_R, XK_ISO_Level3_Shift};
    char keys[32];
    XQueryKeymap(d, keys);
    std::vector<std::string> down;
    for (KeySym sym : modifiers) {
        const KeyCode kc = XKeysymToKeycode(d, sym);
        // XQueryKeymap gives one bit per keycode: keycode 50 is bit 2 of byte 6. Keysyms without a
        // keycode on this server give 0 and are skipped.
        if (kc != 0 && (keys[kc / 8] & (1 << (kc % 8))))
            down.emplace_back(XKeysymToString(sym));
    }
    XCloseDisplay(d);
    return down;
}

std::vector<int> keycodesDown(const char *displayName)
{
    Display *d = XOpenDisplay(displayName);
    if (!d)
        throw std::runtime_error("cannot open the X display");
    char keys[32];
    XQueryKeymap(d, keys);
    // The display can be closed here because keys already holds the whole keymap.
    XCloseDisplay(d);
    std::vector<int> down;
    for (int kc = 0; kc < 256; ++kc)
        if (keys[kc / 8] & (1 << (kc % 8)))
            down.push_back(kc);
    return down;
}

} // namespace testsupport
