// Sends the same 200 keys through cSendKeys + XTest and through one xdotool
// process on $DISPLAY, and prints both times and their ratio.
#include "platform/XTestKeyInjection.h"
#include "sender/cSendKeys.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 7;

// 20 x (9 letters + Left) = 200 keys, each pressed and released.
const char *const Letters = "abcdefghi";

QString senderText()
{
    QString text;
    for (int k = 0; k < 20; ++k)
        text += QString::fromLatin1(Letters) + QStringLiteral("{LEFT}");
    return text;
}

std::vector<std::string> xdotoolArgs(bool noDelay)
{
    std::vector<std::string> args = {"xdotool", "key"};
    if (noDelay) {
        args.push_back("--delay");
        args.push_back("0");
    }
    for (int k = 0; k < 20; ++k) {
        for (const char *c = Letters; *c; ++c)
            args.emplace_back(1, *c);
        args.emplace_back("Left");
    }
    return args;
}

double runXdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "xdotool failed (status %d)\n", status);
        std::exit(1);
    }
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "sender_bench needs an X display (run it under run-under-xvfb)\n");
        return 1;
    }
    platform::XTestKeyInjection keys;
    if (!keys.isAvailable()) {
        std::fprintf(stderr, "no XTest on $DISPLAY\n");
        return 1;
    }
    const QString text = senderText();
    // One warm-up: opens the connection and reads the keyboard map.
    cSendKeys(keys).SendKeys(text);

    std::vector<double> sender, xdoFast, xdoDefault;
    for (int r = 0; r < Rounds; ++r) {
        const auto start = Clock::now();
        cSendKeys s(keys);
        s.SendKeys(text);
        sender.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        xdoFast.push_back(runXdotool(xdotoolArgs(true)));
    }
    for (int r = 0; r < 3; ++r)
        xdoDefault.push_back(runXdotool(xdotoolArgs(false)));

    const double s = median(sender), x0 = median(xdoFast), xd = median(xdoDefault);
    std::printf("200 keys (press + release), median of %d runs\n", Rounds);
    std::printf("  cSendKeys + XTest:              %8.2f ms\n", s);
    std::printf("  xdotool key --delay 0:          %8.2f ms  (ratio xdotool/cSendKeys %.2f)\n", x0, x0 / s);
    std::printf("  xdotool key (default 12 ms):    %8.2f ms  (ratio xdotool/cSendKeys %.2f)\n", xd, xd / s);
    return 0;
}
