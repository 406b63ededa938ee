// Reliability check of a save cut short by SIGKILL (not a CTest test; see run.sh).
//   saver save <db>   saves memory 2 over and over, each save one generation
//   saver check <db>  exit 0 when memory 2 holds one generation whole (or the
//                     fresh memory) and every other field is as created
#include "memories/DataSource.h"
#include "memories/Memories.h"
#include "memories/Schema.h"
#include "memories/SettingsDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace memories;

namespace {

QString textOf(qint64 gen, int i)
{
    return QString("g%1-%2").arg(gen).arg(i);
}

QString flagOf(qint64 gen, int i)
{
    return (gen + i) % 2 ? "True" : "False";
}

int save(const QString &db)
{
    DataSource ds;
    ds.setDatabaseName(db);
    ds.setRecordSource("GeneralSettings");
    if (!ds.Refresh())
        return 2;
    std::vector<std::unique_ptr<QLineEdit>> texts;
    std::vector<std::unique_ptr<QCheckBox>> flags;
    ActiveMapping m;
    // Each entry points at an ActiveMapping member so that the loop below can fill it with an
    // owned widget. check() expects the first 13 names from MemoryFieldNames(2) to match these
    // texts in this order, followed by the 6 flags.
    QLineEdit **t[13] = {&m.txtLeftPhantomKeys, &m.txtCenterPhantomKeys, &m.txtRightPhantomKeys,
                         &m.txtLeftPhantomKeysReleased, &m.txtCenterPhantomKeysReleased,
                         &m.txtRightPhantomKeysReleased, &m.txtAssignmentName,
                         &m.txtLeftPhantomKeysFunction, &m.txtCenterPhantomKeysFunction,
                         &m.txtRightPhantomKeysFunction, &m.txtLeftPhantomKeysFunctionReleased,
                         &m.txtCenterPhantomKeysFunctionReleased, &m.txtRightPhantomKeysFunctionReleased};
    QCheckBox **c[6] = {&m.chkLeftPedalPressedRepeat, &m.chkLeftPedalReleasedRepeat,
                        &m.chkCenterPedalPressedRepeat, &m.chkCenterPedalReleasedRepeat,
                        &m.chkRightPedalPressedRepeat, &m.chkRightPedalReleasedRepeat};
    for (auto *p : t) {
        texts.push_back(std::make_unique<QLineEdit>());
        *p = texts.back().get();
    }
    for (auto *p : c) {
        flags.push_back(std::make_unique<QCheckBox>());
        *p = flags.back().get();
    }
    // This loop never returns. The process ends only when it is killed, so a kill can land at any
    // point inside SaveMemory.
    for (qint64 gen = 1;; ++gen) {
        // Every field of one save carries the same gen, which lets check() tell a whole save from
        // a mix of two saves.
        for (int i = 0; i < 13; ++i)
            texts[i]->setText(textOf(gen, i));
        for (int i = 0; i < 6; ++i)
            flags[i]->setChecked(flagOf(gen, i) == "True");
        if (SaveMemory(2, ds, m)) {
            // The number is flushed at once so the last generation reported as saved is still
            // visible after a kill.
            std::printf("%lld\n", static_cast<long long>(gen));
            std::fflush(stdout);
        }
    }
}

int check(const QString &db)
{
    DataSource ds;
    ds.setDatabaseName(db);
    ds.setRecordSource("GeneralSettings");
    if (!ds.Refresh()) {
        std::printf("unreadable: %s\n", qPrintable(ds.lastError()));
        return 1;
    }
    std::map<QString, QString> fresh;
    for (const auto &[f, v] : FreshGeneralSettingsRow())
        fresh[f] = v;
    const QStringList mem2 = MemoryFieldNames(2);
    for (const QString &f : GeneralSettingsFieldNames()) {
        // Fields outside memory 2 must stay equal to the fresh row, so any change there fails even
        // if memory 2 is whole.
        if (!mem2.contains(f) && ds.field(f) != fresh[f]) {
            std::printf("field %s changed\n", qPrintable(f));
            return 1;
        }
    }
    // If every memory 2 field still matches the fresh row, no save has landed yet, and that counts
    // as a pass.
    bool isFresh = true;
    for (const QString &f : mem2)
        isFresh = isFresh && ds.field(f) == fresh[f];
    if (isFresh) {
        std::printf("fresh\n");
        return 0;
    }
    const QString first = ds.field(mem2[0]).value_or(QString());
    bool ok = false;
    // The generation is read back from the first field's text. For example, "g12-0" has its '-' at
    // 3, so mid(1, 2) gives "12". An empty or unexpected value makes toLongLong fail and clear ok.
    const qint64 gen = first.mid(1, first.indexOf('-') - 1).toLongLong(&ok);
    if (!ok || gen < 1) {
        std::printf("not a generation: %s\n", qPrintable(first));
        return 1;
    }
    // There are 19 fields: 13 texts followed by 6 flags. Each one must hold the value from that
    // single gen, so a field left from another generation reports a torn save.
    for (int i = 0; i < 19; ++i) {
        const QString want = i < 13 ? textOf(gen, i) : flagOf(gen, i - 13);
        if (ds.field(mem2[i]) != want) {
            std::printf("torn save: %s is %s, generation %lld wants %s\n", qPrintable(mem2[i]),
                        qPrintable(ds.field(mem2[i]).value_or("<none>")), static_cast<long long>(gen),
                        qPrintable(want));
            return 1;
        }
    }
    std::printf("generation %lld\n", static_cast<long long>(gen));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // This is set before QApplication is built so the widgets need no display. Exit 2 means usage
    // or setup failed, while exit 1 means a failed check.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: saver save|check <db>\n");
        return 2;
    }
    if (args[1] == "save")
        return save(args[2]);
    if (args[1] == "check")
        return check(args[2]);
    return 2;
}
