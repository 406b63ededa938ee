// The settings row as the program reads it at start: the start-up window's two
// reads, the main window's and the Toolbox's data sources with their bound
// boxes, the main window's activation of the stored memory, then a save.
// Checks: no crash; no statement outlives its time bound (the fuzzer's
// -timeout); a failed read says why; reading changes nothing in the file but
// the COM port the one-character box cuts; the working copy holds the stored
// memory exactly; a save writes its memory whole or leaves the row alone.
#include "SettingsFuzz.h"

#include "memories/Controls.h"
#include "memories/DataSource.h"
#include "memories/Memories.h"
#include "memories/Schema.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>
#include <vector>

using namespace memories;
using settingsfuzz::expect;

namespace {

// The COM port box's text before the Toolbox's first load, as its form has it.
const QString ComPortBefore = "2";

// The controls the activation reaches, made once for the run: widgets cost
// more than the rest of an input. clear() gives each input controls as new
// ones are, so that nothing of the previous input is left in them.
struct Controls {
    QLineEdit txtMemorySelected, txtUSBorSerial, txtSerialFootPedalComPort;
    std::vector<std::unique_ptr<QLineEdit>> boxes;
    std::vector<std::unique_ptr<QCheckBox>> checks;
    MemoryMirror mirror;
    ActiveMapping mapping;
    QLabel label, lblSequence;
    QGroupBox frame;

    QLineEdit *box(int maxLength = 32767)
    {
        boxes.push_back(std::make_unique<QLineEdit>());
        boxes.back()->setMaxLength(maxLength);
        return boxes.back().get();
    }

    Controls()
    {
        for (auto &memory : mirror.boxes) {
            for (QLineEdit *&b : memory)
                b = box();
        }
        const auto texts = mapping.textSlots();
        for (int i = 0; i < 13; ++i)
            *texts[i] = box(i < 7 ? 100 : 20);
        for (QCheckBox **c : mapping.flagSlots()) {
            checks.push_back(std::make_unique<QCheckBox>());
            *c = checks.back().get();
        }
        txtSerialFootPedalComPort.setMaxLength(1);
    }

    // Run while nothing else is bound or connected to the controls.
    void clear()
    {
        // Texts come only through setText, which also clears the undo history
        // and the modified flag: an empty box is as new already.
        auto empty = [](QLineEdit *b) {
            if (!b->text().isEmpty())
                b->setText(QString());
        };
        for (QLineEdit *b : {&txtMemorySelected, &txtUSBorSerial, &txtSerialFootPedalComPort})
            empty(b);
        for (const auto &b : boxes)
            empty(b.get());
        for (const auto &c : checks)
            c->setChecked(false);
        label.setTextFormat(Qt::AutoText);
        label.clear();
        lblSequence.clear();
        frame.setTitle(QString());
        mapping.holdNothing();
    }
};

// The main window and the Toolbox over the controls, wired as frmMain and
// frmConfiguration wire them: the data sources, their bindings and the menu
// are made anew for each input.
struct Windows {
    Controls &c;
    DataSource mainData, toolboxData;
    std::vector<std::unique_ptr<QAction>> actions;
    MemoryMenu menu;
    ActivationContext ctx;
    QStringList notStored; // write-backs that failed
    QObject handlers;      // the context of this input's own connections

