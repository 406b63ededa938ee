/*
 * Builds the Toolbox configuration window: a tab strip over three pages (hot-key assignments,
 * pedal type, typical applications), wired to the host program and a settings data source. The
 * constructor lays out every widget in twips and passes the finished window to the keyboard,
 * event-selection and presets helpers. Form_Load binds hidden mirror boxes to the GeneralSettings
 * record once. Show and Form_Activate clear the editable working copy (mapping) and reload it for
 * the selected memory. Switching memories, closing and pressing Save all go through cmdSave_Click,
 * and a failed save asks the user before any edits are lost; closing hides the window instead of
 * destroying it.
 */
#include "toolbox/frmConfiguration.h"

#include "memories/Memories.h"
#include "memories/Schema.h"
#include "memories/SettingsNotices.h"
#include "platform/MessageBoxes.h"
#include "platform/WindowStates.h"
#include "ui/Look.h"
#include "ui/Options.h"
#include "toolbox/OnScreenKeyboard.h"
#include "toolbox/PedalEventSelection.h"
#include "toolbox/PresetsPage.h"
#include "ui/Twips.h"
#include "ui/Windows.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>

using namespace ui;

namespace {

// Creates a label positioned in twips and set in Tahoma at 8.25 points. It defaults to left-top
// alignment and regular weight, so labels on both pages match.
QLabel *makeLabel(QWidget *parent, const QString &text, double l, double t, double w, double h,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    PlaceTw(label, l, t, w, h);
    label->setFont(Tahoma(8.25, bold));
    label->setAlignment(align);
    return label;
}

// Creates a named line edit positioned in twips. A maxLength of 0 or less leaves Qt's default
// limit in place, so the hidden helper boxes built with 0 have no extra limit.
QLineEdit *makeBox(QWidget *parent, const QString &name, double l, double t, double w, double h,
                   int maxLength, double points)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    PlaceTw(box, l, t, w, h);
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    box->setFont(Tahoma(points));
    return box;
}

} // namespace

