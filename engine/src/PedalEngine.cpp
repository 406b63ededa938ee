#include "engine/PedalEngine.h"

#include "engine/HotKeySender.h"
#include "memories/Controls.h"
#include "memories/Memories.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/UsbPedalLibrary.h"

#include <QAction>
#include <QCheckBox>
#include <QWidget>

#include <array>

namespace controller {

namespace {

constexpr std::int32_t ReadSize = 100;
constexpr double DebounceSeconds = 0.05;
// The library holds at most 4096 bytes for a handle: 41 full reads, then a
// vanished pedal's all-up.
constexpr int MaxReadsBeforeReopening = 64;

void setShown(QWidget *w, bool shown)
{
    if (w)
        w->setVisible(shown);
}

void setShown(QAction *a, bool shown)
{
    if (a)
        a->setVisible(shown);
}

void setEnabled(QWidget *w, bool enabled)
{
    if (w)
        w->setEnabled(enabled);
}

void setEnabled(QAction *a, bool enabled)
{
    if (a)
        a->setEnabled(enabled);
}

int pressedEvent(std::uint8_t pedal)
{
    return (pedal - 1) * 2;
}

int releasedEvent(std::uint8_t pedal)
{
    return (pedal - 1) * 2 + 1;
}

// count / size, to the nearest whole number, halves to even.
int reportsIn(int count, int size)
{
    const int q = count / size, r = count % size;
    if (2 * r > size || (2 * r == size && q % 2 != 0))
        return q + 1;
    return q;
}

} // namespace

PedalEngine::PedalEngine(Globals &globals, HotKeySender &sender, platform::UsbPedalLibrary &usb,
                         platform::SerialControl &serial, platform::Clock &clock, QObject *parent)
    : QObject(parent), g_(globals), sender_(sender), usb_(usb), serial_(serial), clock_(clock)
{
    TmrHIDRead.setInterval(50);
    tmrSerialFootPedal.setInterval(50);
    tmrRepeat.setInterval(25);
    TmrHIDRead.stop();
    tmrSerialFootPedal.stop();
    tmrRepeat.stop();
    connect(&TmrHIDRead, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(this, &PedalEngine::postedUsbTick, Qt::QueuedConnection);
    });
    connect(&tmrSerialFootPedal, &QTimer::timeout, this, &PedalEngine::tmrSerialFootPedal_Timer);
    connect(&tmrRepeat, &PreciseTimer::timeout, this, &PedalEngine::tmrRepeat_Timer);
}

void PedalEngine::startUsbPoll()
{
    TmrHIDRead.start();
}

void PedalEngine::stopUsbPoll()
{
    TmrHIDRead.stop();
}

void PedalEngine::startSerialPoll()
{
    if (inSerialTick_) {
        // The running tick starts the poll again when it ends; starting it now
        // would let a tick run inside this one's send.
        serialStoppedInTick_ = false;
        return;
    }
    tmrSerialFootPedal.start();
}

void PedalEngine::stopSerialPoll()
{
    if (inSerialTick_)
        serialStoppedInTick_ = true;
    tmrSerialFootPedal.stop();
}

void PedalEngine::ResetPedalState()
{
    g_.PreviousPedal = NoPedal;
    g_.CurrentPedal = NoPedal;
    g_.LeftPedalDown = false;
    g_.CenterPedalDown = false;
    g_.RightPedalDown = false;
    g_.LeftPressTime = clock_.monotonicSeconds();
    g_.CenterPressTime = clock_.monotonicSeconds();
    g_.RightPressTime = clock_.monotonicSeconds();
}

void PedalEngine::postedUsbTick()
{
    // Posted before the poll was stopped: that stop holds.
    if (TmrHIDRead.isActive())
        TmrHIDRead_Timer();
}

void PedalEngine::TmrHIDRead_Timer()
{
    // A long send serving the windows between its keys: the pedal is read after it.
    if (sender_.servingWindows())
        return;
    readReports();
    actOnWaitingReports();
}

void PedalEngine::ReadBeforeReopening()
{
    if (!TmrHIDRead.isActive())
        return; // nothing polls this handle: what it holds is no news
    for (int i = 0; i < MaxReadsBeforeReopening; ++i)
        if (!readReports())
            break;
    actOnWaitingReports();
}

