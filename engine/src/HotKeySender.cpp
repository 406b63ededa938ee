#include "engine/HotKeySender.h"

#include "memories/Controls.h"
#include "platform/Clock.h"
#include "platform/KeyInjection.h"
#include "platform/PlainText.h"
#include "sender/cSendKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace controller {

namespace {

constexpr double PauseSeconds = 0.1;

QString boxText(const QLineEdit *box)
{
    return box ? box->text() : QString();
}

bool isPausedChord(const QString &s)
{
    return s.size() == 6 && s.startsWith(QLatin1String("QZV")) && s.at(4) == QLatin1Char('.');
}

int digitValue(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.unicode() - '0' : 0;
}

} // namespace

// Runs one step of a send; false when it failed. Nothing escapes a send.
template <typename Step>
bool HotKeySender::guarded(Step &&step)
{
    try {
        step();
        return true;
    } catch (...) {
        // A sequence that cannot be sent, or a failure below the sender,
        // ends this send: it stops at the fault, as the label shows, with no
        // message, which would take the focus from the application the
        // keys are for at every press and repeat.
    }
    return false;
}

// The keys of one send: before each key event the windows are served if the
// send has gone long without.
class HotKeySender::ServingKeys final : public platform::KeyInjection {
public:
    explicit ServingKeys(HotKeySender &sender) : sender_(sender) { sender_.lastServed_ = sender_.now(); }
    bool keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override
    {
        sender_.serveWindowsIfDue();
        return sender_.keys_.keybd_event(vk, scan, flags, extra);
    }
    std::int16_t VkKeyScanW(char16_t ch) override { return sender_.keys_.VkKeyScanW(ch); }
    std::uint32_t GetVersion() const override { return sender_.keys_.GetVersion(); }

private:
    HotKeySender &sender_;
};

HotKeySender::HotKeySender(Globals &globals, platform::KeyInjection &keys, platform::Clock *clock)
    : g_(globals), keys_(keys), clock_(clock)
{
    ownClock_.start();
}

double HotKeySender::now() const
{
    return clock_ ? clock_->monotonicSeconds() : ownClock_.nsecsElapsed() / 1e9;
}

void HotKeySender::serveWindowsIfDue()
{
    if (!QCoreApplication::instance() || now() - lastServed_ < ServeWindowsEverySeconds)
        return;
    ++serving_;
    QCoreApplication::processEvents();
    --serving_;
    lastServed_ = now();
}

void HotKeySender::DecodePhantomKeys()
{
    const memories::ActiveMapping *m = view_.mapping;
    for (int e = 0; e < memories::PedalEventCount; ++e) {
        QString s = boxText(m ? m->texts()[memories::PedalEvents[e].sequence] : nullptr);
        s.replace(QLatin1String("{SHIFT}"), QLatin1String("+"));
        s.replace(QLatin1String("{CTRL}"), QLatin1String("^"));
        s.replace(QLatin1String("{ALT}"), QLatin1String("%"));
        s.replace(QLatin1String("{PAUSE}"), QLatin1String("~"));
        g_.DecodedSequences[static_cast<std::size_t>(e)] = s;
    }
}