// Builds every page up front, but only the pedal-assignment and key-stroke frames start visible,
// which matches tab index 0. The helpers are created after all the frames exist and each receives
// the finished window.
frmConfiguration::frmConfiguration(ToolboxHost &host, const QString &installDir, QWidget *parent)
    : QMainWindow(parent), host_(host), installDir_(installDir)
{
    setObjectName(QStringLiteral("frmConfiguration"));
    // Lets the window manager, session tools and the end-to-end tests tell the windows apart.
    setWindowRole(objectName());
    setWindowTitle(QStringLiteral("Korvalinth - Toolbox"));
    // Shows only a close box and the system menu.
    setWindowFlags(Qt::Window | platform::CloseBoxOnly | Qt::WindowSystemMenuHint);
    // The window can be moved and appears in the task bar, but it cannot be minimized.
    platform::AskWindowManager(this, {.move = true, .minimize = false, .taskBar = true});

    menu = menuBar();
    mnuClose = menu->addAction(QStringLiteral("Close"));
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
    // The menu's Close and the window's close box both end in Close(), so the same save-or-ask
    // check applies to each.
    connect(mnuClose, &QAction::triggered, this, [this] { mnuClose_Click(); });

    auto *central = new QWidget(this);
    setCentralWidget(central);
    central->setFont(Tahoma(8.25));

    // Holds the focus away from the editable boxes. Its text is never read here.
    txtFocus = makeBox(central, QStringLiteral("txtFocus"), 600, 840, 255, 195, 0, 8.25);

    tabConfiguration = new QTabBar(central);
    tabConfiguration->setObjectName(QStringLiteral("tabConfiguration"));
    tabConfiguration->addTab(QStringLiteral("HOT-KEY SETTINGS"));
    tabConfiguration->addTab(QStringLiteral("PEDAL TYPE"));
    tabConfiguration->addTab(QStringLiteral("TYPICAL APPLICATIONS"));
    tabConfiguration->setFont(Tahoma(8.25));
    // Tw converts twips to pixels. The strip is 360 twips tall, which is why every page frame
    // starts at top 360.
    tabConfiguration->setGeometry(0, 0, Tw(9375), Tw(360));
    tabConfiguration->setExpanding(false);
    // The index argument is ignored, and tabConfiguration_Click reads currentIndex itself.
    connect(tabConfiguration, &QTabBar::currentChanged, this, [this](int) { tabConfiguration_Click(); });

    framePedalAssignments = new QGroupBox(central);
    framePedalAssignments->setObjectName(QStringLiteral("framePedalAssignments"));
    // A frame without a border shows no caption; the caption is kept for the program.
    framePedalAssignments->setStyleSheet(
        QStringLiteral("QGroupBox#framePedalAssignments { border: none; margin: 0; padding: 0; background: %1; }"
                       "QGroupBox#framePedalAssignments::title { color: transparent; }")
            .arg(kGrey));
    PlaceTw(framePedalAssignments, 0, 360, 9375, 3255);
    buildPedalAssignments(framePedalAssignments);

    frameKeyStrokes = new QFrame(central);
    frameKeyStrokes->setObjectName(QStringLiteral("frameKeyStrokes"));
    frameKeyStrokes->setFrameShape(QFrame::Box);
    SetBackground(frameKeyStrokes, kGrey);
    PlaceTw(frameKeyStrokes, 0, 3480, 9375, 2895);

    framePedalType = new QFrame(central);
    framePedalType->setObjectName(QStringLiteral("framePedalType"));
    SetBackground(framePedalType, kGrey);
    // The pedal-type and applications pages cover the same area as both hot-key frames, from 360
    // to 6375 twips. tabConfiguration_Click shows only one set at a time.
    PlaceTw(framePedalType, 0, 360, 9375, 6015);
    buildPedalType(framePedalType);
    framePedalType->hide();

    frameApplications0 = new QFrame(central);
    frameApplications0->setObjectName(QStringLiteral("frameApplications0"));
    SetBackground(frameApplications0, kGrey);
    PlaceTw(frameApplications0, 0, 360, 9375, 6015);
    frameApplications0->hide();

    // Each helper is owned by this window through unique_ptr and is destroyed with it.
    keyboard = std::make_unique<OnScreenKeyboard>(*this);
    eventSelection = std::make_unique<PedalEventSelection>(*this);
    presets = std::make_unique<PresetsPage>(*this);

    txtFocus->lower(); // behind the pages; it only takes the focus
}

frmConfiguration::~frmConfiguration() = default;

// Forwards to the on-screen keyboard, which holds the key buttons.
void frmConfiguration::EnableAllKeys() { keyboard->EnableAllKeys(); }

void frmConfiguration::DisableAllKeys() { keyboard->DisableAllKeys(); }

