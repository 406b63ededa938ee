#pragma once
#include <QObject>

class frmConfiguration;

// The 91 key buttons of the Toolbox's frame frameKeyStrokes, the bottom row's
// buttons and the character toggle.
class OnScreenKeyboard : public QObject {
    Q_OBJECT
public:
    explicit OnScreenKeyboard(frmConfiguration &toolbox);

    void EnableAllKeys();
    void DisableAllKeys();

private:
    frmConfiguration &t_;
};