void HotKeySender::Wait(double seconds)
{
    if (!(seconds > 0))
        return;
    const qint64 total = static_cast<qint64>(std::ceil(seconds * 1e9));
    QElapsedTimer started;
    started.start();
    for (;;) {
        const qint64 left = total - started.nsecsElapsed();
        if (left <= 0)
            return;
        const int ms = static_cast<int>(std::max<qint64>(1, (left + 999999) / 1000000));
        if (!QCoreApplication::instance()) {
            // No event loop to run: just sleep out the wait.
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
            continue;
        }
        // Timers of the window (polls, repeat) run in here, possibly a nested send.
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void HotKeySender::showSequence(const QString &text)
{
    if (view_.lblSequence)
        platform::ShowPlainText(view_.lblSequence, text);
}

void HotKeySender::SendKeysHandler(const QString &Sequence)
{
    try {
        sendSequence(Sequence);
    } catch (...) {
        // The program goes on after any failure of a send.
    }
}

void HotKeySender::sendSequence(const QString &Sequence)
{
    if (isPausedChord(Sequence)) {
        sendPausedChord(Sequence);
        return;
    }

    // The record of this send; a send nested in one of its waits has its own.
    bool CtrlKeyHeld = false, AltKeyHeld = false, ShiftKeyHeld = false;
    QString seq = Sequence;
    seq.replace(QLatin1String("{SPACE}"), QLatin1String(" "));
    qsizetype LastModifierPosition = 0;
    ServingKeys keys(*this);
    cSendKeys sender(keys);

    // Braced "+", "^", "%", "~" are scanned like any other: each still
    // presses its modifier or pauses, so what the display says is what is held.
    bool ok = true;
    const qsizetype n = seq.size();
    for (qsizetype p = 1; p <= n && ok; ++p) {
        const QChar c = seq.at(p - 1);
        if (c == QLatin1Char('^')) {
            CtrlKeyHeld = true; // marked first: released even if the key-down failed halfway
            ok = guarded([&] { sender.KeyDown(VK_CONTROL); });
            LastModifierPosition = p;
        } else if (c == QLatin1Char('%')) {
            AltKeyHeld = true;
            ok = guarded([&] { sender.KeyDown(VK_MENU); });
            LastModifierPosition = p;
        } else if (c == QLatin1Char('+')) {
            ShiftKeyHeld = true;
            ok = guarded([&] { sender.KeyDown(VK_SHIFT); });
            LastModifierPosition = p;
        } else if (c == QLatin1Char('~')) {
            Wait(PauseSeconds);
            lastServed_ = now();
            LastModifierPosition = p;
        }
    }

    if (ok) {
        const QString tail = seq.mid(LastModifierPosition);
        guarded([&] { sender.SendKeys(tail, false); });
    }

    if (CtrlKeyHeld)
        guarded([&] { sender.KeyUp(VK_CONTROL); });
    if (AltKeyHeld)
        guarded([&] { sender.KeyUp(VK_MENU); });
    if (ShiftKeyHeld)
        guarded([&] { sender.KeyUp(VK_SHIFT); });

    if (seq.isEmpty()) {
        showSequence(QString());
        return;
    }
    QString SequenceDisplayText = seq;
    SequenceDisplayText.replace(QLatin1String("+"), QLatin1String("{SHIFT}"));
    SequenceDisplayText.replace(QLatin1String("^"), QLatin1String("{CTRL}"));
    SequenceDisplayText.replace(QLatin1String("%"), QLatin1String("{ALT}"));
    SequenceDisplayText.replace(QLatin1String("~"), QLatin1String("{PAUSE}"));
    SequenceDisplayText.replace(QLatin1String("_"), QLatin1String("{SPACE}"));
    showSequence(SequenceDisplayText);
}

void HotKeySender::sendPausedChord(const QString &Sequence)
{
    // Tenths, so that the delay does not depend on the locale's decimal point.
    const int tenths = digitValue(Sequence.at(3)) * 10 + digitValue(Sequence.at(5));
    const double PausedChordDelay = tenths / 10.0;

    ServingKeys keys(*this);
    cSendKeys sender(keys);
    const bool ok = guarded([&] { sender.KeyDown(VK_MENU); }) &&
                    guarded([&] { sender.SendKeys(QStringLiteral("g"), false); });
    showSequence(QStringLiteral("{ALT}g{PAUSE}"));

    if (ok) {
        Wait(PausedChordDelay);
        lastServed_ = now();
        if (guarded([&] { sender.KeyUp(VK_MENU); })) {
            if (guarded([&] { sender.KeyDown(VK_MENU); }))
                guarded([&] { sender.SendKeys(QStringLiteral("p"), false); });
        }
    }
    // Alt is let go whichever step failed.
    guarded([&] { sender.KeyUp(VK_MENU); });
    showSequence(QStringLiteral("{ALT}g{PAUSE}{ALT}p"));
}

} // namespace controller