// Builds the application-number band and one row per pedal event. Each row writes its new widgets
// into the members whose addresses its Row entry holds, so every mapping box is non-null after
// this returns.
void frmConfiguration::buildPedalAssignments(QWidget *page)
{
    frameApplicationChoices = new QFrame(page);
    frameApplicationChoices->setObjectName(QStringLiteral("frameApplicationChoices"));
    SetBackground(frameApplicationChoices, kYellow);
    PlaceTw(frameApplicationChoices, 0, 0, 9375, 495);
    frameApplicationChoices->setFont(Tahoma(8.25, true));

    lblApplicationChoice = makeLabel(frameApplicationChoices, QStringLiteral("Application"), 40, 120, 1095,
                                     255, Qt::AlignRight | Qt::AlignTop, true);
    // Buttons are added with ids 1 to MemoryCount, so a button's id equals its memory number.
    appGroup = new QButtonGroup(this);
    // One left edge per memory, 480 twips apart.
    const double appLeft[memories::MemoryCount] = {1200, 1680, 2160, 2640, 3120};
    for (int i = 0; i < memories::MemoryCount; ++i) {
        auto *b = new QRadioButton(QString::number(i + 1), frameApplicationChoices);
        b->setObjectName(QStringLiteral("optApp%1").arg(i + 1));
        b->setFont(Tahoma(8.25, true));
        PlaceTw(b, appLeft[i], 120, 495, 255);
        appGroup->addButton(b, i + 1);
        optApp[i] = b;
    }
    // Selected when the window is created; its Click runs only for later selections.
    optApp[0]->setChecked(true);
    // ConnectOptionClicks passes a zero-based index, so i + 1 gives the memory number. While a
    // message box is open, the selection is undone and no Click runs.
    ConnectOptionClicks(this, {optApp.begin(), optApp.end()}, [this] { return !host_.Messages().anyOpen(); },
                        [this](int i) { optApp_Click(i + 1); });
    lblPedalAssignmentName = makeLabel(frameApplicationChoices, QStringLiteral("Application's Name"), 3840,
                                       140, 1695, 255, Qt::AlignLeft | Qt::AlignTop, true);
    // Limits the application name to 100 characters.
    mapping.txtAssignmentName =
        makeBox(frameApplicationChoices, QStringLiteral("txtAssignmentName"), 5520, 120, 1935, 285, 100, 8.25);
    mapping.txtAssignmentName->setStyleSheet(QStringLiteral("background: white;"));

    lblPedalRepeat = makeLabel(page, QStringLiteral("Repeat"), 2280, 600, 615, 255, Qt::AlignHCenter);
    lblPedalHotKeys = makeLabel(page, QStringLiteral("Hot-Key Sequence"), 3240, 600, 4095, 255, Qt::AlignHCenter);
    lblPedalFunction = makeLabel(page, QStringLiteral("Description"), 7440, 600, 1695, 255, Qt::AlignHCenter);

    // Describes one pedal-event row: where to store each widget, plus its object name, placement
    // and tool tip. chkShown is false for the released events.
    struct Row {
        QRadioButton **opt;
        const char *optName;
        double optTop, optWidth;
        QCheckBox **chk;
        const char *chkName;
        double chkTop;
        bool chkShown;
        QLineEdit **seq;
        const char *seqName;
        double seqTop, seqHeight;
        const char *seqTip;
        QLineEdit **desc;
        const char *descName;
        const char *descTip;
    };
    auto &m = mapping;
    // In the order of the pedal events.
    const Row rows[memories::PedalEventCount] = {
        {&optLeftPedalPressed, "optLeftPedalPressed", 880, 2055, &m.chkLeftPedalPressedRepeat,
         "chkLeftPedalPressedRepeat", 960, true, &m.txtLeftPhantomKeys, "txtLeftPhantomKeys", 840, 330,
         "Left Pedal pressed assignment", &m.txtLeftPhantomKeysFunction, "txtLeftPhantomKeysFunction",
         "Left Pedal pressed description"},
        {&optLeftPedaReleased, "optLeftPedaReleased", 1240, 2055,
         &m.chkLeftPedalReleasedRepeat, "chkLeftPedalReleasedRepeat", 1320, false, &m.txtLeftPhantomKeysReleased,
         "txtLeftPhantomKeysReleased", 1200, 345, "Left Pedal released assignment",
         &m.txtLeftPhantomKeysFunctionReleased, "txtLeftPhantomKeysFunctionReleased",
         "Left Pedal released description"},
        {&optCenterPedalPressed, "optCenterPedalPressed", 1600, 2175,
         &m.chkCenterPedalPressedRepeat, "chkCenterPedalPressedRepeat", 1680, true, &m.txtCenterPhantomKeys,
         "txtCenterPhantomKeys", 1560, 360, "Center Pedal pressed assignment", &m.txtCenterPhantomKeysFunction,
         "txtCenterPhantomKeysFunction", "Center Pedal pressed description"},
        {&optCenterPedaReleased, "optCenterPedaReleased", 1960, 2295,
         &m.chkCenterPedalReleasedRepeat, "chkCenterPedalReleasedRepeat", 2040, false,
         &m.txtCenterPhantomKeysReleased, "txtCenterPhantomKeysReleased", 1920, 360,
         "Center Pedal released assignment", &m.txtCenterPhantomKeysFunctionReleased,
         "txtCenterPhantomKeysFunctionReleased", "Center Pedal released description"},
        {&optRightPedalPressed, "optRightPedalPressed", 2320, 2175,
         &m.chkRightPedalPressedRepeat, "chkRightPedalPressedRepeat", 2400, true, &m.txtRightPhantomKeys,
         "txtRightPhantomKeys", 2280, 360, "Right Pedal pressed assignment", &m.txtRightPhantomKeysFunction,
         "txtRightPhantomKeysFunction", "Right Pedal pressed description"},
        {&optRightPedalReleased, "optRightPedalReleased", 2680, 2175,
         &m.chkRightPedalReleasedRepeat, "chkRightPedalReleasedRepeat", 2760, false,
         &m.txtRightPhantomKeysReleased, "txtRightPhantomKeysReleased", 2640, 360,
         "Right Pedal released assignment", &m.txtRightPhantomKeysFunctionReleased,
         "txtRightPhantomKeysFunctionReleased", "Right Pedal released description"},
    };
    // An exclusive group for the six event options. No member keeps it; it is owned by the window
    // as its parent.
    auto *eventGroup = new QButtonGroup(this);
    for (int i = 0; i < memories::PedalEventCount; ++i) {
        const Row &r = rows[i];
        // The caption comes from memories::PedalEvents[i], while the object name comes from the
        // Row table, so both tables must list the events in the same order.
        auto *opt = new QRadioButton(QString::fromLatin1(memories::PedalEvents[i].caption), page);
        opt->setObjectName(QString::fromLatin1(r.optName));
        opt->setFont(Tahoma(8.25, true));
        PlaceTw(opt, 120, r.optTop, r.optWidth, 375);
        eventGroup->addButton(opt);
        *r.opt = opt;

        auto *chk = new QCheckBox(page);
        chk->setObjectName(QString::fromLatin1(r.chkName));
        PlaceTw(chk, 2480, r.chkTop, 255, 195);
        // Released events get a repeat box too, but hidden, so each mapping check-box member still
        // points to a widget.
        chk->setVisible(r.chkShown);
        *r.chk = chk;

        // The hot-key sequence is set at 9.75 points and limited to 100 characters. The
        // description box shares the row's top edge and is limited to 20 characters.
        auto *seq = makeBox(page, QString::fromLatin1(r.seqName), 3000, r.seqTop, 4335, r.seqHeight, 100, 9.75);
        seq->setToolTip(QString::fromLatin1(r.seqTip));
        *r.seq = seq;

        auto *desc = makeBox(page, QString::fromLatin1(r.descName), 7440, r.seqTop, 1695, 360, 20, 9.75);
        desc->setToolTip(QString::fromLatin1(r.descTip));
        *r.desc = desc;
    }
    // The first row starts selected.
    optLeftPedalPressed->setChecked(true);

    // A hidden one-character helper box whose initial text is "L".
    txtOptSelected = makeBox(page, QStringLiteral("txtOptSelected"), 6000, 0, 375, 285, 0, 8.25);
    txtOptSelected->setAlignment(Qt::AlignCenter);
    txtOptSelected->setText(QStringLiteral("L"));
    txtOptSelected->hide();
}

