#pragma once
#include <QObject>
#include <QString>

#include <map>
#include <vector>

class frmConfiguration;
class QFrame;
class QPushButton;

// The 91 key buttons of the Toolbox's frame frameKeyStrokes, the bottom row's
// buttons and the character toggle.
class OnScreenKeyboard : public QObject {
    Q_OBJECT
public:
    explicit OnScreenKeyboard(frmConfiguration &toolbox);

    void EnableAllKeys();
    void DisableAllKeys();

    // Appends a key's token to the sequence box that txtOptSelected names,
    // then hands the focus to txtFocus.
    void AppendKeyStroke(const QString &token);

    void cmdCharacterToggle_Click();

    // The 91 key buttons by object name; nullptr for an unknown name.
    QPushButton *key(const QString &name) const;
    const std::map<QString, QPushButton *> &keys() const { return keys_; }

    // The bottom row, below the key rows.
    QPushButton *cmdPause = nullptr;
    QPushButton *cmdCharacterToggle = nullptr;
    QPushButton *cmdClearApplicationData = nullptr; // its Click belongs to the presets page
    QFrame *lineKeyboardSeperator = nullptr;

private:
    struct Dual {
        QPushButton *button;
        QString normalCaption, normalToken, alternateCaption, alternateToken;
    };
    void build();
    QPushButton *makeButton(const QString &name, const QString &caption, double left, double top, double width,
                            const QString &colour, double points);
    void addSingle(const QString &name, const QString &caption, const QString &token, double left, double top,
                   double width, const QString &colour, double points);
    void addDual(const QString &name, const QString &normalCaption, const QString &normalToken,
                 const QString &alternateCaption, const QString &alternateToken, double left, double top,
                 const QString &colour);
    void pressDual(const Dual &d);
    void showCaptions(bool alternate);

    frmConfiguration &t_;
    std::map<QString, QPushButton *> keys_;
    std::vector<Dual> duals_;
    // The keys EnableAllKeys and DisableAllKeys switch, in their order.
    std::vector<QPushButton *> switched_;
};
