#pragma once
#include "memories/Controls.h"

#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QLineEdit;
class QLabel;
class QWidget;

namespace memories {

class DataSource;
class SettingsNotices;

// Saver of memory n: one transaction over the first row of ds. On any failed
// step the transaction is rolled back and the row keeps its old memory.
// Returns whether the save was committed. Moves nothing; callers handle focus.
bool SaveMemory(int n, DataSource &ds, const ActiveMapping &mapping);

// Whether memory n, as ds last read or stored it, already holds what a save of
// the working copy would write.
bool MemoryIsStored(int n, const DataSource &ds, const ActiveMapping &mapping);

// What a save left behind.
struct SaveOutcome {
    int memory = 0;     // the memory saved into; 0 when nothing was to be saved
    bool saved = true;  // false: the working copy differs from that memory and could not be written
    QString why;        // when not saved: why, as sentences for the user
};

// SaveActiveApplicationMemory: the memory named by the text, memory 1 for any
// other text. A working copy that holds nothing read, or a mixture of two
// memories, is refused (not saved, with why). A save that fails counts as
// saved when the memory already holds the working copy.
SaveOutcome SaveActiveApplicationMemory(const QString &memorySelected, DataSource &ds,
                                        const ActiveMapping &mapping);

// What the three activation variants reach.
struct ActivationContext {
    QLineEdit *txtMemorySelected = nullptr;      // frmMain, the active number
    DataSource *toolboxData = nullptr;           // frmConfiguration.dataGeneralSettings
    DataSource *mainData = nullptr;              // frmMain.dataGeneralSettings (the active number)
    QString programDir;                          // folder the program runs from
    const MemoryMirror *mirror = nullptr;
    ActiveMapping *mapping = nullptr;
    MemoryMenu *menu = nullptr;
    QLabel *labelNoFootPedalConnected = nullptr;
    QLabel *lblSequence = nullptr;
    QWidget *framePedalAssignments = nullptr;    // a QGroupBox; Toolbox variant's caption
    std::function<bool()> usbPedalNotConnected;  // the program-wide flag
    // Presses frmConfiguration.cmdSave; false when the switch must not go on
    // (the save failed and the user keeps the edits).
    std::function<bool()> pressSave;
    // While the Toolbox is shown its editor holds the working copy: the main
    // window's variants load memory n through the Toolbox's own choice, which
    // saves the editor into the memory that was active first. Returns false
    // (and does nothing) while the Toolbox is hidden.
    std::function<bool(int n)> chooseInToolbox;
    // Tells the user, once per action, of settings that could not be read or stored.
    SettingsNotices *notices = nullptr;
};

void ActivateFromMainWindow(ActivationContext &ctx);
void ActivateFromMenu(ActivationContext &ctx, int n);
// False when pressSave stopped the switch; nothing else has changed then.
bool ActivateFromToolbox(ActivationContext &ctx, int n);
// Memory n whole into the working copy: its 13 texts and its six repeat flags,
// as the Toolbox's data source last read them.
void LoadWholeMemory(ActivationContext &ctx, int n);
// A data source of the context that could not be read is opened again: the
// main window's when its Refresh failed, the Toolbox's when its boxes never
// showed a row.
void ReopenUnread(ActivationContext &ctx);

// Change of name box n: entry n shows the name, separator n shows when it is not empty.
void ApplyCaptionRule(MemoryMenu &menu, int n, const QString &name);

// A memory entry's caption exactly as set: an '&' in a name is shown as it is,
// never taken as a mnemonic, and an empty caption shows as blanks that can be
// clicked. Read captions with MenuCaption, not QAction::text().
void SetMenuCaption(QAction *entry, const QString &caption);
QString MenuCaption(const QAction *entry);

} // namespace memories
