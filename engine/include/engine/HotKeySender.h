#pragma once
#include "engine/Globals.h"

#include <QString>

class QLabel;
class QLineEdit;
namespace platform { class KeyInjection; }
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
    HotKeySender(Globals &globals, platform::KeyInjection &keys);

    void setView(const SendingView &view) { view_ = view; }
    const SendingView &view() const { return view_; }

    void DecodePhantomKeys();
    void SendKeysHandler(const QString &Sequence);

    // The 0.1 s pause; processes window events until at least seconds have passed.
    static void Wait(double seconds);

private:
    void sendSequence(const QString &Sequence);
    void sendPausedChord(const QString &Sequence);
    template <typename Step> bool guarded(Step &&step);
    void showSequence(const QString &text);

    Globals &g_;
    platform::KeyInjection &keys_;
    SendingView view_;
};

} // namespace controller
