// How long one USB poll of a full read and one hot-key send take, with the
// recording key backend (so the window system is not measured).
#include "EngineRig.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

void UsbPollFullRead(benchmark::State &state)
{
    enginetest::Rig rig;
    std::vector<std::uint8_t> bytes(100, 0);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        bytes[i + 1] = static_cast<std::uint8_t>((i / 2) % 2); // press, release, ...
    for (auto _ : state) {
        rig.usb.push(bytes);
        rig.engine.TmrHIDRead_Timer();
        rig.clock.advance(1.0);
        rig.keys.clear();
    }
}
BENCHMARK(UsbPollFullRead);

void SendChord(benchmark::State &state)
{
    enginetest::Rig rig;
    const QString seq = QStringLiteral("+^{F9}");
    for (auto _ : state) {
        rig.sender.SendKeysHandler(seq);
        rig.keys.clear();
    }
}
BENCHMARK(SendChord);

void Decode(benchmark::State &state)
{
    enginetest::Rig rig;
    rig.setSequences({"{SHIFT}{CTRL}V", "{ALT}{F1}", "{CTRL}{RIGHT}", "{F9}", "{PAUSE}a", "QZV1.5"});
    for (auto _ : state)
        rig.sender.DecodePhantomKeys();
}
BENCHMARK(Decode);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
