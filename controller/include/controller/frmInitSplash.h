/*
 * Declares the start-up window. Its Form_Load reads the settings database, hands a second start
 * back to the running copy and starts two timers. FinishStartup, run by the longer timer or a
 * click on the logo, hides the window and shows the main window. The two data sources are members,
 * so they last as long as the window, and the version text built at load goes into the program's
 * globals.
 */
#pragma once
#include "memories/DataSource.h"

#include <QPoint>
#include <QTimer>

#include <optional>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;

namespace controller {

class Program;

class frmInitSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmInitSplash(Program &program);

    // The start-up sequence; false when the program has ended here.
    bool Form_Load();
    void Form_Activate();
    void Show();
    void FinishStartup();
    void tmrProgressBar_Timer();
    void picIcon_Click();

    QLabel *picIcon = nullptr;
    QLabel *lblByNorvexCorporation = nullptr;
    QLabel *lblHotKeyController = nullptr;
    QFrame *shapeStartupMessage = nullptr;
    QFrame *frameStartUpProcessing = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *lblStartupMessage = nullptr;
    QLabel *lblVersion = nullptr;

    memories::DataSource dataGeneralSettings;
    memories::DataSource dataSetup;
    QTimer tmrProgressBar;
    QTimer tmrStartupDelay;
    // Counts half-second ticks since the load; the progress bar shows it clamped to the bar's
    // maximum.
    short StartupProgressCount = 0;

    static constexpr const char *VersionLiteral = "05.07.01.KV";
    static constexpr const char *BuildLiteral = "Build: 013011:1840";

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool EndAtStartup(const QString &text);
    bool EndAtStartup(const memories::DataSource &ds);
    bool Unreadable(const QString &why);
    bool AppendPopUpRequest();

    Program &p_;
    std::optional<QPoint> pinnedAt_; // its frame's corner, where the load put it
};

} // namespace controller
