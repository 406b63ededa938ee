/*
 * Builds the typical-applications page inside frameApplications0 and turns its buttons into
 * changes of the working copy. build creates the memory picker, five captioned group boxes, six
 * SET buttons and twenty description labels from the tables below. It also hooks the keyboard's
 * CLEAR ALL DATA button to this page. A SET press fills a WholeMemory from one row of
 * memories::TypicalApplicationPresets, and the clear fills one with empty cells. Both then hand it
 * to mapping.put and SaveOrReport. The picker loads nothing itself: it reselects the matching
 * optApp button so that the Toolbox's own memory switch runs.
 */
#include "toolbox/PresetsPage.h"

#include "memories/Presets.h"
#include "platform/MessageBoxes.h"
#include "ui/Look.h"
#include "ui/Options.h"
#include "toolbox/OnScreenKeyboard.h"
#include "ui/Twips.h"
#include "toolbox/frmConfiguration.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

using namespace ui;

namespace {

// A frame's etched line runs through the middle of its caption, so that the
// places inside it count from the frame's top, as on the old system.
const QString kGroupStyle =
    QStringLiteral("QGroupBox { background-color: %1; border: 2px groove #F4F4F4; border-radius: 0px; margin-top: 6px; }"
                   "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; top: 0px;"
                   " padding: 0px 1px; background-color: %1; }")
        .arg(kGrey);

// One group box: the frameApplications slot it fills, its caption and its place in the page.
struct GroupRow {
    int index; // frameApplications(index)
    const char *caption;
    double left, top, width, height;
};

// In the order on screen; the buttons' indexes follow it, the frames' do not.
const GroupRow kGroups[] = {
    {1, " Sony Digital Voice Editor", 240, 600, 8895, 1695},
    {2, "McKesson Radiology Manager  (Medical Transcription)", 240, 2280, 8895, 615},
    {5, "Inscribe by EMDAT  (Medical Transcription)", 240, 2880, 8895, 1335},
    {3, "Eclipse by Advantage Software  (Court Transcription)", 240, 4200, 8895, 855},
    {4, "SmartCAT by Cheetah International  (Court Transcription)", 240, 5040, 8895, 615},
};

// One SET button: the frameApplications slot it sits in and its place inside that frame. Button i
// loads preset row i, so buttons follow screen order; buttons 0 and 1 both sit in frame 1, at tops
// 420 and 1200.
struct SetButtonRow {
    int frame;
    double left, top;
};

// cmdSetApplication(0) to (5).
const SetButtonRow kSetButtons[6] = {
    {1, 120, 420}, {1, 120, 1200}, {2, 120, 240}, {5, 120, 480}, {3, 120, 360}, {4, 120, 240},
};

// One description label: the frame it sits in, its text and its place; every label is 255 high.
struct LabelRow {
    int frame;
    const char *text;
    double left, top, width;
};

// lblApplicationKeyStrokes(0) to (19). Labels 17 and 18 name the left and right
// pressed descriptions the other way round from what the Inscribe preset stores.
const LabelRow kLabels[20] = {
    {1, "Sony-1:  Left Pressed (Repeat) {CTRL}{RIGHT} F.FORWARD", 960, 240, 4455},
    {2, "Left Pressed {CTRL}3  F.FORWARD   Center Pressed {CTRL}2  PLAY   Right Pressed {CTRL}1  REWIND", 960, 260,
     7815},
    {1, "Sony-1:  Left Released {F11} STOP", 5760, 240, 2895},
    {1, "Sony-1:  Center Pressed {F10} PLAY", 960, 440, 4575},
    {1, "Sony-1:  Right Pressed (Repeat) {CTRL}{LEFT} REWIND", 960, 640, 4455},
    {1, "Sony-1:  Center Released {F11} STOP", 5760, 440, 2895},
    {1, "Sony-1:  Right Released {F11} STOP", 5760, 640, 2895},
    {1, "Sony-2:  Left Pressed (Repeat) {F4} F.FORWARD", 960, 960, 4455},
    {1, "Sony-2:  Center Pressed {F2} PLAY", 960, 1160, 4575},
    {1, "Sony-2:  Right Pressed (Repeat) {F3} REWIND", 960, 1360, 4455},
    {1, "Sony-2:  Left Released {F9} STOP", 5760, 960, 2895},
    {1, "Sony-2:  Center Released {F9} STOP", 5760, 1160, 2895},
    {1, "Sony-2:  Right Released {F9} STOP", 5760, 1360, 2895},
    {3, "Left Pressed (Repeat) {RIGHT}  F.FORWARD   Right Pressed (Repeat) {LEFT}  REWIND", 960, 240, 7815},
    {3, "Center Pressed {ALT}J  PLAY   Center Released {ALT}H  STOP", 960, 480, 7815},
    {4, "Center Pressed {ALT}{F1}  PLAY   Center Released {ALT}{F3}  PAUSE", 960, 260, 7815},
    {5, "Center Pressed {SHIFT}{CTRL}X  PLAY   Center Released {SHIFT}{CTRL}Q  PAUSE", 960, 480, 7815},
    {5, "Left Pressed {SHIFT}{CTRL}C  REWIND   Left Released {SHIFT}{CTRL}Q  PAUSE", 960, 240, 7815},
    {5, "Right Pressed {SHIFT}{CTRL}V  F.FORWARD   Right Released {SHIFT}{CTRL}Q  PAUSE", 960, 720, 7815},
    {5, "Set the Inscribe Menu to:  Separate Play/Pause; USB Pedal, Don't Play after Rwd/Fwd", 960, 1000, 7815},
};

// The Inscribe settings note, row 19 of kLabels, is the one label drawn in red.
constexpr int kRedLabel = 19;

// A preset's or the clear's whole memory: pedal p's cells go to its pressed
// and released events' rows of the working copy and its pressed repeat flag.
struct WholeMemory {
    // Default-constructed: every text is empty and every flag std::nullopt until pedal sets it.
    std::array<QString, memories::MemoryTextCount> texts;
    std::array<std::optional<bool>, memories::MemoryFlagCount> flags;
    void pedal(int p, bool pressedRepeat, const char *pressedSequence, const char *pressedDescription,
               const char *releasedSequence, const char *releasedDescription)
    {
        // Pedal p owns events 2p and 2p + 1, pressed then released. Example: p = 1, the centre
        // pedal, writes the rows of events 2 and 3 and flag 2.
        const memories::PedalEventRow &pressed = memories::PedalEvents[2 * p];
        const memories::PedalEventRow &released = memories::PedalEvents[2 * p + 1];
        texts[pressed.sequence] = QString::fromUtf8(pressedSequence);
        texts[pressed.description] = QString::fromUtf8(pressedDescription);
        texts[released.sequence] = QString::fromUtf8(releasedSequence);
        texts[released.description] = QString::fromUtf8(releasedDescription);
        // Only the pressed event's flag is set; the released event's slot, 2p + 1, stays
        // std::nullopt.
        flags[2 * p] = pressedRepeat;
    }
};

} // namespace

