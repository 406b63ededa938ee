#pragma once
#include "memories/Shape.h"

#include <array>
#include <optional>

#include <QString>

class QLineEdit;
class QCheckBox;
class QAction;
class QLabel;

namespace memories {

struct MemoryMirror;

// The working copy of the active memory: controls of the Toolbox window.
// texts() and flags() are in the order of the memory's fields (save order).
struct ActiveMapping {
    QLineEdit *txtLeftPhantomKeys = nullptr;
    QLineEdit *txtCenterPhantomKeys = nullptr;
    QLineEdit *txtRightPhantomKeys = nullptr;
    QLineEdit *txtLeftPhantomKeysReleased = nullptr;
    QLineEdit *txtCenterPhantomKeysReleased = nullptr;
    QLineEdit *txtRightPhantomKeysReleased = nullptr;
    QLineEdit *txtAssignmentName = nullptr;
    QLineEdit *txtLeftPhantomKeysFunction = nullptr;
    QLineEdit *txtCenterPhantomKeysFunction = nullptr;
    QLineEdit *txtRightPhantomKeysFunction = nullptr;
    QLineEdit *txtLeftPhantomKeysFunctionReleased = nullptr;
    QLineEdit *txtCenterPhantomKeysFunctionReleased = nullptr;
    QLineEdit *txtRightPhantomKeysFunctionReleased = nullptr;
    QCheckBox *chkLeftPedalPressedRepeat = nullptr;
    QCheckBox *chkLeftPedalReleasedRepeat = nullptr;
    QCheckBox *chkCenterPedalPressedRepeat = nullptr;
    QCheckBox *chkCenterPedalReleasedRepeat = nullptr;
    QCheckBox *chkRightPedalPressedRepeat = nullptr;
    QCheckBox *chkRightPedalReleasedRepeat = nullptr;

    // What the working copy holds, as its own fills below leave it: nothing
    // read (when created, or the settings could not be read), one whole memory,
    // or after a switch from the main window's memory menu, which loads only
    // the six sequences and the repeat flags, a mixture: the name and the
    // descriptions are still those of the memory that was active. Neither
    // nothing nor a mixture is ever saved, and the Toolbox loads the whole
    // memory before it shows the working copy.
    // A memory whose repeat flags could not be read holds nothing read.
    enum class Holds { Nothing, Memory, Mixture };
    Holds holds() const { return holds_ == Holds::Memory && !flagsRead_ ? Holds::Nothing : holds_; }
    bool holdsMemory() const { return holds() == Holds::Memory; }
    bool holdsMixture() const { return holds() == Holds::Mixture; }
    // Copies the first rows of memory n's texts (texts() order) from the
    // mirror, which shows a row that was read: all 13 make the copy hold
    // memory n, fewer a mixture.
    void load(const MemoryMirror &mirror, int n, int rows);
    // The six repeat flags as read from the row (flags() order): a box is
    // checked exactly when its field holds "True"; one that could not be read
    // (nullopt) is unchecked, and the copy then holds nothing read.
    void loadFlags(const std::array<std::optional<QString>, MemoryFlagCount> &values);
    bool flagsRead() const { return flagsRead_; }
    // A whole memory put in (a preset, the clear): the 13 texts in texts()
    // order, and each flag that has a value in flags() order; the others keep
    // their boxes.
    void put(const std::array<QString, MemoryTextCount> &texts,
             const std::array<std::optional<bool>, MemoryFlagCount> &flags);
    // Nothing that was read is in the copy: the settings could not be read.
    void holdNothing();
    // Whether the boxes are as the program last filled them: nobody has
    // typed, ticked or used a key since.
    bool untouched() const;

    std::array<QLineEdit *, MemoryTextCount> texts() const
    {
        return {txtLeftPhantomKeys, txtCenterPhantomKeys, txtRightPhantomKeys,
                txtLeftPhantomKeysReleased, txtCenterPhantomKeysReleased, txtRightPhantomKeysReleased,
                txtAssignmentName,
                txtLeftPhantomKeysFunction, txtCenterPhantomKeysFunction, txtRightPhantomKeysFunction,
                txtLeftPhantomKeysFunctionReleased, txtCenterPhantomKeysFunctionReleased,
                txtRightPhantomKeysFunctionReleased};
    }
    // The same controls as places to set, for whoever builds them.
    std::array<QLineEdit **, MemoryTextCount> textSlots()
    {
        return {&txtLeftPhantomKeys, &txtCenterPhantomKeys, &txtRightPhantomKeys,
                &txtLeftPhantomKeysReleased, &txtCenterPhantomKeysReleased, &txtRightPhantomKeysReleased,
                &txtAssignmentName,
                &txtLeftPhantomKeysFunction, &txtCenterPhantomKeysFunction, &txtRightPhantomKeysFunction,
                &txtLeftPhantomKeysFunctionReleased, &txtCenterPhantomKeysFunctionReleased,
                &txtRightPhantomKeysFunctionReleased};
    }
    std::array<QCheckBox **, MemoryFlagCount> flagSlots()
    {
        return {&chkLeftPedalPressedRepeat, &chkLeftPedalReleasedRepeat, &chkCenterPedalPressedRepeat,
                &chkCenterPedalReleasedRepeat, &chkRightPedalPressedRepeat, &chkRightPedalReleasedRepeat};
    }
    std::array<QCheckBox *, MemoryFlagCount> flags() const
    {
        return {chkLeftPedalPressedRepeat, chkLeftPedalReleasedRepeat, chkCenterPedalPressedRepeat,
                chkCenterPedalReleasedRepeat, chkRightPedalPressedRepeat, chkRightPedalReleasedRepeat};
    }

private:
    void noteFill();

    Holds holds_ = Holds::Nothing;
    bool flagsRead_ = false;
    // The boxes as the program's last fill left them (empty when created).
    std::array<QString, MemoryTextCount> filledTexts_;
    std::array<bool, MemoryFlagCount> filledFlags_{};
};

// The Toolbox's 65 hidden boxes bound to the stored memories' texts:
// boxes[n - 1][row], rows in the order of ActiveMapping::texts().
struct MemoryMirror {
    std::array<std::array<QLineEdit *, MemoryTextCount>, MemoryCount> boxes{};
    QLineEdit *txtMemoryName(int n) const { return boxes[n - 1][MemoryNameRow]; }
};

// The memory menu on the main window's menu bar.
struct MemoryMenu {
    QAction *mnuSep0 = nullptr;
    std::array<QAction *, MemoryCount> mnuApp{}; // entry n is mnuApp[n - 1]
    std::array<QAction *, MemoryCount> mnuSep{}; // separator after entry n
};

} // namespace memories
