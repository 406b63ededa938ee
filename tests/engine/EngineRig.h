#pragma once
// A main window's worth of controls and test backends around the hot-key
// layer and the pedal engine.
#include "engine/Globals.h"
#include "engine/HotKeySender.h"
#include "engine/PedalEngine.h"
#include "memories/Controls.h"
#include "memories/Memories.h"
#include "platform/ManualClock.h"
#include "platform/RecordingKeyInjection.h"
#include "platform/ScriptedSerialControl.h"
#include "platform/ScriptedUsbPedal.h"
#include "sender/cSendKeys.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace enginetest {

// Key-down / key-up as text: a down straight followed by its up is the key's
// name alone ("V"); otherwise "Ctrl+" for a down and "Ctrl-" for an up.
inline QString keyName(std::uint8_t vk)
{
    switch (vk) {
    case 16: return QStringLiteral("Shift");
    case 17: return QStringLiteral("Ctrl");
    case 18: return QStringLiteral("Alt");
    case 13: return QStringLiteral("Enter");
    case 32: return QStringLiteral("Space");
    case 37: return QStringLiteral("Left");
    case 39: return QStringLiteral("Right");
    case 189: return QStringLiteral("Minus");
    case 221: return QStringLiteral("RBracket");
    default: break;
    }
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return QString(QChar(vk));
    if (vk >= 112 && vk <= 127)
        return QStringLiteral("F%1").arg(vk - 111);
    return QStringLiteral("#%1").arg(vk);
}

inline QString describe(const std::vector<platform::RecordingKeyInjection::Event> &events)
{
    QStringList out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto &e = events[i];
        if (!e.isUp() && i + 1 < events.size() && events[i + 1].isUp() && events[i + 1].vk == e.vk &&
            e.vk != 16 && e.vk != 17 && e.vk != 18) {
            out << keyName(e.vk);
            ++i;
        } else {
            out << keyName(e.vk) + (e.isUp() ? QLatin1Char('-') : QLatin1Char('+'));
        }
    }
    return out.join(QLatin1Char(' '));
}

// Every event carries the extended-key flag and scan code 0.
inline bool wellFormed(const std::vector<platform::RecordingKeyInjection::Event> &events)
{
    return std::all_of(events.begin(), events.end(), [](const auto &e) {
        return e.scan == 0 && e.extra == 0 && (e.flags & platform::KEYEVENTF_EXTENDEDKEY) &&
               (e.flags & ~(platform::KEYEVENTF_EXTENDEDKEY | platform::KEYEVENTF_KEYUP)) == 0;
    });
}

// Records key events and can run a hook at a chosen event, as a timer firing
// in the middle of a send would.
class HookedKeys : public platform::RecordingKeyInjection {
public:
    std::function<void(const Event &)> afterEvent;
    bool keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override
    {
        const bool ok = RecordingKeyInjection::keybd_event(vk, scan, flags, extra);
        if (ok && afterEvent) {
            auto hook = afterEvent;
            hook({vk, scan, flags, extra});
        }
        return ok;
    }
};

// The scripted companion library, with what it does not do: keep the address
// of the handle and the state of the buffer the poll hands over, and pass on
// a negative count below -1 (it turns every negative count into the byte
// count). Queue through push() and queue() so that the counts stay in step.
class UsbProbe final : public platform::UsbPedalLibrary {
public:
    using Read = platform::ScriptedUsbPedal::Read;
    platform::ScriptedUsbPedal script;
    std::int32_t *lastHandle = nullptr;
    bool bufferWasZeroed = true;

    UsbProbe() = default;
    UsbProbe(const UsbProbe &) = delete;
    UsbProbe &operator=(const UsbProbe &) = delete;

