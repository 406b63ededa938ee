// Files the program reads or appends to, put there as named pipes: each counts
// as a file that is missing, and nothing waits for the pipe's other end.
#include "ProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using controller::Program;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {

// A named pipe whose reading end the test holds, so that a write to it would
// go through instead of waiting: only the rule keeps the program out.
struct HeldPipe {
    QString path;
    int reader = -1;

    explicit HeldPipe(QString p) : path(std::move(p))
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    }
    ~HeldPipe() { ::close(reader); }
    QByteArray holds() const
    {
        char buf[512];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, static_cast<int>(n)) : QByteArray();
    }
    bool stillAPipe() const
    {
        struct stat st{};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

} // namespace

TEST_F(ProgramTest, FilesASettingsFileThatIsANamedPipeGivesTheDefaultSite)
{
    const QString conf = install + QStringLiteral("/Korvalinth.conf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0); // nobody ever writes to it
    auto reading = std::async(std::launch::async, [&] { return Program::ReadUpdateSiteAddress(install); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "reading the settings file waits for a writer";
        ::close(::open(QFile::encodeName(conf).constData(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_EQ(reading.get(), QStringLiteral("https://www.norvex.com"));
}

TEST_F(ProgramTest, FilesAPopUpMarkerThatIsANamedPipeIsNoRequest)
{
    // The second start cannot leave its request there: it says the program runs.
    HeldPipe marker(install + QStringLiteral("/KorvalinthPopUp.txt"));
    ASSERT_GE(marker.reader, 0);
    previous.running = true;
    {
        Program &p = makeProgram();
        EXPECT_FALSE(p.Start());
        EXPECT_TRUE(process.exited);
        ASSERT_EQ(messages.asked.size(), 1u);
        EXPECT_EQ(messages.asked[0].title, QStringLiteral("Korvalinth - Is Already Running"));
        EXPECT_FALSE(p.hasMain());
    }
    EXPECT_TRUE(marker.holds().isEmpty()) << "nothing went into the pipe";

    // The running copy's check leaves the window, and the pipe, as they are.
    TearDown();
    messages.asked.clear();
    process = {};
    previous.running = false;
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    ASSERT_TRUE(m.windowState() & Qt::WindowMinimized);
    m.tmrCheckIfHidden_Timer();
    EXPECT_TRUE(m.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(marker.stillAPipe());
}

TEST_F(ProgramTest, FilesAnImportMarkerThatIsANamedPipeIsNotWritten)
{
    const QString folder = install + QStringLiteral("/PlaceOldDatabaseHere");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString oldDb = folder + QStringLiteral("/Korvalinth.mdb");
    ASSERT_EQ(memories::CreateSettingsDatabase(oldDb), memories::CreateResult::Created);
    HeldPipe marker(folder + QStringLiteral("/UpgradeFinished.txt"));
    ASSERT_GE(marker.reader, 0);
    messages.answers = {platform::vbYes};
    pedalAt(255);
    Program &p = startAndHandOver();
    // The import runs and says so; the marker is not written, so the next start asks again.
    ASSERT_EQ(boxesTitled(QStringLiteral("Korvalinth - Upgrade")), 2);
    EXPECT_TRUE(BoxIs(messages.asked[1], QStringLiteral("Korvalinth - Upgrade"),
                      QStringLiteral("Korvalinth upgrade is complete"), MsgIcon::Information, MsgButtons::OK));
    EXPECT_TRUE(marker.holds().isEmpty()) << "nothing went into the pipe";
    EXPECT_TRUE(marker.stillAPipe());
    EXPECT_TRUE(QFileInfo::exists(oldDb));
    EXPECT_TRUE(p.Main().isVisible());
}
