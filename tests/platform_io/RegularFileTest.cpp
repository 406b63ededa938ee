// The one rule for the files the program reads or appends to: only regular
// files, and never a wait on what is at the other end of a name.
#include "platform/RegularFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using platform::AppendToRegularFile;
using platform::IsRegularFile;
using platform::ReadRegularFile;

namespace {

// Each test gets a fresh temporary folder holding a regular file, a symlink to it, two FIFOs and a
// subfolder. An absent name is left uncreated.
class RegularFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString regular, link, quiet, busy, folder, absent;
    // These start at -1 so that TearDown closes no real descriptor if SetUp stops early.
    int busyReader = -1, busyWriter = -1;

    QString at(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        regular = at("regular.txt");
        link = at("link.txt");
        quiet = at("quiet.fifo"); // nobody at the other end
        busy = at("busy.fifo");   // both ends held open by the test
        folder = at("folder");
        absent = at("absent.txt");
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("UpdateSiteAddress=https://example.org\n");
        f.close();
        ASSERT_EQ(::symlink(QFile::encodeName(regular).constData(), QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::mkfifo(QFile::encodeName(quiet).constData(), 0600), 0);
        ASSERT_EQ(::mkfifo(QFile::encodeName(busy).constData(), 0600), 0);
        // The reader is opened before the writer, since a non-blocking write-only open of a FIFO
        // fails while no reader is attached.
        busyReader = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_NONBLOCK);
        busyWriter = ::open(QFile::encodeName(busy).constData(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(busyReader, 0);
        ASSERT_GE(busyWriter, 0);
        ASSERT_TRUE(QDir().mkdir(folder));
    }

    void TearDown() override
    {
        ::close(busyReader);
        ::close(busyWriter);
    }

    // Runs `step` on its own thread; a step still running after 5 s blocked.
    template <typename T> T unblocked(const QString &path, std::function<T()> step)
    {
        // Runs the step on another thread, so a blocking open fails the test instead of hanging
        // it.
        auto running = std::async(std::launch::async, step);
        if (running.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << path.toStdString() << " blocked";
            // Lets a stuck open of the quiet pipe go on so that the test can end.
            ::close(::open(QFile::encodeName(quiet).constData(), O_RDWR | O_NONBLOCK));
        }
        return running.get();
    }

    // A non-blocking read, so an empty pipe gives an empty array at once rather than a wait.
    QByteArray pipeHolds()
    {
        char buf[256];
        const ssize_t n = ::read(busyReader, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, static_cast<int>(n)) : QByteArray();
    }
};

} // namespace

// IsRegularFile and ReadRegularFile must agree. Every FIFO, folder and device, the missing file
// and an empty path are refused without blocking.
TEST_F(RegularFileTest, OnlyRegularFilesAreRead)
{
    struct Case {
        QString path;
        bool read;
    };
    for (const Case &c : {Case{regular, true}, Case{link, true}, Case{quiet, false}, Case{busy, false},
                          Case{folder, false}, Case{"/dev/zero", false}, Case{"/dev/null", false},
                          Case{absent, false}, Case{QString(), false}}) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(IsRegularFile(c.path), c.read);
        const auto text =
            unblocked<std::optional<QByteArray>>(c.path, [&] { return ReadRegularFile(c.path, 1 << 20); });
        EXPECT_EQ(text.has_value(), c.read);
        if (c.read)
            EXPECT_EQ(*text, QByteArray("UpdateSiteAddress=https://example.org\n"));
    }
}

TEST_F(RegularFileTest, AReadStopsAtItsBound)
{
    // 17 is the length of the key before '=', so the bound cuts exactly there.
    const auto text = ReadRegularFile(regular, 17);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QByteArray("UpdateSiteAddress"));
    const auto empty = ReadRegularFile(regular, 0);
    ASSERT_TRUE(empty.has_value()) << "an empty read of a file is still a read";
    EXPECT_TRUE(empty->isEmpty());
}

// Appends follow the symlink and create a missing file. They refuse FIFOs, devices, folders and an
// empty path, and never create a missing parent folder.
TEST_F(RegularFileTest, AppendsGoOnlyToRegularFilesAndCreateMissingOnes)
{
    EXPECT_TRUE(AppendToRegularFile(regular, "more\r\n"));
    EXPECT_TRUE(AppendToRegularFile(link, "again\r\n"));
    QFile f(regular);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("UpdateSiteAddress=https://example.org\nmore\r\nagain\r\n"));

    EXPECT_TRUE(AppendToRegularFile(absent, "first\r\n"));
    EXPECT_TRUE(IsRegularFile(absent));
    EXPECT_EQ(ReadRegularFile(absent, 100).value_or("?"), QByteArray("first\r\n"));

    for (const QString &path : {quiet, busy, folder, QStringLiteral("/dev/null"), QString(),
                                at("no-such-folder/marker.txt")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(unblocked<bool>(path, [&] { return AppendToRegularFile(path, "line\r\n"); }));
    }
    // The busy FIFO has a reader, so bytes written to it would be readable here; an empty result
    // shows no append reached it.
    EXPECT_TRUE(pipeHolds().isEmpty()) << "nothing was written into a pipe that has a reader";
    EXPECT_FALSE(QFileInfo::exists(at("no-such-folder")));
}
