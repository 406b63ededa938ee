#include "platform/Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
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

void RealProcess::exitNow(int status)
{
    std::_Exit(status);
}

} // namespace platform