    std::uint8_t StartWatch(std::int32_t device, std::int32_t a, std::int32_t b, std::int32_t *handle) override
    {
        return script.StartWatch(device, a, b, handle);
    }
    std::uint8_t GetData(std::int32_t *handle, std::uint8_t *buffer, std::int32_t size, std::int32_t *count) override
    {
        if (!timed_.empty())
            return timedRead(buffer, size, count);
        lastHandle = handle;
        for (std::int32_t i = 0; buffer && i < size; ++i)
            bufferWasZeroed = bufferWasZeroed && buffer[i] == 0;
        const bool scripted = script.pendingReads() > 0;
        const std::uint8_t result = script.GetData(handle, buffer, size, count);
        if (scripted && !counts_.empty()) {
            if (counts_.front() < -1 && count)
                *count = counts_.front();
            counts_.pop_front();
        }
        return result;
    }
    void push(std::vector<std::uint8_t> bytes) { queue({1, std::move(bytes), -1}); }

    // As a pedal sends them: a read that comes due `seconds` after the read
    // before it (the first: after this call), read by whichever poll comes
    // next; until then every read is empty. These go before the queued ones.
    void pushAfter(double seconds, std::vector<std::uint8_t> bytes)
    {
        if (timed_.empty())
            lastTimed_ = std::chrono::steady_clock::now();
        timed_.push_back({seconds, {}, std::move(bytes)});
    }
    // A read that comes due on what the engine did: once `due` holds, after
    // the reads before it.
    void pushWhen(std::function<bool()> due, std::vector<std::uint8_t> bytes)
    {
        timed_.push_back({0, std::move(due), std::move(bytes)});
    }
    std::size_t timedPending() const { return timed_.size(); }
    // The next read is one of pushWhen's, and it is due.
    bool eventReadDue() const { return !timed_.empty() && timed_.front().due && timed_.front().due(); }
    void queue(Read read)
    {
        counts_.push_back(read.count);
        script.queueRead(std::move(read.bytes), read.result, read.count);
    }

    // For the report-decoding fuzz target, which queues through reads.push_back.
    struct Queue {
        UsbProbe &probe;
        void push_back(Read read) { probe.queue(std::move(read)); }
    } reads{*this};

private:
    struct Timed {
        double after;
        std::function<bool()> due;
        std::vector<std::uint8_t> bytes;
    };
    std::uint8_t timedRead(std::uint8_t *buffer, std::int32_t size, std::int32_t *count)
    {
        *count = 0;
        const auto now = std::chrono::steady_clock::now();
        const Timed &next = timed_.front();
        if (next.due ? !next.due() : std::chrono::duration<double>(now - lastTimed_).count() < next.after)
            return 1;
        const Timed t = std::move(timed_.front());
        timed_.pop_front();
        lastTimed_ = now;
        const auto n = std::min(t.bytes.size(), static_cast<std::size_t>(std::max(size, 0)));
        std::copy_n(t.bytes.begin(), n, buffer);
        *count = static_cast<std::int32_t>(n);
        return 1;
    }

    std::deque<std::int32_t> counts_;
    std::deque<Timed> timed_;
    std::chrono::steady_clock::time_point lastTimed_;
};
using ScriptedUsb = UsbProbe; // the fuzz target's name for it

// The scripted serial control with a hook run at each CD read, where a test
// stops the poll in the middle of reading the lines.
class HookedSerial final : public platform::SerialControl {
public:
    platform::ScriptedSerialControl script;
    std::function<void()> onRead;

    HookedSerial()
    {
        script.setPortOpen(true);
        script.clearCalls();
    }
    bool setCommPort(std::int16_t p) override { return script.setCommPort(p); }
    std::int16_t commPort() const override { return script.commPort(); }
    bool setPortOpen(bool o) override { return script.setPortOpen(o); }
    bool portOpen() const override { return script.portOpen(); }
    bool CDHolding() override
    {
        if (onRead)
            onRead();
        return script.CDHolding();
    }
    bool DSRHolding() override { return script.DSRHolding(); }
    bool CTSHolding() override { return script.CTSHolding(); }
};

struct Rig {
    controller::Globals g;
    HookedKeys keys;
    UsbProbe usb;
    HookedSerial serial;
    platform::ManualClock clock;
    controller::HotKeySender sender{g, keys};
    controller::PedalEngine engine{g, sender, usb, serial, clock};

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLabel *lblSequence = new QLabel(window.get());
    QWidget *shapes[3] = {new QWidget(window.get()), new QWidget(window.get()), new QWidget(window.get())};
    QPushButton *cmdToolbox = new QPushButton(QStringLiteral("Toolbox"), window.get());
    QMenuBar *bar = new QMenuBar(window.get());
    QAction *mnuFile = nullptr;
    memories::MemoryMenu menu;