// Builds the USB/serial choice and the COM-port box. It also builds a hidden Support group holding
// the mirror boxes of every memory and the save buttons.
void frmConfiguration::buildPedalType(QWidget *page)
{
    pedalTypeGroup = new QButtonGroup(this);
    optUSB = new QRadioButton(QStringLiteral("USB Foot Pedal (three-pedal HID)"), page);
    optUSB->setObjectName(QStringLiteral("optUSB"));
    PlaceTw(optUSB, 240, 240, 3615, 255);
    optSerial = new QRadioButton(QStringLiteral("SERIAL Foot Pedal (DB9)"), page);
    optSerial->setObjectName(QStringLiteral("optSerial"));
    PlaceTw(optSerial, 240, 600, 2895, 255);
    pedalTypeGroup->addButton(optUSB);
    pedalTypeGroup->addButton(optSerial);
    // Neither is selected until the stored pedal type arrives.
    pedalTypeGroup->setExclusive(false);
    optUSB->setChecked(false);
    optSerial->setChecked(false);
    pedalTypeGroup->setExclusive(true);

    lblCom = makeLabel(page, QStringLiteral("Com Port:"), 3240, 620, 735, 255, Qt::AlignRight | Qt::AlignTop);
    // The box accepts one character, and "2" stays until the data source fills the field.
    txtSerialFootPedalComPort =
        makeBox(page, QStringLiteral("txtSerialFootPedalComPort"), 4020, 560, 255, 360, 1, 9.75);
    txtSerialFootPedalComPort->setAlignment(Qt::AlignCenter);
    txtSerialFootPedalComPort->setText(QStringLiteral("2"));

    lblSerialPedalNote = makeLabel(
        page,
        QStringLiteral("Select SERIAL Foot Pedal if a Serial Foot Pedal is connected directly to a Serial Port, "
                       "as well as if it is connected to a USB Port through a Serial-To-USB-Converter."),
        240, 960, 6135, 495);
    lblSerialPedalNote->setWordWrap(true);
    lblSerialPedalNote->setStyleSheet(QStringLiteral("color: red;"));

    // Hidden and bound in Form_Load to the USBorSerial field.
    txtUSBorSerial = makeBox(page, QStringLiteral("txtUSBorSerial"), 3960, 120, 375, 285, 0, 8.25);
    txtUSBorSerial->hide();

    frameSupport = new QGroupBox(QStringLiteral("Support"), page);
    frameSupport->setObjectName(QStringLiteral("frameSupport"));
    PlaceTw(frameSupport, 240, 1440, 4215, 5055);
    // The r-th name must describe the r-th field of MemoryTextFieldNames(n), because Form_Load
    // binds boxes[n-1][r] to fields[r]. %1 becomes the memory number, so row 0 of memory 3 is
    // named txtLeftMemory3.
    const char *rowNames[memories::MemoryTextCount] = {"txtLeftMemory%1", "txtCenterMemory%1", "txtRightMemory%1",
                                "txtLeftMemory%1Released", "txtCenterMemory%1Released", "txtRightMemory%1Released",
                                "txtMemoryName%1", "txtLeftFunction%1", "txtCenterFunction%1",
                                "txtRightFunction%1", "txtLeftFunction%1Released", "txtCenterFunction%1Released",
                                "txtRightFunction%1Released"};
    // Creates MemoryCount × MemoryTextCount unplaced boxes. They are the stored copy of every
    // memory, never shown, because the whole Support group is hidden.
    for (int n = 1; n <= memories::MemoryCount; ++n)
        for (int r = 0; r < memories::MemoryTextCount; ++r) {
            auto *box = new QLineEdit(frameSupport);
            box->setObjectName(QString::fromLatin1(rowNames[r]).arg(n));
            mirror.boxes[n - 1][r] = box;
        }
    frameSaveTo = new QGroupBox(QStringLiteral("Save"), frameSupport);
    frameSaveTo->setObjectName(QStringLiteral("frameSaveTo"));
    cmdSave = new QPushButton(QStringLiteral("Save"), frameSaveTo);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setToolTip(QStringLiteral("Save the current memory data"));
    // Ignored while the host says the user may not act. The outcome is not reported here.
    connect(cmdSave, &QPushButton::clicked, this, [this] {
        if (host_.UserMayAct())
            cmdSave_Click();
    });
    for (int n = 1; n <= memories::MemoryCount; ++n) {
        auto *b = new QPushButton(QString::number(n), frameSaveTo);
        b->setObjectName(QStringLiteral("cmdSaveMemory%1").arg(n));
        // n is captured by value, so each button saves its own memory number.
        connect(b, &QPushButton::clicked, this, [this, n] {
            if (host_.UserMayAct())
                cmdSaveMemory_Click(n);
        });
        cmdSaveMemory[n - 1] = b;
    }
    frameSupport->hide();
}

