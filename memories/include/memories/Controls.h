#pragma once
#include <array>
#include <memory>

class QLineEdit;
class QCheckBox;
class QAction;
class QLabel;

namespace memories {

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

    // Whether the working copy holds a memory: whether anything was put into its
    // controls (a memory load, a preset, a clear, the user's own typing) since it
    // was created or last emptied. A save without a valid memory number writes
    // nothing while this is false. Counts only once track() has run.
    bool holdsMemory() const { return *holds_; }
    // Watches the 19 controls; runs once, after they are all set.
    void track();
    // Nothing was loaded into the working copy: the Toolbox's activation found
    // no valid memory number.
    void markEmpty() { *holds_ = false; }

    // True after a switch from the main window's memory menu, which loads only the
    // six sequences and the repeat flags: the name and the descriptions are still
    // those of the memory that was active. Such a mixture is never saved, and the
    // Toolbox loads the whole memory before it shows the working copy.
    bool holdsMixture = false;

    std::array<QLineEdit *, 13> texts() const
    {
        return {txtLeftPhantomKeys, txtCenterPhantomKeys, txtRightPhantomKeys,
                txtLeftPhantomKeysReleased, txtCenterPhantomKeysReleased, txtRightPhantomKeysReleased,
                txtAssignmentName,
                txtLeftPhantomKeysFunction, txtCenterPhantomKeysFunction, txtRightPhantomKeysFunction,
                txtLeftPhantomKeysFunctionReleased, txtCenterPhantomKeysFunctionReleased,
                txtRightPhantomKeysFunctionReleased};
    }
    // The same controls as places to set, for whoever builds them.
    std::array<QLineEdit **, 13> textSlots()
    {
        return {&txtLeftPhantomKeys, &txtCenterPhantomKeys, &txtRightPhantomKeys,
                &txtLeftPhantomKeysReleased, &txtCenterPhantomKeysReleased, &txtRightPhantomKeysReleased,
                &txtAssignmentName,
                &txtLeftPhantomKeysFunction, &txtCenterPhantomKeysFunction, &txtRightPhantomKeysFunction,
                &txtLeftPhantomKeysFunctionReleased, &txtCenterPhantomKeysFunctionReleased,
                &txtRightPhantomKeysFunctionReleased};
    }
    std::array<QCheckBox **, 6> flagSlots()
    {
        return {&chkLeftPedalPressedRepeat, &chkLeftPedalReleasedRepeat, &chkCenterPedalPressedRepeat,
                &chkCenterPedalReleasedRepeat, &chkRightPedalPressedRepeat, &chkRightPedalReleasedRepeat};
    }
    std::array<QCheckBox *, 6> flags() const
    {
        return {chkLeftPedalPressedRepeat, chkLeftPedalReleasedRepeat, chkCenterPedalPressedRepeat,
                chkCenterPedalReleasedRepeat, chkRightPedalPressedRepeat, chkRightPedalReleasedRepeat};
    }

private:
    // Shared, so that the controls' handlers outlive a copy of the struct.
    std::shared_ptr<bool> holds_ = std::make_shared<bool>(false);
};

// The Toolbox's 65 hidden boxes bound to the stored memories' texts:
// boxes[n - 1][row], rows in the order of ActiveMapping::texts().
struct MemoryMirror {
    std::array<std::array<QLineEdit *, 13>, 5> boxes{};
    QLineEdit *txtMemoryName(int n) const { return boxes[n - 1][6]; }
};

// The memory menu on the main window's menu bar.
struct MemoryMenu {
    QAction *mnuSep0 = nullptr;
    std::array<QAction *, 5> mnuApp{}; // entry n is mnuApp[n - 1]
    std::array<QAction *, 5> mnuSep{}; // separator after entry n
};

} // namespace memories
