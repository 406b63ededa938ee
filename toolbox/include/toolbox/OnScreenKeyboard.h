#pragma once
#include <QObject>

class frmConfiguration;
class QPushButton;

// The 91 key buttons of the Toolbox's frame frameKeyStrokes, the bottom row's
// buttons and the character toggle.
class OnScreenKeyboard : public QObject {
    Q_OBJECT
public:
    explicit OnScreenKeyboard(frmConfiguration &toolbox);

    void EnableAllKeys();
    void DisableAllKeys();

    // The bottom row, below the key rows.
    QPushButton *cmdPause = nullptr;
    QPushButton *cmdCharacterToggle = nullptr;
    QPushButton *cmdClearApplicationData = nullptr; // its Click belongs to the presets page

private:
    frmConfiguration &t_;
};