// loaded_ makes every call after the first return at once, so the binding and the refresh below
// happen only once.
void frmConfiguration::Form_Load()
{
    if (loaded_)
        return;
    loaded_ = true;

    // 9440 x 7060 twips with the frame: room for the menu bar and the tab strip.
    SetOuterSizeTw(this, 9440, 7060);
    // Centres using the same outer size just set.
    CentreOnScreenTw(this, 9440, 7060);
    // Every first load starts with alternate characters off in the host.
    host_.AlternateCharacters() = false;

    // The data source opens at the fixed install path and fills its bound boxes;
    // the boxes' Change handlers are connected by then.
    dataGeneralSettings.setDatabaseName(memories::SettingsDatabasePath(installDir_));
    dataGeneralSettings.setRecordSource(QStringLiteral("GeneralSettings"));
    // Binds every mirror box of every memory to its stored field, memory by memory.
    for (int n = 1; n <= memories::MemoryCount; ++n) {
        const QStringList fields = memories::MemoryTextFieldNames(n);
        for (int r = 0; r < memories::MemoryTextCount; ++r)
            dataGeneralSettings.bind(mirror.boxes[n - 1][r], fields[r]);
    }
    // The COM port first, so that a stored serial pedal opens its own port.
    dataGeneralSettings.bind(txtSerialFootPedalComPort, QStringLiteral("SerialPort"), true);
    dataGeneralSettings.bind(txtUSBorSerial, QStringLiteral("USBorSerial"), true);
    // Reads the record and fills all the bound boxes.
    dataGeneralSettings.Refresh();
}

