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
}

Program::~Program() = default;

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
        ReportFailedWriteBacks(main_->dataGeneralSettings, *main_);
    }
    return *main_;
}

void Program::ReportFailedWriteBacks(memories::DataSource &ds, QWidget &window)
{
    // The box keeps the new value for this run; the user learns that it is not stored.
    QObject::connect(&ds, &memories::DataSource::writeBackFailed, &window, [this, &ds, &window](const QString &field) {
        // A field the row lacks is not kept for another try.
        ReportUnsaved({field}, memories::DescribeFailure(ds), window, ds.unsavedFields().contains(field));
    });
}

void Program::ReportUnsaved(const QStringList &fields, const QString &why, QWidget &window, bool kept)
{
    QStringList names;
    for (const QString &field : fields) {
        if (field == QStringLiteral("MemorySelection"))
            names << QStringLiteral("the choice of Application %1 as the active memory").arg(Main().txtMemorySelected->text());
        else if (field == QStringLiteral("USBorSerial"))
            names << QStringLiteral("the choice of the pedal type");
        else
            names << QStringLiteral("the COM port");
    }
    if (names.isEmpty())
        return;
    QString what = names.takeLast();
    if (!names.isEmpty())
        what = names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + what;
    what[0] = what[0].toUpper();
    const bool one = fields.size() == 1;
    QString text = what + QStringLiteral(" could not be saved.\n\n") + why;
    if (kept)
        text += QStringLiteral("\n\n") + (one ? QStringLiteral("It stays") : QStringLiteral("They stay"))
                + QStringLiteral(" in effect while Korvalinth runs, and Korvalinth tries again to save ")
                + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" each time it loads a memory.");
    g.MessageBoxAnswer = s.messages->show(&window, g.AppTitle + QStringLiteral(" - Save"), text,
                                          platform::MsgIcon::Exclamation, platform::MsgButtons::OK);
}

frmConfiguration &Program::Configuration()
{
    if (configuration_)
        return *configuration_;
    configuration_ = std::make_unique<frmConfiguration>(*this, installDir);
    frmConfiguration &t = *configuration_;
    frmMain &main = Main();
    ReportFailedWriteBacks(t.dataGeneralSettings, t);

    SendingView sending = main.sender.view();
    sending.mapping = &t.mapping;
    main.sender.setView(sending);
    PedalView pedals = main.engine.view();
    pedals.mapping = &t.mapping;
    main.engine.setView(pedals);

    pedalType_ = std::make_unique<PedalTypePage>(*this, t);
    for (int n = 1; n <= 5; ++n) {
        QLineEdit *name = t.mirror.txtMemoryName(n);
        QObject::connect(name, &QLineEdit::textChanged, name, [this, n](const QString &text) {
            memories::ApplyCaptionRule(Main().memoryMenu, n, text);
        });
    }
    t.Form_Load();
    return t;
}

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

QLineEdit *Program::txtMemorySelected() { return Main().txtMemorySelected; }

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
    ctx.reportUnsaved = [this, &t, &main](const QStringList &fields, const QString &why) {
        ReportUnsaved(fields, why, t.isVisible() ? static_cast<QWidget &>(t) : main);
    };
    ctx.chooseInToolbox = [&t](int n) {
        if (!t.isVisible()) // a minimized Toolbox is shown too
            return false;
        t.ChooseMemory(n);
        return true;
    };
    return ctx;
}

} // namespace controller
