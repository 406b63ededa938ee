#include "platform/Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

LockFileInstance::LockFileInstance(QString lockPath) : path_(std::move(lockPath)) {}

LockFileInstance::~LockFileInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString LockFileInstance::defaultLockPath(const QString &installDir)
{
    // One lock per user session and install folder; the runtime folder is private to the user.
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = QDir::tempPath();
    const QByteArray tag =
        QCryptographicHash::hash(installDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("%1/korvalinth-%2-%3.lock").arg(base).arg(::getuid()).arg(QString::fromLatin1(tag));
}

bool LockFileInstance::anotherCopyRunning()
{
    if (fd_ >= 0)
        return false; // this process holds the lock already
    const QByteArray p = path_.toLocal8Bit();
    int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false; // no lock to be had: behave as the only copy
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return true;
    }
    fd_ = fd;
    return false;
}

namespace {

// The signal handler only writes the signal's number here; the event loop reads it.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int sig)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = saved;
}

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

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

void RealProcess::endOnTerminationSignals()
{
    if (notifier_ || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { signalArrived(); });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : terminationSignals)
        sigaction(sig, &sa, nullptr);
}

void RealProcess::signalArrived()
{
    unsigned char number = 0;
    if (::read(signalPipe[0], &number, 1) != 1)
        return;
    runCleanUps();
    const int sig = number;
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);
}

} // namespace platform
