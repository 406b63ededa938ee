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

private:
    Program &p_;
    bool handingBack_ = false; // a close is showing the main window
    bool placed_ = false;      // centred at its first showing

};

} // namespace controller