// Raises the window. Form_Activate runs only if the window was hidden or the working copy is
// mixed; otherwise the user's edits stay as they were.
void frmConfiguration::Show()
{
    // Open already (the pop-up check showed the main window beside it): it comes
    // back as the user left it, edits and all, unless its working copy does not
    // hold one whole memory.
    const bool activation = !isVisible() || mapping.holdsMixture();
    platform::ShowWindow(this, platform::WindowShow::Normal);
    if (activation)
        Form_Activate();
}

bool frmConfiguration::GiveFocus(QWidget *w) { return ui::GiveFocus(this, w); }

// Clears the seven editable boxes, then refills them in one of three cases. For example, with
// txtMemorySelected "3" and the flags read, mapping loads memory 3 from the mirror, the title
// becomes "Application 3", and optApp[2] is checked.
void frmConfiguration::Form_Activate()
{
    // Cleared on every activation; Close sets it again.
    host_.ToolboxJustClosed() = false;
    memories::ActivationContext ctx = host_.MemoryActivation();
    // Constructed first and destroyed on return, so its lifetime spans every load below.
    const memories::SettingsNotices::Action action(ctx.notices);
    // A row that could not be read before is read now.
    memories::ReopenUnread(ctx);
    auto &m = mapping;
    for (QLineEdit *box : {m.txtLeftPhantomKeys, m.txtRightPhantomKeys, m.txtCenterPhantomKeys,
                           m.txtLeftPhantomKeysReleased, m.txtRightPhantomKeysReleased,
                           m.txtCenterPhantomKeysReleased, m.txtAssignmentName})
        box->setText(QString());
    QLineEdit *selected = host_.txtMemorySelected();
    if (!dataGeneralSettings.boxesLoaded() || (ctx.mainData && !ctx.mainData->boxesLoaded())) {
        // The memories or the active number were never read: nothing to edit,
        // and nothing the user did not see is saved.
        m.holdNothing();
    } else if (const int n = memories::MemoryNumberOf(selected->text()); n != 0) {
        // The repeat boxes keep the flags an activation loaded; flags that
        // could not be read then are read now.
        if (m.flagsRead())
            m.load(mirror, n, memories::MemoryTextCount);
        else
            memories::LoadWholeMemory(ctx, n);
        framePedalAssignments->setTitle(QStringLiteral("Application %1").arg(n));
        optApp[n - 1]->setChecked(true); // runs its Click only when it was not selected
    } else {
        // A number the program never stores: the row is taken as memory 1,
        // loaded whole, so that a save changes only what the user changes.
        selected->setText(QStringLiteral("1"));
        memories::LoadWholeMemory(ctx, 1);
        framePedalAssignments->setTitle(QStringLiteral("Application 1"));
        // The load is already done, so button 1 is checked without running its Click.
        SelectActiveMemoryButton();
    }
    // Each activation leaves the cursor in the left-pedal-pressed sequence.
    GiveFocus(m.txtLeftPhantomKeys);
}

