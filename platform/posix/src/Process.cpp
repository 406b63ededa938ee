#include "platform/Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder that nobody but this user can put anything into: a real folder,
// not a link, owned by this user and closed to group and others.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

LockFileInstance::LockFileInstance(QString lockPath) : path_(std::move(lockPath)) {}

LockFileInstance::~LockFileInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString LockFileInstance::defaultLockPath(const QString &installDir)
{
    // One lock per user and install folder, in a folder where no other user
    // can put a file of that name: a lock someone else holds would make every
    // start end at once. First the session's runtime folder, then a folder of
    // this user's own in the temporary folder, made private; when another user
    // holds that name, the install folder, which belongs to this user.
    const QByteArray tag =
        QCryptographicHash::hash(installDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString name = QStringLiteral("/korvalinth-%1.lock").arg(QString::fromLatin1(tag));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime + name;
    const QString own = QDir::tempPath() + QStringLiteral("/korvalinth-%1").arg(::geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return installDir + name;
    if (isPrivateFolder(own))
        return own + name;
    return installDir + name;
}

bool LockFileInstance::anotherCopyRunning()
{
    if (fd_ >= 0)
        return false; // this process holds the lock already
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
volatile std::sig_atomic_t pendingSignal = 0;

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
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void onEndingSignal(int sig, siginfo_t *info, void *)
{
    if (ownFault(sig, info)) {
        std::signal(sig, SIG_DFL);
        unblock(sig);
        std::raise(sig);
        return;
    }
    const int saved = errno;
    if (pendingSignal == 0)
        pendingSignal = sig;
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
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
    if (pendingSignal != 0)
        signalArrived();
}

void RealProcess::signalArrived()
{
    unsigned char number = 0;
    const bool gotNumber = ::read(signalPipe[0], &number, 1) == 1;
    const int sig = pendingSignal != 0 ? static_cast<int>(pendingSignal) : gotNumber ? number : 0;
    if (sig == 0)
        return;
    runCleanUps();
    std::signal(sig, SIG_DFL);
    unblock(sig);
    std::raise(sig);
    std::_Exit(128 + sig);
}

} // namespace platform