PresetsPage::PresetsPage(frmConfiguration &toolbox) : QObject(&toolbox), t_(toolbox) { build(); }

void PresetsPage::build()
{
    // Without the page, build stops here: every control member stays nullptr and the clear button
    // is left without a handler.
    QWidget *page = t_.frameApplications0;
    if (!page)
        return;

    frameApplicationToSetTo = new QFrame(page);
    frameApplicationToSetTo->setObjectName(QStringLiteral("frameApplicationToSetTo"));
    frameApplicationToSetTo->setFrameShape(QFrame::NoFrame);
    SetBackground(frameApplicationToSetTo, kYellow);
    PlaceTw(frameApplicationToSetTo, 0, 0, 9375, 495);
    frameApplicationToSetTo->setFont(Tahoma(8.25, true));

    lblApplicationToSetTo = new QLabel(QStringLiteral("Application"), frameApplicationToSetTo);
    lblApplicationToSetTo->setObjectName(QStringLiteral("lblApplicationToSetTo"));
    lblApplicationToSetTo->setTextFormat(Qt::PlainText);
    lblApplicationToSetTo->setFont(Tahoma(8.25, true));
    lblApplicationToSetTo->setAlignment(Qt::AlignRight | Qt::AlignTop);
    PlaceTw(lblApplicationToSetTo, 40, 120, 1095, 255);

    // The ids 0 to 4 match the index optionAppToSetTo_Click takes.
    pickerGroup = new QButtonGroup(this);
    const double pickerLeft[5] = {1200, 1680, 2160, 2640, 3120};
    for (int i = 0; i < 5; ++i) {
        auto *b = new QRadioButton(QString::number(i + 1), frameApplicationToSetTo);
        b->setObjectName(QStringLiteral("optionAppToSetTo%1").arg(i));
        b->setFont(Tahoma(8.25, true));
        PlaceTw(b, pickerLeft[i], 120, 495, 255);
        pickerGroup->addButton(b, i);
        optionAppToSetTo[i] = b;
    }
    // Selected at creation; its Click runs only for the user's later choices.
    optionAppToSetTo[0]->setChecked(true);
    // The gate passed here is false while any of the host's message boxes is open.
    ConnectOptionClicks(this, {optionAppToSetTo.begin(), optionAppToSetTo.end()},
                        [this] { return !t_.host().Messages().anyOpen(); },
                        [this](int i) { optionAppToSetTo_Click(i); });

    for (const GroupRow &g : kGroups) {
        auto *frame = new QGroupBox(QString::fromUtf8(g.caption), page);
        frame->setObjectName(QStringLiteral("frameApplications%1").arg(g.index));
        frame->setFont(Tahoma(8.25, true));
        frame->setStyleSheet(kGroupStyle);
        PlaceTw(frame, g.left, g.top, g.width, g.height);
        frameApplications[g.index] = frame;
    }

    // SET buttons and labels are parented to the frames made in the loop above, so that loop has
    // to run first.
    for (int i = 0; i < 6; ++i) {
        const SetButtonRow &r = kSetButtons[i];
        auto *b = new QPushButton(QStringLiteral("SET"), frameApplications[r.frame]);
        b->setObjectName(QStringLiteral("cmdSetApplication%1").arg(i));
        b->setFont(Tahoma(8.25, true));
        b->setStyleSheet(FlatButtonStyle(kYellow));
        b->setAutoDefault(false);
        PlaceTw(b, r.left, r.top, 735, 255);
        connect(b, &QPushButton::clicked, this, [this, i] { cmdSetApplication_Click(i); });
        cmdSetApplication[i] = b;
    }

    for (int i = 0; i < 20; ++i) {
        const LabelRow &r = kLabels[i];
        auto *label = new QLabel(QString::fromUtf8(r.text), frameApplications[r.frame]);
        label->setObjectName(QStringLiteral("lblApplicationKeyStrokes%1").arg(i));
        label->setTextFormat(Qt::PlainText); // keeps the double blanks
        label->setFont(Tahoma(8.25));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        SetBackground(label, kGrey);
        if (i == kRedLabel) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, Qt::red);
            label->setPalette(p);
        }
        PlaceTw(label, r.left, r.top, r.width, 255);
        lblApplicationKeyStrokes[i] = label;
    }

    // "CLEAR ALL DATA" stands in the keyboard's frame; what it does lives here.
    if (t_.keyboard && t_.keyboard->cmdClearApplicationData)
        connect(t_.keyboard->cmdClearApplicationData, &QPushButton::clicked, this,
                [this] { cmdClearApplicationData_Click(); });
}

