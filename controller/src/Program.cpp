/*
 * Holds the program's globals and services and creates each window on first request, wiring it to
 * the others as it is built. Building the Toolbox also builds the main window, points the sender's
 * and engine's views at the Toolbox's mapping and links memory names to the main menu's captions.
 * MemoryActivation gathers controls of both windows into one context. Settings notices go through
 * a callback that picks the shown window as owner.
 */
#include "controller/Program.h"

#include "controller/PedalTypePage.h"
#include "controller/frmAbout.h"
#include "controller/frmInitSplash.h"
#include "controller/frmMain.h"
#include "memories/DataSource.h"
#include "memories/Memories.h"
#include "platform/MessageBoxes.h"
#include "platform/RegularFile.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QTextStream>
#include <QUrl>

namespace controller {

Program::Program(const Services &services, QString install, QString program)
    : s(services), installDir(std::move(install)), programDir(std::move(program)),
      UpdateSiteAddress(ReadUpdateSiteAddress(installDir))
{
    // The owner is the Toolbox while it is visible, else the main window once it exists, else no
    // window; the answer is kept in MessageBoxAnswer.
    notices.setShow([this](const QString &topic, const QString &text) {
        QWidget *over = nullptr;
        if (configuration_ && configuration_->isVisible())
            over = configuration_.get();
        else if (main_)
            over = main_.get();
        g.MessageBoxAnswer = s.messages->show(over, g.AppTitle + QStringLiteral(" - ") + topic, text,
                                              platform::MsgIcon::Exclamation, platform::MsgButtons::OK);
    });
}

Program::~Program() = default;

// Reads key=value lines and skips those starting with #. The first UpdateSiteAddress that is an
// http or https address with a host wins, with all trailing slashes removed. An unusable value
// lets the scan go on to later lines; with none, or no readable file, the built-in address is
// returned.
QString Program::ReadUpdateSiteAddress(const QString &installDir)
{
    // A settings file of more than a megabyte is no settings file: its start is enough.
    if (const std::optional<QByteArray> conf =
            platform::ReadRegularFile(installDir + QStringLiteral("/Korvalinth.conf"), 1 << 20)) {
        QTextStream in(*conf);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(u'#'))
                continue;
            const int eq = line.indexOf(u'=');
            // eq > 0 demands a non-empty key, so a line that starts with = is skipped.
            if (eq > 0 && line.left(eq).trimmed() == QStringLiteral("UpdateSiteAddress")) {
                QString value = line.mid(eq + 1).trimmed();
                while (value.endsWith(u'/'))
                    value.chop(1);
                // The address goes to the desktop's opener: only a web site will do.
                const QUrl url(value, QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                if (url.isValid() && (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"))
                    && !url.host().isEmpty())
                    return value;
            }
        }
    }
    return QStringLiteral("https://www.norvex.com");
}

frmInitSplash &Program::InitSplash()
{
    if (!splash_)
        splash_ = std::make_unique<frmInitSplash>(*this);
    return *splash_;
}

frmMain &Program::Main()
{
    if (!main_) {
        main_ = std::make_unique<frmMain>(*this);
        notices.watch(main_->dataGeneralSettings);
    }
    return *main_;
}

frmConfiguration &Program::Configuration()
{
    if (configuration_)
        return *configuration_;
    // configuration_ is set before the wiring and Form_Load, so a call to Configuration() from
    // inside them returns this window rather than building a second one.
    configuration_ = std::make_unique<frmConfiguration>(*this, installDir);
    frmConfiguration &t = *configuration_;
    frmMain &main = Main();
    notices.watch(t.dataGeneralSettings);

    SendingView sending = main.sender.view();
    sending.mapping = &t.mapping;
    main.sender.setView(sending);
    PedalView pedals = main.engine.view();
    pedals.mapping = &t.mapping;
    main.engine.setView(pedals);

    pedalType_ = std::make_unique<PedalTypePage>(*this, t);
    for (int n = 1; n <= memories::MemoryCount; ++n) {
        QLineEdit *name = t.mirror.txtMemoryName(n);
        QObject::connect(name, &QLineEdit::textChanged, name, [this, n](const QString &text) {
            memories::ApplyCaptionRule(Main().memoryMenu, n, text);
        });
    }
    // Loaded last, after every connection is made, so any text the load puts into the memory names
    // already reaches the menu.
    t.Form_Load();
    return t;
}

bool Program::AboutShown() const { return about_ && about_->isVisible(); }

frmAbout &Program::About()
{
    if (!about_)
        about_ = std::make_unique<frmAbout>(*this);
    return *about_;
}

bool Program::Start()
{
    frmInitSplash &splash = InitSplash();
    if (!splash.Form_Load())
        return false;
    splash.Show();
    return true;
}

void Program::ShowMainWindow() { Main().Show(); }

// The main window is asked only if it exists; before that, only an open message box holds the user
// back.
bool Program::UserMayAct()
{
    return !s.messages->anyOpen() && !(main_ && (main_->activating() || main_->sender.servingWindows()));
}

QLineEdit *Program::txtMemorySelected() { return Main().txtMemorySelected; }

// Creates both windows if needed, which loads the Toolbox; the captured references stay valid
// because neither window is ever destroyed.
memories::ActivationContext Program::MemoryActivation()
{
    frmMain &main = Main();
    frmConfiguration &t = Configuration();
    memories::ActivationContext ctx;
    ctx.txtMemorySelected = main.txtMemorySelected;
    ctx.toolboxData = &t.dataGeneralSettings;
    ctx.mainData = &main.dataGeneralSettings;
    ctx.programDir = programDir;
    ctx.mirror = &t.mirror;
    ctx.mapping = &t.mapping;
    ctx.menu = &main.memoryMenu;
    ctx.labelNoFootPedalConnected = main.labelNoFootPedalConnected;
    ctx.lblSequence = main.lblSequence;
    ctx.framePedalAssignments = t.framePedalAssignments;
    ctx.usbPedalNotConnected = [this] { return g.UsbPedalNotConnected; };
    ctx.pressSave = [&t] { return t.cmdSave_Click().saved; };
    ctx.notices = &notices;
    // False tells the caller that the Toolbox is hidden and the memory was not chosen there.
    ctx.chooseInToolbox = [&t](int n) {
        if (!t.isVisible()) // a minimized Toolbox is shown too
            return false;
        t.ChooseMemory(n);
        return true;
    };
    return ctx;
}

} // namespace controller
