#pragma once
#include "engine/Globals.h"

#include <QElapsedTimer>
#include <QString>

class QLabel;
class QLineEdit;
namespace platform { class KeyInjection; class Clock; }
namespace memories { struct ActiveMapping; }

namespace controller {

// What the hot-key layer reads and writes on the windows.
struct SendingView {
    const memories::ActiveMapping *mapping = nullptr; // the six sequence boxes
    QLabel *lblSequence = nullptr;
};

// DecodePhantomKeys and SendKeysHandler of the main window.
class HotKeySender {
public:
    // The clock measures how long a send has run without serving the windows;
    // without one, the process's own monotonic clock.
    HotKeySender(Globals &globals, platform::KeyInjection &keys, platform::Clock *clock = nullptr);

    void setView(const SendingView &view) { view_ = view; }
    const SendingView &view() const { return view_; }

    void DecodePhantomKeys();
    void SendKeysHandler(const QString &Sequence);

    // The 0.1 s pause; processes window events until at least seconds have passed.
    static void Wait(double seconds);

    // A send that has run this long since it last processed window events
    // (its start, a pause, or this) processes them once more before its next
    // key, so that the close box and File > Exit still ask the exit question.
    static constexpr double ServeWindowsEverySeconds = 0.1;
    // True while a send outside its pauses processes window events: the pedal
    // polls and the repeat take nothing then, and no button or menu entry but
    // Exit is taken, so no other sequence's keys come between this one's.
    bool servingWindows() const { return serving_ > 0; }

private:
    class ServingKeys;
    double now() const;
    void serveWindowsIfDue();
    void sendSequence(const QString &Sequence);
    void sendPausedChord(const QString &Sequence);
    template <typename Step> bool guarded(Step &&step);
    void showSequence(const QString &text);

    Globals &g_;
    platform::KeyInjection &keys_;
    platform::Clock *clock_;
    QElapsedTimer ownClock_;
    double lastServed_ = 0;
    int serving_ = 0;
    SendingView view_;
};

} // namespace controller
