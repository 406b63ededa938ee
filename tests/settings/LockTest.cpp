// The single-instance lock: only this user's own lock file, in a folder only
// this user can write, tells of another running copy.
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::LockFileInstance;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// Sets an environment variable for the life of the object.
class Env {
public:
    Env(const char *name, const std::optional<QByteArray> &value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~Env()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    std::optional<QByteArray> old_;
};

// Another copy, or another user, holding a lock on the file at path.
class Holder {
public:
    explicit Holder(const QString &path, mode_t mode = 0600)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, mode);
        held = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~Holder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held = false;

private:
    int fd_ = -1;
};

bool giveTo(const QString &path, uid_t uid) { return ::chown(QFile::encodeName(path).constData(), uid, uid) == 0; }

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

struct Place {
    QTemporaryDir tmp, install;
    Env runtime{"XDG_RUNTIME_DIR", std::nullopt};
    Env tmpdir;
    Place() : tmpdir("TMPDIR", QFile::encodeName(tmp.path())) {}
    QString own() const { return tmp.path() + QStringLiteral("/korvalinth-%1").arg(::geteuid()); }
};

} // namespace

TEST(SingleInstanceLock, WithoutARuntimeFolderTheLockLivesInAPrivateFolderOfTheUsersOwn)
{
    Place place;
    const QString path = LockFileInstance::defaultLockPath(place.install.path());
    EXPECT_EQ(QFileInfo(path).absolutePath(), place.own());
    const mode_t mode = modeOf(place.own());
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 0777, 0700u);
    EXPECT_EQ(LockFileInstance::defaultLockPath(place.install.path()), path) << "the same for every start";

    LockFileInstance first(path), second(path);
    EXPECT_FALSE(first.anotherCopyRunning());
    EXPECT_TRUE(second.anotherCopyRunning()) << "the first copy holds it";
    EXPECT_FALSE(first.anotherCopyRunning());
    EXPECT_EQ(modeOf(path) & 0777, 0600u);
    EXPECT_NE(LockFileInstance::defaultLockPath(QDir::rootPath() + "elsewhere"), path)
        << "one lock per install folder";
}

TEST(SingleInstanceLock, AnotherUsersFilesCannotMakeTheProgramEnd)
{
    Place place;
    const QString install = place.install.path();
    const QString name = QFileInfo(LockFileInstance::defaultLockPath(install)).fileName();
    QDir(place.own()).removeRecursively();

    // The hostile user made the folder first, opened it to everyone, and holds
    // locks under every name the program might take there, and the old name in
    // the temporary folder itself.
    ASSERT_TRUE(QDir().mkpath(place.own()));
    ASSERT_EQ(::chmod(QFile::encodeName(place.own()).constData(), 0777), 0);
    const bool otherUser = giveTo(place.own(), kOtherUser); // needs root, as in CI
    Holder inFolder(place.own() + "/" + name, 0666);
    Holder predictable(place.tmp.path() + QStringLiteral("/korvalinth-%1-%2").arg(::geteuid()).arg(name), 0666);
    ASSERT_TRUE(inFolder.held);
    ASSERT_TRUE(predictable.held);
    if (otherUser) {
        EXPECT_TRUE(giveTo(place.own() + "/" + name, kOtherUser));
    }

    const QString path = LockFileInstance::defaultLockPath(install);
    EXPECT_FALSE(path.startsWith(place.own() + "/")) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), install) << "the user's own install folder";
    LockFileInstance first(path), second(path);
    EXPECT_FALSE(first.anotherCopyRunning()) << "a lock held by someone else tells nothing";
    EXPECT_TRUE(second.anotherCopyRunning());

    // A runtime folder that is not private is no place for the lock either.
    Env runtime("XDG_RUNTIME_DIR", QFile::encodeName(place.own()));
    EXPECT_EQ(QFileInfo(LockFileInstance::defaultLockPath(install)).absolutePath(), install);
}

TEST(SingleInstanceLock, ALockFileThatIsNotTheUsersOwnTellsNothing)
{
    Place place;
    const QString path = LockFileInstance::defaultLockPath(place.install.path());
    {
        // A link in its place is not followed.
        ASSERT_TRUE(QFile::link(place.tmp.path() + "/elsewhere", path));
        LockFileInstance copy(path);
        EXPECT_FALSE(copy.anotherCopyRunning());
        EXPECT_FALSE(QFileInfo::exists(place.tmp.path() + "/elsewhere"));
        ASSERT_TRUE(QFile::remove(path));
    }
    Holder other(path, 0666);
    ASSERT_TRUE(other.held);
    if (!giveTo(path, kOtherUser))
        GTEST_SKIP() << "giving a file to another user needs root (CI runs as root)";
    LockFileInstance copy(path);
    EXPECT_FALSE(copy.anotherCopyRunning()) << "someone else's file, even in the user's own folder";
}

TEST(SingleInstanceLock, APrivateRuntimeFolderIsUsed)
{
    Place place;
    QTemporaryDir runtimeDir;
    ASSERT_EQ(::chmod(QFile::encodeName(runtimeDir.path()).constData(), 0700), 0);
    Env runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    EXPECT_EQ(QFileInfo(LockFileInstance::defaultLockPath(place.install.path())).absolutePath(), runtimeDir.path());
    EXPECT_FALSE(QFileInfo::exists(place.own())) << "no folder is made in the temporary folder then";
}