bool PedalEngine::readReports()
{
    // Fresh per read: a read nested in another tick's send has its own buffer.
    std::array<std::uint8_t, ReadSize> buffer{};
    std::int32_t count = 0;
    if (usb_.GetData(&g_.UsbPedalHandle, buffer.data(), ReadSize, &count) != 1 || count <= 0)
        return false;
    if (count > ReadSize)
        count = ReadSize; // never read past what the buffer holds

    if (HidReportSize == 0) {
        if (count % 2 != 0)
            HidReportSize = 3;
        else if (count % 3 != 0)
            HidReportSize = 2;
        else
            return true; // a multiple of 6 could be either size
    }

    const int size = HidReportSize;
    const int reports = reportsIn(count, size);
    for (int k = 0; k < reports; ++k) {
        const int at = k * size;
        if (at + 1 >= ReadSize)
            break;
        waiting_.push_back({buffer[static_cast<std::size_t>(at)], buffer[static_cast<std::size_t>(at + 1)]});
    }
    return true;
}

void PedalEngine::actOnWaitingReports()
{
    // A tick nested in a send's wait comes here too: it acts first on the
    // reports that an outer tick read before it and has not reached yet, so
    // every report is acted on once, in the order the pedal sent it.
    while (!waiting_.empty()) {
        const auto [byte0, byte1] = waiting_.front();
        waiting_.pop_front();
        HandlePedalReport(byte0, byte1);
    }
}

void PedalEngine::resolveCurrentPedal()
{
    if (g_.RightPedalDown)
        g_.CurrentPedal = RightPedal;
    else if (g_.CenterPedalDown)
        g_.CurrentPedal = CenterPedal;
    else if (g_.LeftPedalDown)
        g_.CurrentPedal = LeftPedal;
    else
        g_.CurrentPedal = NoPedal;
}

void PedalEngine::HandlePedalReport(std::uint8_t byte0, std::uint8_t byte1)
{
    if (byte0 != 0)
        return;
    g_.LeftPedalDown = (byte1 & 1) != 0;
    g_.CenterPedalDown = (byte1 & 2) != 0;
    g_.RightPedalDown = (byte1 & 4) != 0;
    resolveCurrentPedal();
    actOnChange(true);
}

void PedalEngine::actOnChange(bool usb)
{
    if (g_.CurrentPedal == g_.PreviousPedal)
        return;
    // Recorded before the send, so a report handled during its waits sees the new state.
    const std::uint8_t oldPedal = g_.PreviousPedal;
    g_.PreviousPedal = g_.CurrentPedal;
    sender_.DecodePhantomKeys();
    if (g_.CurrentPedal == NoPedal)
        releaseOf(oldPedal, usb);
    else
        pressOf(g_.CurrentPedal, usb);
}

void PedalEngine::hideMarks()
{
    setShown(view_.ShapeLeftPedal, false);
    setShown(view_.ShapeCenterPedal, false);
    setShown(view_.ShapeRightPedal, false);
}

void PedalEngine::giveBackUsbLocks()
{
    usbLocked_ = false;
    setEnabled(view_.mnuFile, true);
    setEnabled(view_.cmdToolbox, true);
    if (!view_.menu)
        return;
    for (std::size_t i = 0; i < memories::MemoryCount; ++i) {
        QAction *entry = view_.menu->mnuApp[i];
        setShown(entry, true);
        // The menu's own rule brings each separator back with its entry's caption.
        if (entry)
            memories::ApplyCaptionRule(*view_.menu, static_cast<int>(i) + 1, memories::MenuCaption(entry));
    }
}

void PedalEngine::EndHoldForPedalTypeChange()
{
    // Counts as a release for the repeat: nothing running now starts it again.
    ++releases_;
    tmrRepeat.stop();
    hideMarks();
    if (usbLocked_)
        giveBackUsbLocks();
}

