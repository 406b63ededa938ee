// Arbitrary sequences of GetData reads through the USB poll, with repeat ticks
// in between. No crash, and no modifier may stay down after any tick.
#include "EngineRig.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Short sequences without pauses, so that a run does not wait.
const char *const Sequences[] = {"", "a", "{SHIFT}a", "{CTRL}{ALT}b", "{F1}", "{CTRL}a)", "{SHIFT}{", "{LEFT 2}"};

// Drives the engine's USB poll with scripted reads built from fuzz input and checks it after each
// tick. Input hands out the input one byte at a time, giving 0 once it runs out, and int32 joins
// four such bytes big-endian. The first bytes choose the six key sequences and the three
// pressed-repeat boxes. Every later group becomes one scripted read, a clock step, one HID poll
// and an optional repeat tick. The run aborts if a modifier key code stays down or HidReportSize
// leaves 0, 2 and 3.
struct Input {
    const std::uint8_t *p;
    std::size_t n;
    std::uint8_t byte() { return n ? (--n, *p++) : 0; }
    std::int32_t int32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return static_cast<std::int32_t>(v);
    }
};

bool modifierDown(const enginetest::Rig &rig)
{
    for (std::uint8_t vk : rig.keys.keysDown())
        if (vk == 16 || vk == 17 || vk == 18)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in{data, size};
    enginetest::Rig rig;
    for (int e = 0; e < 6; ++e)
        rig.seq[e]->setText(QString::fromUtf8(Sequences[in.byte() % 8]));
    const std::uint8_t repeats = in.byte();
    // Bits 0 to 2 of one byte check the three boxes; for example 5 checks the first and third.
    for (int i = 0; i < 3; ++i)
        rig.pressedRepeat[i]->setChecked(repeats & (1 << i));

    while (in.n) {
        enginetest::ScriptedUsb::Read r;
        r.result = in.byte();
        // The count may be any int32, negatives included.
        r.count = in.int32();
        const std::uint8_t len = in.byte();
        // The loop also stops when the input runs out, so the last read can hold fewer bytes than
        // len.
        for (std::uint8_t i = 0; i < len && in.n; ++i)
            r.bytes.push_back(in.byte());
        rig.usb.reads.push_back(std::move(r));
        const std::uint8_t step = in.byte();
        // The low three bits advance the clock by 0 to 0.14 s; for example step 0x0B advances 0.06
        // s, and its bit 3 also runs the repeat tick.
        rig.clock.advance((step & 7) * 0.02);
        rig.engine.TmrHIDRead_Timer();
        if (step & 8)
            rig.engine.tmrRepeat_Timer();
        if (modifierDown(rig)) {
            std::fprintf(stderr, "modifier left down\n");
            std::abort();
        }
        const auto size = rig.engine.HidReportSize;
        if (size != 0 && size != 2 && size != 3)
            std::abort();
    }
    return 0;
}
