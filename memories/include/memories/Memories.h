#pragma once
#include "memories/Controls.h"

#include <QString>
#include <functional>

class QAction;
class QLineEdit;
class QLabel;
class QWidget;

namespace memories {

class DataSource;

// Saver of memory n: one transaction over the first row of ds. On any failed
// step the transaction is rolled back and the row keeps its old memory.
// Returns whether the save was committed. Moves nothing; callers handle focus.
bool SaveMemory(int n, DataSource &ds, const ActiveMapping &mapping);

// SaveActiveApplicationMemory: the memory named by the text, memory 1 for any
// other text; but with no valid number and nothing loaded into the working copy
// (mapping.holdsMemory false) nothing is written, so no memory is overwritten
// by an unloaded working copy. Returns whether a save was committed.
bool SaveActiveApplicationMemory(const QString &memorySelected, DataSource &ds,
                                 const ActiveMapping &mapping);

// What the three activation variants reach.
struct ActivationContext {
    QLineEdit *txtMemorySelected = nullptr;      // frmMain, the active number
    DataSource *toolboxData = nullptr;           // frmConfiguration.dataGeneralSettings
    QString programDir;                          // folder the program runs from
    const MemoryMirror *mirror = nullptr;
    ActiveMapping *mapping = nullptr;            // copy steps set holdsMemory
    MemoryMenu *menu = nullptr;
    QLabel *labelNoFootPedalConnected = nullptr;
    QLabel *lblSequence = nullptr;
    QWidget *framePedalAssignments = nullptr;    // a QGroupBox; Toolbox variant's caption
    std::function<bool()> usbPedalNotConnected;  // the program-wide flag
    std::function<void()> pressSave;             // presses frmConfiguration.cmdSave
};

void ActivateFromMainWindow(ActivationContext &ctx);
void ActivateFromMenu(ActivationContext &ctx, int n);
void ActivateFromToolbox(ActivationContext &ctx, int n);

// Change of name box n: entry n shows the name, separator n shows when it is not empty.
void ApplyCaptionRule(MemoryMenu &menu, int n, const QString &name);

// A memory entry's caption exactly as set: an '&' in a name is shown as it is,
// never taken as a mnemonic, and an empty caption shows as blanks that can be
// clicked. Read captions with MenuCaption, not QAction::text().
void SetMenuCaption(QAction *entry, const QString &caption);
QString MenuCaption(const QAction *entry);

} // namespace memories
