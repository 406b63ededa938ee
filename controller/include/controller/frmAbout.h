#pragma once
#include <QMainWindow>

class QLabel;

namespace controller {

class Program;

class frmAbout : public QMainWindow {
    Q_OBJECT
public:
    explicit frmAbout(Program &program);

    // Shows the window, normal; Form_Activate runs when it was hidden.
    void Show();
    void Form_Activate();
    // The hand-back to the main window: the close box, the menu's Close and a
    // minimize by the window manager all come here.
    void Form_Unload();
    void mnuClose_Click();

    QAction *mnuClose = nullptr;
    QLabel *picIcon = nullptr;
    QLabel *lblHotKeyController = nullptr;
    QLabel *lblByNorvexCorporation = nullptr;
    QLabel *lblEULA = nullptr;
    QLabel *lblVersion = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Program &p_;
    bool handingBack_ = false; // a hand-back is showing the main window
    bool placed_ = false;      // centred at its first showing

    bool MinimizedWhileShown() const;
    void HandBackMinimized();
    static constexpr int HandBackRetryMs = 200;
};

} // namespace controller
