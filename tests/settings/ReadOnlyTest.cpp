// What a read-only settings database, a read-only folder and a read-only
// retired copy do, as the user meets them. Run as an unprivileged user
// (run-as-user): root may write them all.
#include "memories/Controls.h"
#include "memories/DataSource.h"
#include "memories/Memories.h"
#include "memories/Schema.h"
#include "memories/SettingsDatabase.h"
#include "memories/Upgrade.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

using namespace memories;

namespace {

// A working copy of parentless widgets, every box holding something new.
struct Copy {
    std::vector<std::unique_ptr<QLineEdit>> texts;
    std::vector<std::unique_ptr<QCheckBox>> flags;
    // Declared after the widget vectors, so m is destroyed first and never outlives the boxes its
    // slots point at.
    ActiveMapping m;
    Copy()
    {
        // Every text slot m offers gets one new box holding "new", and the slot is pointed at it;
        // the vectors own the boxes.
        for (QLineEdit **slot : m.textSlots()) {
            texts.push_back(std::make_unique<QLineEdit>(QStringLiteral("new")));
            *slot = texts.back().get();
        }
        for (QCheckBox **slot : m.flagSlots()) {
            flags.push_back(std::make_unique<QCheckBox>());
            *slot = flags.back().get();
        }
        m.put({}, {}); // what the boxes hold counts as a whole memory
        // Whatever put left in the text boxes, each is set back to "new" so the copy differs from
        // the stored memory.
        for (auto &t : texts)
            t->setText(QStringLiteral("new"));
    }
};

// True only when chmod returns 0.
bool chmodPath(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    // An unreadable file reads as an empty array, so before-and-after comparisons then compare two
    // empty arrays.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(AsAUser, ASaveIntoAReadOnlyFileOrFolderFailsWholeAndSaysWhy)
{
    ASSERT_NE(::geteuid(), 0u) << "run through run-as-user: root may write read-only files";
    struct Case {
        const char *what;
        mode_t file, folder;
        Failure failure;
        QString says; // after the database's path, or %1 for it
    };
    // One case is a read-only file in a writable folder, the other a writable file in a read-only
    // folder.
    const Case cases[] = {
        {"a read-only file", 0444, 0755, Failure::ReadOnly, QStringLiteral("%1 is read-only.")},
        {"a read-only folder", 0666, 0555, Failure::ReadOnlyFolder,
         QStringLiteral("The folder of %1 is read-only, and a change of the file needs to write there.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString db = dir.path() + QStringLiteral("/Korvalinth.mdb");
        // The database is made before either mode is set, since making it needs the file and the
        // folder writable.
        ASSERT_EQ(CreateSettingsDatabase(db), CreateResult::Created);
        ASSERT_TRUE(chmodPath(db, c.file));
        ASSERT_TRUE(chmodPath(dir.path(), c.folder));
        // Taken after the modes are set, so any later write by the save or the bound setting would
        // change it.
        const QByteArray before = bytesOf(db);

        DataSource ds;
        ds.setDatabaseName(db);
        ds.setRecordSource(QStringLiteral("GeneralSettings"));
        ASSERT_TRUE(ds.Refresh()) << "it can still be read";
        Copy copy;
        // The outcome still names memory 2 even though nothing was saved.
        const SaveOutcome saved = SaveActiveApplicationMemory(QStringLiteral("2"), ds, copy.m);
        EXPECT_EQ(saved.memory, 2);
        EXPECT_FALSE(saved.saved);
        EXPECT_EQ(ds.failure(), c.failure);
        // %1 in the expected text is filled with the database path.
        EXPECT_EQ(DescribeFailure(ds), c.says.arg(db));
        EXPECT_EQ(bytesOf(db), before) << "nothing was written";

        // A bound setting says so too.
        QLineEdit port;
        QStringList failed;
        // Collects each field name the data source reports as not written back.
        QObject::connect(&ds, &DataSource::writeBackFailed, [&](const QString &f) { failed << f; });
        ds.bind(&port, QStringLiteral("SerialPort"), true);
        ASSERT_TRUE(ds.Refresh());
        // Editing the bound box tries a write-back, which must fail once, for SerialPort, and
        // leave the file as it was.
        port.setText(QStringLiteral("3"));
        EXPECT_EQ(failed, QStringList({QStringLiteral("SerialPort")}));
        EXPECT_EQ(bytesOf(db), before);
        // Makes the folder writable again so the temporary folder can remove its file at the end
        // of each pass.
        chmodPath(dir.path(), 0755);
    }
}

TEST(AsAUser, ADatabaseTheUserMayNotReadCannotBeOpened)
{
    ASSERT_NE(::geteuid(), 0u) << "run through run-as-user";
    QTemporaryDir dir;
    const QString db = dir.path() + QStringLiteral("/Korvalinth.mdb");
    ASSERT_EQ(CreateSettingsDatabase(db), CreateResult::Created);
    // Mode 0 leaves even the owner unable to read, as long as the owner is not root.
    ASSERT_TRUE(chmodPath(db, 0));
    DataSource ds;
    ds.setDatabaseName(db);
    ds.setRecordSource(QStringLiteral("GeneralSettings"));
    EXPECT_FALSE(ds.Refresh());
    EXPECT_EQ(ds.failure(), Failure::CannotOpen);
    EXPECT_EQ(DescribeFailure(ds), db + QStringLiteral(" cannot be opened: it is missing, or Korvalinth may not read it."));
}

TEST(AsAUser, AReadOnlyRetiredCopyIsNotReplaced)
{
    ASSERT_NE(::geteuid(), 0u) << "run through run-as-user";
    QTemporaryDir dir;
    const QString from = dir.path() + QStringLiteral("/Korvalinth.mdb");
    const QString to = dir.path() + QStringLiteral("/Korvalinth.md1");
    QFile f(from);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    QFile g(to);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("earlier");
    g.close();
    // A read-only target must stop the copy and keep its earlier contents.
    ASSERT_TRUE(chmodPath(to, 0444));
    EXPECT_FALSE(CopyReplacing(from, to));
    EXPECT_EQ(bytesOf(to), "earlier");
    // With write access back, the same copy succeeds and replaces them.
    ASSERT_TRUE(chmodPath(to, 0644));
    EXPECT_TRUE(CopyReplacing(from, to));
    EXPECT_EQ(bytesOf(to), "old");
}

int main(int argc, char **argv)
{
    // Set before QApplication is made, so widgets work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
