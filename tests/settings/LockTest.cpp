// The single-instance lock: one place per install folder and user, whatever
// the environment; only this user's own lock file, in a folder no other user
// can write, tells of another running copy.
#include "platform/Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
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

bool giveTo(const QString &path, uid_t uid) { return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0; }
bool setMode(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A folder of the build tree for one case; the test writes nowhere else.
struct Scratch {
    QTemporaryDir dir{QStringLiteral(LOCK_TEST_WORK_DIR "/lock-XXXXXX")};
    Scratch() { EXPECT_TRUE(dir.isValid()); }
    ~Scratch()
    {
        // Folders given to another user or closed to writing still go.
        QDir(dir.path()).removeRecursively();
    }
    QString path(const QString &name) const { return dir.path() + "/" + name; }
    QString folder(const QString &name, mode_t mode = 0755) const
    {
        const QString p = path(name);
        EXPECT_TRUE(QDir().mkpath(p));
        EXPECT_TRUE(setMode(p, mode));
        return p;
    }
};

// The lock's name: the install folder's own, wherever the lock lives.
QString lockName(const QString &install)
{
    const QByteArray tag = QCryptographicHash::hash(install.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("korvalinth-%1.lock").arg(QString::fromLatin1(tag));
}

} // namespace

// Where the lock lives, case by case: the install folder when it is the
// user's own, the private runtime folder next, a private folder made in the
// temporary folder last, and nowhere when none of them is safe.
TEST(SingleInstanceLock, ThePlaceOfTheLock)
{
    enum Where { Install, Runtime, Temp, Nowhere };
    // Each case starts from the user's own install folder (or a link to it),
    // a private runtime folder and a temporary folder open to all, then changes them.
    struct Places {
        const Scratch &s;
        QString install, runtime, temp;
        QString mine() const { return temp + QStringLiteral("/korvalinth-%1").arg(::geteuid()); }
        QString lock() const { return install + "/" + lockName(install); }
    };
    struct Case {
        const char *what;
        bool needsRoot; // giving a file to another user
        bool linkedInstall;
        std::function<void(Places &)> change;
        Where where;
    };
    const bool root = ::geteuid() == 0;
    const auto none = [](Places &) {};
    const auto tmpFolder = [](mode_t mode, bool otherUser) {
        return [mode, otherUser](Places &p) {
            p.runtime = p.s.path("no-runtime");
            QDir().mkpath(p.mine());
            setMode(p.mine(), mode);
            if (otherUser)
                giveTo(p.mine(), kOtherUser);
        };
    };
    const std::vector<Case> cases = {
        {"the user's own install folder", false, false, none, Install},
        {"the user's own install folder without a runtime folder", false, false,
         [](Places &p) { p.runtime = p.s.path("no-runtime"); }, Install},
        {"an install folder closed to writing: root writes all the same", false, false,
         [](Places &p) { setMode(p.install, 0555); }, root ? Install : Runtime},
        {"an install folder that is a link", false, true, none, Runtime},
        {"an install folder its group may write", false, false, [](Places &p) { setMode(p.install, 0775); },
         Runtime},
        {"a missing install folder", false, false, [](Places &p) { p.install = p.s.path("no-install"); }, Runtime},
        {"another user's install folder", true, false, [](Places &p) { giveTo(p.install, kOtherUser); }, Runtime},
        {"another user's file under the lock's name in the install folder", true, false,
         [](Places &p) {
             Holder(p.lock(), 0666);
             giveTo(p.lock(), kOtherUser);
         },
         Runtime},
        {"a link under the lock's name in the install folder", false, false,
         [](Places &p) { QFile::link(p.s.path("elsewhere"), p.lock()); }, Runtime},
        {"a runtime folder open to others", false, true, [](Places &p) { setMode(p.runtime, 0755); }, Temp},
        {"a runtime folder that is a link to a private folder", false, true,
         [](Places &p) {
             QFile::link(p.runtime, p.s.path("runtime-link"));
             p.runtime = p.s.path("runtime-link");
         },
         Temp},
        {"another user's runtime folder", true, true, [](Places &p) { giveTo(p.runtime, kOtherUser); }, Temp},
        {"the user's folder in the temporary folder made open to everyone", false, true, tmpFolder(0777, false),
         Nowhere},
        {"the user's folder in the temporary folder made by another user", true, true, tmpFolder(0700, true),
         Nowhere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            std::printf("not run without root (CI runs as root): %s\n", c.what);
            continue;
        }
        Scratch s;
        Places p{s, s.folder("install"), s.folder("runtime", 0700), s.folder("tmp", 01777)};
        const QString ownInstall = p.install;
        if (c.linkedInstall) {
            EXPECT_TRUE(QFile::link(p.install, s.path("install-link")));
            p.install = s.path("install-link");
        }
        c.change(p);
        const QString path = LockFileInstance::lockPathFor(p.install, p.runtime, p.temp);
        const QString install = p.install, runtime = p.runtime, temp = p.temp, mine = p.mine();
        switch (c.where) {
        case Install:
            EXPECT_EQ(QFileInfo(path).absolutePath(), install);
            break;
        case Runtime:
            EXPECT_EQ(QFileInfo(path).absolutePath(), runtime);
            break;
        case Temp:
            EXPECT_EQ(QFileInfo(path).absolutePath(), mine);
            EXPECT_EQ(modeOf(mine), mode_t(S_IFDIR | 0700)) << "a private folder of the user's own";
            break;
        case Nowhere:
            EXPECT_EQ(path, QString());
            break;
        }
        if (c.where != Temp && c.where != Nowhere)
            EXPECT_FALSE(QFileInfo::exists(mine)) << "no folder is made in the temporary folder then";
        if (c.where != Nowhere) {
            EXPECT_EQ(QFileInfo(path).fileName(), lockName(install)) << "one name per install folder";
            EXPECT_EQ(LockFileInstance::lockPathFor(install, runtime, temp), path) << "the same for every start";
        }
        // Let the scratch folder go whatever the case did to it.
        setMode(ownInstall, 0755);
    }
}

// One start without XDG_RUNTIME_DIR and one with a private runtime folder of
// its own, or another TMPDIR, find the same lock.
TEST(SingleInstanceLock, TheEnvironmentDoesNotMoveTheLock)
{
    Scratch s;
    const QString install = s.folder("install");
    const QString runtime = s.folder("runtime", 0700);
    const QString tmp = s.folder("tmp", 0700);
    std::vector<QString> paths;
    {
        Env r("XDG_RUNTIME_DIR", std::nullopt);
        Env t("TMPDIR", QFile::encodeName(tmp));
        paths.push_back(LockFileInstance::defaultLockPath(install));
    }
    {
        Env r("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        Env t("TMPDIR", std::nullopt);
        paths.push_back(LockFileInstance::defaultLockPath(install));
    }
    {
        Env r("XDG_RUNTIME_DIR", QFile::encodeName(tmp));
        Env t("TMPDIR", QFile::encodeName(runtime));
        paths.push_back(LockFileInstance::defaultLockPath(install));
    }
    for (const QString &p : paths)
        EXPECT_EQ(QFileInfo(p).absolutePath(), install) << p.toStdString();
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(paths[1], paths[2]);
    EXPECT_TRUE(QDir(runtime).isEmpty() && QDir(tmp).isEmpty()) << "nothing is made in either";

    LockFileInstance first(paths[0]), second(paths[1]);
    EXPECT_FALSE(first.anotherCopyRunning());
    EXPECT_TRUE(second.anotherCopyRunning()) << "the first copy holds it";
    EXPECT_FALSE(first.anotherCopyRunning());
    EXPECT_EQ(modeOf(paths[0]) & 0777, 0600u);
    EXPECT_NE(LockFileInstance::defaultLockPath(s.folder("other-install")), paths[0])
        << "one lock per install folder";
}

TEST(SingleInstanceLock, ALockFileThatIsNotTheUsersOwnTellsNothing)
{
    Scratch s;
    const QString install = s.folder("install");
    const QString path = install + "/" + lockName(install);
    {
        // A link in its place is not followed.
        ASSERT_TRUE(QFile::link(s.path("elsewhere"), path));
        LockFileInstance copy(path);
        EXPECT_FALSE(copy.anotherCopyRunning());
        EXPECT_FALSE(QFileInfo::exists(s.path("elsewhere")));
        ASSERT_TRUE(QFile::remove(path));
    }
    {
        // No safe place at all: the program runs as the only copy.
        LockFileInstance nowhere{QString()};
        EXPECT_FALSE(nowhere.anotherCopyRunning());
    }
    Holder other(path, 0666);
    ASSERT_TRUE(other.held);
    if (!giveTo(path, kOtherUser))
        GTEST_SKIP() << "giving a file to another user needs root (CI runs as root)";
    LockFileInstance copy(path);
    EXPECT_FALSE(copy.anotherCopyRunning()) << "someone else's file, even in the user's own folder";
}
