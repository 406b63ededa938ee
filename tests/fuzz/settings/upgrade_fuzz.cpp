// The old database of the import: whatever file is put into
// PlaceOldDatabaseHere, answered Yes or No. Checks: no crash; no statement
// outlives its time bound (the fuzzer's -timeout); the question comes once;
// the old file is only read and is kept as the retired copy byte for byte;
// the program's row changes only when an upgrade is reported, and then only
// in the imported fields, each a copy of the old field; a report of nothing
// imported says why and leaves the row as it was.
#include "SettingsFuzz.h"

#include "memories/Schema.h"
#include "memories/Upgrade.h"
#include "platform/ScriptedMessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace memories;
using settingsfuzz::expect;

namespace {

const QString Question = "Do you wish to import all configuration data from the old database into the new one?";
const QString Complete = "Korvalinth upgrade is complete";
const QString Nothing = "Nothing was imported from the old database.\n\n";

QStringList UpgradeOnce(const QString &install, std::vector<int> answers)
{
    platform::ScriptedMessageBoxes boxes;
    boxes.answers = std::move(answers);
    int answer = 0;
    UpgradeContext ctx{install, "Korvalinth", &boxes, &answer, nullptr};
    UpgradeDatabase(ctx);
    QStringList texts;
    for (const auto &a : boxes.asked) {
        expect(a.title == "Korvalinth - Upgrade", "a box of the import has another title", a.title);
        const bool question = a.text == Question;
        expect(a.buttons == (question ? platform::MsgButtons::YesNo : platform::MsgButtons::OK)
                   && a.icon == (question ? platform::MsgIcon::Question : platform::MsgIcon::Information),
               "a box of the import has other buttons or another icon", a.text);
        texts << a.text;
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    settingsfuzz::UseOwnSqliteHeap();
    static QCoreApplication app(*argc, *argv);
    settingsfuzz::FreshDatabase();
    // The import looks for files in folders: they are real, but never synced.
    settingsfuzz::SkipDiskSyncs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString install = settingsfuzz::ScratchFolder() + "/install";
    const QString place = install + "/PlaceOldDatabaseHere";
    QDir(install).removeRecursively();
    expect(QDir().mkpath(place), "cannot make the folders");
    const QString programDb = install + "/Korvalinth.mdb";
    const QString oldDb = place + "/Korvalinth.mdb";
    const QString retired = place + "/Korvalinth.md1";
    const QString marker = place + "/UpgradeFinished.txt";
    expect(settingsfuzz::WriteFile(programDb, settingsfuzz::FreshDatabase()), "cannot write the program's database");

    const settingsfuzz::Recipe recipe = settingsfuzz::WriteDatabase(oldDb, data, size, settingsfuzz::FreshDatabase());
    const QByteArray oldBytes = settingsfuzz::ReadFile(oldDb);
    // The program's database is a fresh one every time: its row is read once.
    static const std::optional<settingsfuzz::Row> before = settingsfuzz::ReadRow(programDb);
    expect(before.has_value(), "the fresh database cannot be read");
    const bool no = recipe.raw ? size % 5 == 0 : recipe.has('N');

    const QStringList shown = UpgradeOnce(install, {no ? platform::vbNo : platform::vbYes});
    expect(!shown.isEmpty() && shown[0] == Question, "the import did not ask");
    const std::optional<settingsfuzz::Row> after = settingsfuzz::ReadRow(programDb);
    expect(after.has_value(), "the program's database cannot be read after the import");

    if (no) {
        expect(shown.size() == 1, "No was followed by a box");
        expect(*after == *before, "No changed the program's row");
        expect(!QFileInfo::exists(oldDb) && settingsfuzz::ReadFile(retired) == oldBytes,
               "No did not retire the old database whole");
        expect(!QFileInfo::exists(marker), "No wrote the marker");
        return 0;
    }

    expect(shown.size() == 2, "Yes was not followed by one notice");
    expect(settingsfuzz::ReadFile(oldDb) == oldBytes, "the import changed the old database");
    expect(QFileInfo::exists(marker), "the import wrote no marker");
    if (shown[1] == Complete) {
        const QStringList imported = ImportedFieldNames();
        // Read from the bytes put in place: the file is the retired copy now.
        const std::optional<settingsfuzz::Row> oldRow =
            recipe.raw ? std::nullopt : settingsfuzz::RowOf(oldBytes);
        for (const auto &[field, value] : *after) {
            if (!imported.contains(field)) {
                expect(before->at(field) == value, "the import changed a field it does not import", field);
            } else if (oldRow && !recipe.raw) {
                // The recipe's tables hold plain values: each copied field is the old one.
                const auto old = oldRow->find(field);
                const std::optional<QString> want =
                    old == oldRow->end() ? before->at(field) : std::optional<QString>(old->second.value_or(QString()));
                expect(value == want, "an imported field is no copy of the old one", field);
            }
        }
    } else {
        expect(shown[1].startsWith(Nothing) && shown[1].size() > Nothing.size(), "the notice says neither", shown[1]);
        expect(*after == *before, "nothing was imported, yet the row changed");
    }

    // The next start retires the old database whole and asks nothing.
    expect(UpgradeOnce(install, {}).isEmpty(), "the next start asked");
    expect(!QFileInfo::exists(oldDb) && settingsfuzz::ReadFile(retired) == oldBytes,
           "the next start did not retire the old database whole");
    expect(!QFileInfo::exists(marker), "the next start kept the marker");
    return 0;
}