// Runs when an application button becomes selected. ActivateFromToolbox may call pressSave before
// replacing the working copy. If activation fails, the buttons are reset quietly to match the
// memory that stays in txtMemorySelected.
void frmConfiguration::optApp_Click(int n)
{
    memories::ActivationContext ctx = host_.MemoryActivation();
    // A switch loads the chosen memory over the working copy: edits that could
    // not be saved go only when the user says so.
    ctx.pressSave = [this, n] {
        // Returns true if the save worked or the user answered Yes to discarding; false stops the
        // switch.
        const memories::SaveOutcome saved = cmdSave_Click();
        return saved.saved
               || DiscardChanges(saved, QStringLiteral("Switch to Application %1 anyway and discard the changes?").arg(n));
    };
    if (!memories::ActivateFromToolbox(ctx, n))
        SelectActiveMemoryButton();
}

// Numbers that are not memories are ignored. A button that is already checked emits nothing when
// checked again, so its Click is called directly. For example, with memory 2 selected,
// ChooseMemory(2) calls optApp_Click(2) itself.
void frmConfiguration::ChooseMemory(int n)
{
    if (!memories::IsMemoryNumber(n))
        return;
    QRadioButton *button = optApp[n - 1];
    if (button->isChecked())
        optApp_Click(n);
    else
        button->setChecked(true); // its Click makes the choice
}

// Re-checks the buttons to match txtMemorySelected. Exclusivity is off during the loop so all
// buttons can end unchecked; for example, an active number of 0 leaves none selected. The signal
// blockers keep any Click from running.
void frmConfiguration::SelectActiveMemoryButton()
{
    // The memory that stays active; its button is selected without a Click.
    const int active = memories::MemoryNumberOf(host_.txtMemorySelected()->text());
    appGroup->setExclusive(false);
    for (int i = 0; i < memories::MemoryCount; ++i) {
        const QSignalBlocker quiet(optApp[i]);
        optApp[i]->setChecked(i + 1 == active);
    }
    appGroup->setExclusive(true);
}

// Saves under the memory number in txtMemorySelected through the data source and the working copy.
// It moves focus to txtFocus and returns the outcome so callers can report it or ask the user.
memories::SaveOutcome frmConfiguration::cmdSave_Click()
{
    const memories::SaveOutcome saved =
        memories::SaveActiveApplicationMemory(host_.txtMemorySelected()->text(), dataGeneralSettings, mapping);
    GiveFocus(txtFocus);
    return saved;
}