void PresetsPage::optionAppToSetTo_Click(int index)
{
    // The picker has five buttons; any other index does nothing.
    if (index < 0 || index > 4)
        return;
    // All five unselected with no Click run, so that selecting one always runs
    // its Click, also for the memory that is active already.
    if (t_.appGroup)
        t_.appGroup->setExclusive(false);
    // An exclusive group will not leave its checked button unchecked, so exclusivity is lifted
    // while the five are cleared, and the blocker keeps each button from signalling that change.
    for (QRadioButton *b : t_.optApp) {
        if (!b)
            continue;
        const QSignalBlocker quiet(b);
        b->setChecked(false);
    }
    // Exclusivity returns before the check, so the group again holds one selected button. Example:
    // memory 2 active and index 1 picked: optApp[1] is cleared silently and then checked again,
    // which reports a change even though it was already selected.
    if (t_.appGroup)
        t_.appGroup->setExclusive(true);
    if (QRadioButton *b = t_.optApp[index])
        b->setChecked(true);
}

void PresetsPage::cmdSetApplication_Click(int index)
{
    // A refused press changes nothing, not even the focus.
    if (!t_.host().UserMayAct())
        return;
    t_.GiveFocus(t_.txtFocus);
    if (index < 0 || index >= static_cast<int>(memories::TypicalApplicationPresets.size()))
        return;
    const memories::TypicalApplicationPreset &row = memories::TypicalApplicationPresets[index];
    WholeMemory whole;
    // Text slot 6 takes the preset's name; any slot that neither this line nor pedal writes stays
    // empty.
    whole.texts[6] = QString::fromUtf8(row.name);
    // Pedals 0, 1 and 2 are the left, centre and right cells, in the order of the pressed and
    // released pairs of memories::PedalEvents.
    const memories::TypicalApplicationPreset::Pedal *cells[3] = {&row.left, &row.center, &row.right};
    for (int p = 0; p < 3; ++p)
        whole.pedal(p, cells[p]->pressedRepeat, cells[p]->pressedSequence, cells[p]->pressedDescription,
                    cells[p]->releasedSequence, cells[p]->releasedDescription);
    // put replaces the working copy's cells; the save follows at once, and on failure the changes
    // stay in the working copy.
    t_.mapping.put(whole.texts, whole.flags);
    t_.SaveOrReport();
}

void PresetsPage::cmdClearApplicationData_Click()
{
    ToolboxHost &host = t_.host();
    if (!host.UserMayAct())
        return;
    // The answer is stored in the host's MessageBoxAnswer as well as used here.
    const int answer = host.Messages().show(&t_, QStringLiteral("Korvalinth - Clear Application"),
                                            QStringLiteral("Are you sure you want to Clear this Application's Data?"),
                                            platform::MsgIcon::Question, platform::MsgButtons::YesNo);
    host.MessageBoxAnswer() = answer;
    if (answer == platform::vbYes) {
        WholeMemory whole;
        // Every text stays empty, the name slot included, and each pedal's pressed repeat flag
        // becomes false.
        for (int p = 0; p < 3; ++p)
            whole.pedal(p, false, "", "", "", "");
        t_.mapping.put(whole.texts, whole.flags);
        t_.SaveOrReport();
    }
    // Runs for both answers, so No also hands the focus back to txtFocus.
    t_.GiveFocus(t_.txtFocus);
}
