#pragma once
#include "engine/Globals.h"
#include "engine/PreciseTimer.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <utility>

class QAction;
class QWidget;
namespace platform { class UsbPedalLibrary; class SerialControl; class Clock; }
namespace memories { struct ActiveMapping; struct MemoryMenu; }

namespace controller {

class HotKeySender;

// The main window's controls the engine marks and locks.
struct PedalView {
    QWidget *ShapeLeftPedal = nullptr;
    QWidget *ShapeCenterPedal = nullptr;
    QWidget *ShapeRightPedal = nullptr;
    QAction *mnuFile = nullptr;           // the File menu's entry on the menu bar
    QWidget *cmdToolbox = nullptr;
    memories::MemoryMenu *menu = nullptr;
    const memories::ActiveMapping *mapping = nullptr; // the pressed repeat boxes
};

// The USB poll, the serial poll and the repeat of the main window.
class PedalEngine : public QObject {
    Q_OBJECT
public:
    PedalEngine(Globals &globals, HotKeySender &sender, platform::UsbPedalLibrary &usb,
                platform::SerialControl &serial, platform::Clock &clock, QObject *parent = nullptr);

    void setView(const PedalView &view) { view_ = view; }
    const PedalView &view() const { return view_; }

    // Its timeout only posts the tick, so that the next timeout, and its tick,
    // can come during that tick's send: Qt fires no timer inside its own timeout.
    QTimer TmrHIDRead;         // 50 ms
    QTimer tmrSerialFootPedal; // 50 ms
    PreciseTimer tmrRepeat;    // 25 ms

    // Starting and stopping the polls from the pedal opening; a stop during a
    // serial tick keeps that tick from restarting the poll.
    void startUsbPoll();
    void stopUsbPoll();
    void startSerialPoll();
    void stopSerialPoll();

    void TmrHIDRead_Timer();
    void tmrSerialFootPedal_Timer();
    void tmrRepeat_Timer();
    void HandlePedalReport(std::uint8_t byte0, std::uint8_t byte1);

    // The pedal opening is about to replace the handle the poll reads: what
    // the pedal still holds for it is read and acted on first. A pedal that
    // went away while held hands over its all-up there, so the hold ends.
    void ReadBeforeReopening();

    // The main window's load: no pedal, all up, press times now.
    void ResetPedalState();

    // A change of the pedal type in the Toolbox. The poll that would have seen
    // the held pedal come up stops, so what the hold left is ended here: the
    // marks hidden, the USB press's locks given back, the repeat stopped (and
    // kept from starting by a send still running). The pedal stays the
    // previous one, so the new poll's first reading sends its release.
    void EndHoldForPedalTypeChange();

    std::uint8_t HidReportSize = 0;

private:
    void pressOf(std::uint8_t pedal, bool usb);
    void releaseOf(std::uint8_t oldPedal, bool usb);
    void resolveCurrentPedal();
    void actOnChange(bool usb);
    bool readReports(); // false when the read brought nothing
    void actOnWaitingReports();
    double &pressTime(std::uint8_t pedal);
    bool pressedRepeatChecked(std::uint8_t pedal) const;
    void startRepeat();
    void postedUsbTick();
    void hideMarks();
    void giveBackUsbLocks();

    Globals &g_;
    HotKeySender &sender_;
    platform::UsbPedalLibrary &usb_;
    platform::SerialControl &serial_;
    platform::Clock &clock_;
    PedalView view_;
    // Reports read and not yet acted on, oldest first: byte 0, byte 1.
    std::deque<std::pair<std::uint8_t, std::uint8_t>> waiting_;
    std::uint64_t releases_ = 0;  // releases handled so far
    bool serialStoppedInTick_ = false;
    bool inSerialTick_ = false;
    bool inRepeatTick_ = false;
    bool usbLocked_ = false;         // an accepted USB press holds the locks
    std::uint64_t repeatStarts_ = 0; // repeats started so far
};

} // namespace controller
