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