    Windows(Controls &controls, const QString &folder) : c(controls)
    {
        c.clear();
        const QString db = folder + "/Korvalinth.mdb";
        mainData.setDatabaseName(db);
        mainData.setRecordSource("GeneralSettings");
        mainData.bind(&c.txtMemorySelected, "MemorySelection", true);
        mainData.Refresh();

        for (int n = 1; n <= 5; ++n) {
            const QStringList fields = MemoryTextFieldNames(n);
            for (int r = 0; r < 13; ++r)
                toolboxData.bind(c.mirror.boxes[n - 1][r], fields[r]);
        }
        for (int n = 0; n < 5; ++n) {
            actions.push_back(std::make_unique<QAction>());
            menu.mnuApp[n] = actions.back().get();
            actions.push_back(std::make_unique<QAction>());
            menu.mnuSep[n] = actions.back().get();
            QObject::connect(c.mirror.txtMemoryName(n + 1), &QLineEdit::textChanged, &handlers,
                             [this, n](const QString &t) { ApplyCaptionRule(menu, n + 1, t); });
        }
        c.txtSerialFootPedalComPort.setText(ComPortBefore);
        toolboxData.bind(&c.txtSerialFootPedalComPort, "SerialPort", true);
        QObject::connect(&toolboxData, &DataSource::writeBackFailed, [this](const QString &f) { notStored << f; });
        toolboxData.bind(&c.txtUSBorSerial, "USBorSerial", true);
        toolboxData.setDatabaseName(db);
        toolboxData.setRecordSource("GeneralSettings");
        toolboxData.Refresh();

        ctx.txtMemorySelected = &c.txtMemorySelected;
        ctx.toolboxData = &toolboxData;
        ctx.programDir = folder;
        ctx.mirror = &c.mirror;
        ctx.mapping = &c.mapping;
        ctx.menu = &menu;
        ctx.labelNoFootPedalConnected = &c.label;
        ctx.lblSequence = &c.lblSequence;
        ctx.framePedalAssignments = &c.frame;
        ctx.usbPedalNotConnected = [] { return false; };
    }
};

// The row with the COM port as the one-character box leaves it: the cut value
// is stored when it changes the box's text, unless storing it failed.
settingsfuzz::Row afterReading(settingsfuzz::Row row, const QStringList &notStored)
{
    auto port = row.find("SerialPort");
    if (port != row.end() && port->second && port->second->size() > 1 && port->second->left(1) != ComPortBefore
        && !notStored.contains("SerialPort"))
        port->second = port->second->left(1);
    return row;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    settingsfuzz::UseOwnSqliteHeap();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    settingsfuzz::FreshDatabase();
    // Reading and saving the row is what is fuzzed, not the disk.
    settingsfuzz::UseMemoryFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString folder = settingsfuzz::ScratchFolder();
    const QString db = folder + "/Korvalinth.mdb";
    settingsfuzz::WriteDatabase(db, data, size, settingsfuzz::FreshDatabase());
    const QByteArray bytes = settingsfuzz::ReadFile(db);
    const std::optional<settingsfuzz::Row> stored = settingsfuzz::ReadRow(db);

    // The start-up window: the settings row, then the revision.
    DataSource splash, revision;
    splash.setDatabaseName(db);
    splash.setRecordSource("GeneralSettings");
    revision.setDatabaseName(db);
    revision.setRecordSource("RevisionInfo");
    const DataSource *failed = nullptr;
    if (!splash.Refresh())
        failed = &splash;
    else if (!revision.Refresh())
        failed = &revision;
    if (failed)
        expect(failed->failure() != Failure::None && DescribeFailure(*failed).contains(db), "a failed read says why",
               DescribeFailure(*failed));
    if (failed || !revision.field("Revision") || revision.isNull("Revision")) {
        expect(settingsfuzz::ReadFile(db) == bytes, "a start that ends changed the file");
        return 0;
    }
    expect(stored.has_value(), "the program read a row that cannot be read");

    static Controls controls;
    Windows w(controls, folder);
    ActivateFromMainWindow(w.ctx);
    const std::optional<settingsfuzz::Row> read = settingsfuzz::ReadRow(db);
    expect(read && *read == afterReading(*stored, w.notStored), "reading at start changed the settings row");

    const int n = MemoryNumberOf(controls.txtMemorySelected.text());
    if (n != 0) {
        const QStringList fields = MemoryFieldNames(n);
        const auto texts = controls.mapping.texts();
        const auto flags = controls.mapping.flags();
        for (int i = 0; i < 13; ++i) {
            const auto it = stored->find(fields[i]);
            const QString value = it == stored->end() ? QString() : it->second.value_or(QString());
            expect(texts[i]->text() == value.left(texts[i]->maxLength()), "the working copy differs from memory",
                   fields[i] + ": " + texts[i]->text() + " / " + value);
        }
        for (int i = 0; i < 6; ++i) {
            const auto it = stored->find(fields[13 + i]);
            const bool on = it != stored->end() && it->second == QString("True");
            expect(flags[i]->isChecked() == on, "a repeat box differs from its field", fields[13 + i]);
        }
    }

    // A save of new texts: its memory whole, or nothing.
    const auto texts = controls.mapping.texts();
    for (int i = 0; i < 13; ++i)
        texts[i]->setText(QString("fz%1").arg(i));
    const SaveOutcome saved = SaveActiveApplicationMemory(controls.txtMemorySelected.text(), w.toolboxData, controls.mapping);
    // An untouched copy that holds nothing read has nothing to save.
    const bool nothingToSave = !controls.mapping.holdsMemory() && controls.mapping.untouched();
    expect(nothingToSave ? saved.memory == 0 && saved.saved : saved.memory == (n ? n : 1),
           "the save went to another memory");
    // A copy that holds nothing read (no valid number loaded) writes nothing.
    expect(controls.mapping.holdsMemory() || !saved.saved, "a copy that holds nothing read was saved");
    const std::optional<settingsfuzz::Row> after = settingsfuzz::ReadRow(db);
    expect(after.has_value(), "the row cannot be read after a save");
    settingsfuzz::Row expected = *read;
    if (saved.saved) {
        const QStringList fields = MemoryFieldNames(saved.memory);
        for (int i = 0; i < 13; ++i)
            expected[fields[i]] = texts[i]->text();
        for (int i = 13; i < 19; ++i)
            expected[fields[i]] = controls.mapping.flags()[i - 13]->isChecked() ? "True" : "False";
    } else {
        expect(!controls.mapping.holdsMemory() || w.toolboxData.failure() != Failure::None, "a failed save names no failure");
    }
    expect(*after == expected, saved.saved ? "a save wrote more or less than its memory" : "a failed save changed the row");
    return 0;
}
