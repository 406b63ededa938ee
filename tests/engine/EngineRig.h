#pragma once
// A main window's worth of controls and test backends around the hot-key
// layer and the pedal engine.
#include "controller/Globals.h"
#include "controller/HotKeySender.h"
#include "controller/PedalEngine.h"
#include "memories/Controls.h"
#include "platform/Clock.h"
#include "platform/RecordingKeyInjection.h"
#include "platform/SerialControl.h"
#include "platform/UsbPedalLibrary.h"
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
#include <cstring>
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

// GetData answers from a script of reads; an empty script means no data.
class ScriptedUsb : public platform::UsbPedalLibrary {
public:
    struct Read {
        std::uint8_t result = 1;
        std::int32_t count = 0;
        std::vector<std::uint8_t> bytes; // delivered into the buffer, at most its size
    };
    std::deque<Read> reads;
    int calls = 0;
    std::int32_t *lastHandle = nullptr;
    std::int32_t lastSize = 0;
    bool bufferWasZeroed = true;

    std::uint8_t StartWatch(std::int32_t, std::int32_t, std::int32_t, std::int32_t *handle) override
    {
        if (handle)
            *handle = 7;
        return 1;
    }
    std::uint8_t GetData(std::int32_t *handle, std::uint8_t *buffer, std::int32_t size, std::int32_t *count) override
    {
        ++calls;
        lastHandle = handle;
        lastSize = size;
        for (std::int32_t i = 0; i < size; ++i)
            bufferWasZeroed = bufferWasZeroed && buffer[i] == 0;
        if (reads.empty()) {
            *count = 0;
            return 0;
        }
        Read r = reads.front();
        reads.pop_front();
        const std::size_t n = std::min<std::size_t>(r.bytes.size(), static_cast<std::size_t>(size));
        if (n)
            std::memcpy(buffer, r.bytes.data(), n);
        *count = r.count;
        return r.result;
    }
    void push(std::vector<std::uint8_t> bytes)
    {
        const auto n = static_cast<std::int32_t>(bytes.size());
        reads.push_back({1, n, std::move(bytes)});
    }
};

// Line states set by the test; the port is always "open".
class ScriptedSerial : public platform::SerialControl {
public:
    bool cd = false, dsr = false, cts = false;
    std::function<void()> onRead; // runs at each CD read
    std::int16_t port = 1;
    bool open = true;
    bool setCommPort(std::int16_t p) override { port = p; return true; }
    std::int16_t commPort() const override { return port; }
    bool setPortOpen(bool o) override { open = o; return true; }
    bool portOpen() const override { return open; }
    bool CDHolding() override
    {
        if (onRead)
            onRead();
        return cd;
    }
    bool DSRHolding() override { return dsr; }
    bool CTSHolding() override { return cts; }
    void set(bool c, bool d, bool t) { cd = c; dsr = d; cts = t; }
};

struct Rig {
    controller::Globals g;
    HookedKeys keys;
    ScriptedUsb usb;
    ScriptedSerial serial;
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

    std::vector<QString> errors;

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
        sender.onSendKeysError = [this](const SendKeysError &e) { errors.push_back(e.message); };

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
            const bool sepExpected = !menu.mnuApp[i]->text().isEmpty();
            allFree = allFree && menu.mnuApp[i]->isVisible() && menu.mnuSep[i]->isVisible() == sepExpected;
            allLocked = allLocked && !menu.mnuApp[i]->isVisible() && !menu.mnuSep[i]->isVisible();
        }
        return allFree ? QStringLiteral("free") : allLocked ? QStringLiteral("locked") : QStringLiteral("mixed");
    }
};

} // namespace enginetest