    std::unique_ptr<QWidget> toolbox = std::make_unique<QWidget>();
    memories::ActiveMapping mapping;
    QLineEdit *seq[6] = {}; // by PedalEvent
    QCheckBox *pressedRepeat[3] = {};

    Rig()
    {
        mnuFile = bar->addAction(QStringLiteral("File"));
        menu.mnuSep0 = bar->addAction(QStringLiteral("|"));
        for (int i = 0; i < 5; ++i) {
            menu.mnuApp[i] = bar->addAction(QStringLiteral("Memory %1").arg(i + 1));
            menu.mnuSep[i] = bar->addAction(QStringLiteral("|"));
        }
        for (auto *&box : seq) {
            box = new QLineEdit(toolbox.get());
            box->setMaxLength(100);
        }
        mapping.txtLeftPhantomKeys = seq[controller::LeftPedalPressed];
        mapping.txtLeftPhantomKeysReleased = seq[controller::LeftPedalReleased];
        mapping.txtCenterPhantomKeys = seq[controller::CenterPedalPressed];
        mapping.txtCenterPhantomKeysReleased = seq[controller::CenterPedalReleased];
        mapping.txtRightPhantomKeys = seq[controller::RightPedalPressed];
        mapping.txtRightPhantomKeysReleased = seq[controller::RightPedalReleased];
        for (auto *&box : pressedRepeat)
            box = new QCheckBox(toolbox.get());
        mapping.chkLeftPedalPressedRepeat = pressedRepeat[0];
        mapping.chkCenterPedalPressedRepeat = pressedRepeat[1];
        mapping.chkRightPedalPressedRepeat = pressedRepeat[2];

        for (QWidget *s : shapes)
            s->setVisible(false);

        sender.setView({&mapping, lblSequence});
        controller::PedalView view;
        view.ShapeLeftPedal = shapes[0];
        view.ShapeCenterPedal = shapes[1];
        view.ShapeRightPedal = shapes[2];
        view.mnuFile = mnuFile;
        view.cmdToolbox = cmdToolbox;
        view.menu = &menu;
        view.mapping = &mapping;
        engine.setView(view);

        // One letter per event, so the recorded keys say which sequence went out.
        setSequences({"a", "b", "c", "d", "e", "f"});
        engine.ResetPedalState();
        clock.advance(1.0);
    }

    void setSequences(const std::vector<const char *> &texts)
    {
        for (std::size_t i = 0; i < 6 && i < texts.size(); ++i)
            seq[i]->setText(QString::fromUtf8(texts[i]));
    }

    QString sent() const { return describe(keys.events()); }

    // "L", "C", "R" for each shape shown, "-" for none.
    QString marks() const
    {
        QString s;
        const char *names[3] = {"L", "C", "R"};
        for (int i = 0; i < 3; ++i)
            if (!shapes[i]->isHidden())
                s += QLatin1String(names[i]);
        return s.isEmpty() ? QStringLiteral("-") : s;
    }

    // The locks as one word: "locked" when File, Toolbox, every entry and every
    // separator are taken away; "free" when all are back; "mixed" otherwise.
    QString locks() const
    {
        bool allFree = mnuFile->isEnabled() && cmdToolbox->isEnabled();
        bool allLocked = !mnuFile->isEnabled() && !cmdToolbox->isEnabled();
        for (int i = 0; i < 5; ++i) {
            const bool sepExpected = !memories::MenuCaption(menu.mnuApp[i]).isEmpty();
            allFree = allFree && menu.mnuApp[i]->isVisible() && menu.mnuSep[i]->isVisible() == sepExpected;
            allLocked = allLocked && !menu.mnuApp[i]->isVisible() && !menu.mnuSep[i]->isVisible();
        }
        return allFree ? QStringLiteral("free") : allLocked ? QStringLiteral("locked") : QStringLiteral("mixed");
    }
};

} // namespace enginetest