QString frmConfiguration::NotSavedText(const memories::SaveOutcome &outcome) const
{
    // The memory number heads the message, and the outcome's reason follows after a blank line.
    return QStringLiteral("The changes to Application %1 could not be saved.\n\n").arg(outcome.memory) + outcome.why;
}

// Saves and, on failure, tells the user in an OK-only box. The answer is stored in the host's
// MessageBoxAnswer.
void frmConfiguration::SaveOrReport()
{
    const memories::SaveOutcome saved = cmdSave_Click();
    if (saved.saved)
        return;
    host_.MessageBoxAnswer() = host_.Messages().show(
        this, QStringLiteral("Korvalinth - Save"),
        NotSavedText(saved) + QStringLiteral("\n\nThey stay in the Toolbox, and closing the Toolbox saves them again."),
        platform::MsgIcon::Exclamation, platform::MsgButtons::OK);
}

// Asks Yes/No after a failed save, with goOn as the question. It returns true only for Yes,
// meaning the caller may go on and lose the edits, and it stores the answer in the host as well.
bool frmConfiguration::DiscardChanges(const memories::SaveOutcome &outcome, const QString &goOn)
{
    const int answer = host_.Messages().show(this, QStringLiteral("Korvalinth - Save"),
                                             NotSavedText(outcome) + QStringLiteral("\n\n") + goOn,
                                             platform::MsgIcon::Question, platform::MsgButtons::YesNo);
    host_.MessageBoxAnswer() = answer;
    return answer == platform::vbYes;
}

// Saves the memory numbered n rather than the one in txtMemorySelected, then moves focus to
// txtFocus.
void frmConfiguration::cmdSaveMemory_Click(int n)
{
    memories::SaveMemory(n, dataGeneralSettings, mapping);
    GiveFocus(txtFocus);
}

void frmConfiguration::closeEvent(QCloseEvent *event)
{
    // Qt never closes the window itself. Close() decides whether to hide it, and the window object
    // lives on.
    event->ignore();
    Form_Unload();
}

void frmConfiguration::Form_Unload() { Close(); }

void frmConfiguration::mnuClose_Click() { Close(); }

// Does nothing while the host says the user may not act. Otherwise it saves; if the save failed,
// it asks the user, and No keeps the window open with its edits.
void frmConfiguration::Close()
{
    if (!host_.UserMayAct())
        return;
    // The main window's activation loads the stored memory over the working
    // copy: a close whose save failed asks first, and No keeps the edits here.
    const memories::SaveOutcome saved = cmdSave_Click();
    if (!saved.saved && !DiscardChanges(saved, QStringLiteral("Close the Toolbox anyway and discard the changes?")))
        return;
    platform::HideWindow(this);
    // The flag stays set until the next Form_Activate clears it.
    host_.ToolboxJustClosed() = true;
    host_.ShowMainWindow();
}

// Shows the page for the chosen tab, numbered from 1. Tab 1 shows the two hot-key frames and the
// keyboard's Pause and toggle buttons; tab 2 shows the pedal-type page; tab 3 shows the
// applications page. For example, index 2 gives shown = {true, false, false, false, false, false}.
void frmConfiguration::tabConfiguration_Click()
{
    const int index = tabConfiguration->currentIndex() + 1;
    QWidget *controls[6] = {framePedalType, frameApplications0, framePedalAssignments, frameKeyStrokes,
                            keyboard->cmdPause, keyboard->cmdCharacterToggle};
    bool first = false, second = false, rest = false;
    switch (index) {
    case 1: rest = true; break;
    case 2: first = true; break;
    case 3: second = true; break;
    // An index of 0 (no current tab) changes nothing and only moves the focus.
    default: GiveFocus(txtFocus); return;
    }
    const bool shown[6] = {first, second, rest, rest, rest, rest};
    for (int i = 0; i < 6; ++i)
        if (controls[i])
            controls[i]->setVisible(shown[i]);
    GiveFocus(txtFocus);
}