void PedalEngine::releaseOf(std::uint8_t oldPedal, bool usb)
{
    ++releases_;
    if (usb) {
        hideMarks();
        giveBackUsbLocks();
    }

    const std::uint64_t startsBefore = repeatStarts_;
    if (oldPedal >= LeftPedal && oldPedal <= RightPedal)
        sender_.SendKeysHandler(g_.DecodedSequences[static_cast<std::size_t>(releasedEvent(oldPedal))]);
    // A press accepted during that send may have started a repeat of its own;
    // that one belongs to the pedal now held and keeps running.
    if (repeatStarts_ == startsBefore)
        tmrRepeat.stop();
}

double &PedalEngine::pressTime(std::uint8_t pedal)
{
    switch (pedal) {
    case LeftPedal: return g_.LeftPressTime;
    case CenterPedal: return g_.CenterPressTime;
    default: return g_.RightPressTime;
    }
}

bool PedalEngine::pressedRepeatChecked(std::uint8_t pedal) const
{
    const memories::ActiveMapping *m = view_.mapping;
    if (!m)
        return false;
    const QCheckBox *box = pedal == LeftPedal     ? m->chkLeftPedalPressedRepeat
                           : pedal == CenterPedal ? m->chkCenterPedalPressedRepeat
                                                  : m->chkRightPedalPressedRepeat;
    return box && box->isChecked();
}

void PedalEngine::startRepeat()
{
    ++repeatStarts_;
    tmrRepeat.start();
}

void PedalEngine::pressOf(std::uint8_t pedal, bool usb)
{
    if (usb) {
        // Measured on the monotonic clock, so that midnight does not drop presses.
        const double now = clock_.monotonicSeconds();
        if (!(pressTime(pedal) + DebounceSeconds < now))
            return;
        setShown(view_.ShapeLeftPedal, pedal == LeftPedal);
        setShown(view_.ShapeCenterPedal, pedal == CenterPedal);
        setShown(view_.ShapeRightPedal, pedal == RightPedal);
        if (view_.menu) {
            for (std::size_t i = 0; i < memories::MemoryCount; ++i) {
                setShown(view_.menu->mnuApp[i], false);
                setShown(view_.menu->mnuSep[i], false);
            }
        }
        setEnabled(view_.cmdToolbox, false);
        setEnabled(view_.mnuFile, false);
        usbLocked_ = true;
        pressTime(pedal) = now;
    }

    const std::uint64_t releasesBefore = releases_;
    sender_.SendKeysHandler(g_.DecodedSequences[static_cast<std::size_t>(pressedEvent(pedal))]);
    if (pressedRepeatChecked(pedal) && releases_ == releasesBefore)
        startRepeat();
}

void PedalEngine::tmrRepeat_Timer()
{
    if (sender_.servingWindows())
        return;
    if (inRepeatTick_)
        return; // restarted by a press during this tick's send; this tick restarts it
    tmrRepeat.stop();
    inRepeatTick_ = true;
    const std::uint64_t releasesBefore = releases_;
    const std::uint8_t pedal = g_.CurrentPedal;
    if (pedal >= LeftPedal && pedal <= RightPedal)
        sender_.SendKeysHandler(g_.DecodedSequences[static_cast<std::size_t>(pressedEvent(pedal))]);
    inRepeatTick_ = false;
    if (g_.CurrentPedal != NoPedal && releases_ == releasesBefore)
        tmrRepeat.start();
}

void PedalEngine::tmrSerialFootPedal_Timer()
{
    if (sender_.servingWindows())
        return;
    if (inSerialTick_)
        return;
    tmrSerialFootPedal.stop();
    inSerialTick_ = true;
    serialStoppedInTick_ = false;

    g_.LeftPedalDown = serial_.CDHolding();
    g_.CenterPedalDown = serial_.DSRHolding();
    g_.RightPedalDown = serial_.CTSHolding();
    setShown(view_.ShapeLeftPedal, g_.LeftPedalDown);
    setShown(view_.ShapeCenterPedal, g_.CenterPedalDown);
    setShown(view_.ShapeRightPedal, g_.RightPedalDown);
    resolveCurrentPedal();
    actOnChange(false);

    inSerialTick_ = false;
    if (!serialStoppedInTick_)
        tmrSerialFootPedal.start();
}

} // namespace controller
