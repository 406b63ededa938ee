// Renders every window of the program on test backends into PNG files, for
// looking at them:  window_shots OUTPUT_FOLDER
#include "ProgramFixture.h"

#include "ui/Twips.h"

#include <QApplication>
#include <QDir>
#include <QTabBar>

namespace {

// Exists only so the ProgramTest fixture can be built outside a gtest run; the empty TestBody
// satisfies gtest, and main calls SetUp and TearDown by hand.
class Shots : public ProgramTest {
public:
    void TestBody() override {}
};

// Writes the widget's grab as folder/name.png; the save result is ignored, so a failed write
// leaves no file and reports nothing.
void save(QWidget &w, const QString &folder, const QString &name)
{
    w.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char **argv)
{
    // Renders without a display by default, but keeps any platform already chosen in the
    // environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::LoadFonts();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(folder);

    Shots t;
    t.SetUp();
    // Makes the scripted USB pedal answer at the first device tried, so activation opens no
    // question box.
    t.pedalAt(255);
    controller::Program &p = t.makeProgram();
    p.Start();
    // Grabbed before FinishStartup, which hides the splash and creates the main window.
    save(p.InitSplash(), folder, QStringLiteral("frmInitSplash"));
    p.InitSplash().FinishStartup();
    controller::frmMain &m = p.Main();
    // The main window comes up minimized after hand-over, so it is shown normal to get a useful
    // grab.
    m.showNormal();
    save(m, folder, QStringLiteral("frmMain"));
    m.mnuAbout_Click();
    save(p.About(), folder, QStringLiteral("frmAbout"));
    p.About().mnuClose_Click();
    m.cmdToolbox_Click();
    frmConfiguration &c = p.Configuration();
    // Tab indexes 0 to 2 become files tab1 to tab3.
    for (int tab = 0; tab < 3; ++tab) {
        c.tabConfiguration->setCurrentIndex(tab);
        save(c, folder, QStringLiteral("frmConfiguration-tab%1").arg(tab + 1));
    }
    t.TearDown();
    return 0;
}
