#include "platform/Process.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct stat statOf(const QString &path, bool *ok)
{
    struct stat st = {};
    *ok = !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    return st;
}

// A real folder, not a link, owned by this user, that no group or other user
// can write into, and that this user can write.
bool isOwnFolder(const QString &path)
{
    bool ok = false;
    const struct stat st = statOf(path, &ok);
    return ok && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0
           && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// As isOwnFolder, and closed to group and others altogether.
bool isPrivateFolder(const QString &path)
{
    bool ok = false;
    const struct stat st = statOf(path, &ok);
    return isOwnFolder(path) && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A lock can be had at path: nothing is there yet, or this user's own file.
bool lockable(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

LockFileInstance::LockFileInstance(QString lockPath) : path_(std::move(lockPath)) {}

LockFileInstance::~LockFileInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString LockFileInstance::lockPathFor(const QString &installDir, const QString &runtimeDir, const QString &tempDir)
{
    // Every start of one install folder by one user must find the same lock,
    // whatever its environment says; and it must be where no other user can
    // put a file of that name, or a lock someone else holds would make every
    // start end at once. The install folder belongs to its user: the lock
    // lives there. Only where that folder is not this user's own, or a file of
    // someone else's holds the name, the user's runtime folder, else a private
    // folder of the user's own in the temporary folder.
    const QByteArray tag =
        QCryptographicHash::hash(installDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString name = QStringLiteral("/korvalinth-%1.lock").arg(QString::fromLatin1(tag));
    if (isOwnFolder(installDir) && lockable(installDir + name))
        return installDir + name;
    if (isPrivateFolder(runtimeDir) && lockable(runtimeDir + name))
        return runtimeDir + name;
    if (tempDir.isEmpty())
        return {};
    const QString own = tempDir + QStringLiteral("/korvalinth-%1").arg(::geteuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateFolder(own) && lockable(own + name))
        return own + name;
    return {}; // nowhere safe: behave as the only copy
}

QString LockFileInstance::defaultLockPath(const QString &installDir)
{
    // Fixed places, not XDG_RUNTIME_DIR or TMPDIR: two starts with different
    // environments still meet.
    return lockPathFor(installDir, QStringLiteral("/run/user/%1").arg(::geteuid()), QStringLiteral("/tmp"));
}

bool LockFileInstance::anotherCopyRunning()
{
    if (fd_ >= 0)
        return false; // this process holds the lock already
    if (path_.isEmpty())
        return false;
    const QByteArray p = QFile::encodeName(path_);
    int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false; // no lock to be had: behave as the only copy
    // Only this user's own lock file tells of another copy.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return true;
    }
    fd_ = fd;
    return false;
}

namespace {

// The signal handler only notes the signal and writes its number here; the
// event loop, or the next key event of a send, serves it.
int signalPipe[2] = {-1, -1};
// Set by a handler that may run on any of the process's threads.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// When the pending signal came, in CLOCK_MONOTONIC nanoseconds; 0 until noted.
std::atomic<std::int64_t> pendingSince{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
// A first signal this old that has not yet ended the process counts as stuck:
// in a call that never returns, or in a clean-up the X server never answers.
constexpr std::int64_t StuckAfterNs = 2'000'000'000;

std::int64_t monotonicNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now); // async-signal-safe
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A fault of the program's own, raised by the kernel at the faulting
// instruction or by abort(): nothing it holds can be trusted to let go of
// anything, and it cannot wait to be served.
bool ownFault(int sig, const siginfo_t *info)
{
    switch (sig) {
    case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGTRAP: case SIGSYS:
        return info && info->si_code > 0;
    case SIGABRT:
        return info && info->si_pid == ::getpid();
    default:
        return false;
    }
}

void unblock(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void endAsSignalled(int sig)
{
    std::signal(sig, SIG_DFL);
    unblock(sig);
    std::raise(sig);
}

void onEndingSignal(int sig, siginfo_t *info, void *)
{
    if (ownFault(sig, info)) {
        endAsSignalled(sig);
        return;
    }
    const int saved = errno;
    int none = 0;
    if (pendingSignal.compare_exchange_strong(none, sig)) {
        pendingSince.store(monotonicNs());
        const unsigned char number = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    } else {
        // A second signal soon after the first (kill twice, a double Ctrl+C)
        // is dropped: ending now would leave the keys down. Only when the
        // first has waited too long does this one end the process at once.
        const std::int64_t since = pendingSince.load();
        if (since != 0 && monotonicNs() - since >= StuckAfterNs)
            endAsSignalled(sig);
    }
    errno = saved;
}

// Every signal that can be caught and whose default action ends the process.
std::vector<int> endingSignals()
{
    std::vector<int> out = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                            SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                            SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
    out.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    out.push_back(SIGPWR);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        out.push_back(sig);
    return out;
}

} // namespace

RealProcess::RealProcess() = default;

RealProcess::~RealProcess() = default;

void RealProcess::atEnd(std::function<void()> cleanUp)
{
    cleanUps_.push_back(std::move(cleanUp));
}

void RealProcess::runCleanUps()
{
    // Each runs once, even if the process is asked to end again while it runs.
    std::vector<std::function<void()>> pending;
    pending.swap(cleanUps_);
    for (auto &cleanUp : pending) {
        try {
            cleanUp();
        } catch (...) {
            // The process ends anyway; the others still get their turn.
        }
    }
}

void RealProcess::exitNow(int status)
{
    runCleanUps();
    std::_Exit(status);
}

void RealProcess::endOnSignals()
{
    if (notifier_ || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { signalArrived(); });
    struct sigaction sa = {};
    sa.sa_sigaction = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int sig : endingSignals()) {
        // One ignored from the start (nohup's SIGHUP) ends nothing: it stays ignored.
        struct sigaction before = {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

void RealProcess::servePendingSignal()
{
    if (pendingSignal.load() != 0)
        signalArrived();
}

void RealProcess::signalArrived()
{
    unsigned char number = 0;
    const bool gotNumber = ::read(signalPipe[0], &number, 1) == 1;
    const int noted = pendingSignal.load();
    const int sig = noted != 0 ? noted : gotNumber ? number : 0;
    if (sig == 0)
        return;
    runCleanUps();
    endAsSignalled(sig);
    std::_Exit(128 + sig);
}

} // namespace platform
