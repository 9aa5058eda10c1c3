// The live display of the "Heating System" window against the heating controller's status path.
//
// 1. Decoding and publishing one Thermel status frame with the window's display listener
//    attached and the window hidden, divided by the same without the window (same run, blocks
//    alternating, the best block of each): target at most 1.05.
// 2. The window shown (offscreen): the display update of one frame (16 value labels and five
//    captions, every text changing) as a share of a Thermel block's wire time (the doubled
//    52-byte frame, 104 bytes of 11 bits at 115200 bit/s, 9.9 ms): target at most 1 %. The
//    layout and painting that follow in the event loop (the captions that changed redraw their
//    groups) are shown beside it.
// Usage: thermel_display_bench [blocks [display]] ("display": part 2 only)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/clock.h"
#include "heating/heating_window.h"
#include "support/bus_helpers.h"
#include "support/receive_rig.h"

namespace {

using namespace velmar;

constexpr double kBlockWireUs = 104 * 11 * 1e6 / 115200;

// The doubled status frame of 1-1: channel 0 at `raw0`, the others at 0x266 (26.9),
// ventilation and boiler flags set.
QByteArray frame(int raw0) {
    QByteArray m(52, '\0');
    m[0] = 1;
    m[1] = 1;
    m[2] = 's';
    for (int ch = 0; ch < 16; ++ch) {
        const int raw = ch == 0 ? raw0 : 0x266;
        m[3 + 2 * ch] = static_cast<char>(raw >> 8);
        m[4 + 2 * ch] = static_cast<char>(raw & 0xFF);
    }
    m[48] = 0x03;
    m[49] = 0x2A;
    m[51] = 0x82;
    return m + m;
}

struct World {
    explicit World(const QString& root) : rig(root, clock, &serial) {
        QDir().mkpath(root + "logs");
        rig.addDevice(1, 1, "Thermel");
        rig.registry.scanDevices();
        rig.registry.loadnames_ql();
        rig.modules.load();
        rig.modules.started();
    }
    HeatingModule& heating() { return rig.modules.heating; }
    SystemClock clock;
    test::NullSerial serial;
    test::ReceiveRig rig;
};

// Microseconds a frame over `frames` decodes, the two frames alternating: one channel changes
// each time (each changed channel writes ten value files).
double decodeBlock(World& w, int frames) {
    static const QByteArray a = frame(0x266), b = frame(0x267);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        w.rig.status.set_ql(i % 2 ? a : b);
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / frames;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool onlyDisplay = argc > 2 && qstrcmp(argv[2], "display") == 0;
    const int blocks = argc > 1 ? std::max(2, std::atoi(argv[1])) : 40;
    const int framesPerBlock = 50;

    QTemporaryDir dir;
    World w(dir.path() + "/");
    HeatingModule& h = w.heating();
    decodeBlock(w, framesPerBlock);  // warm-up: files created

    // 1. Hidden window against none: the window is built and dropped between blocks.
    double withWindow = 1e9, without = 1e9;
    for (int b = 0; b < (onlyDisplay ? 0 : blocks); ++b) {
        {
            HeatingWindow window(w.rig.rt, h.system, h.status);
            withWindow = std::min(withWindow, decodeBlock(w, framesPerBlock));
        }
        without = std::min(without, decodeBlock(w, framesPerBlock));
    }
    std::printf(
        "Thermel frame decode (best block of %d x %d frames): %.1f us without the window, "
        "%.1f us with it hidden\n",
        blocks, framesPerBlock, without, withWindow);
    std::printf("  ratio hidden / without: %.3f (target at most 1.05)\n", withWindow / without);

    // The hidden window's listener on its own: it returns at once.
    {
        HeatingWindow hidden(w.rig.rt, h.system, h.status);
        const int calls = 1000000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i)
            hidden.showThermel(h.status.thermel);
        std::printf("  the hidden window's listener alone: %.1f ns a frame\n",
                    static_cast<double>(t.nsecsElapsed()) / calls);
    }

    // 2. Shown: the update itself, then the event loop's layout and paint after it.
    HeatingWindow window(w.rig.rt, h.system, h.status);
    window.show();
    QApplication::processEvents();
    ThermelState states[2] = {h.status.thermel, h.status.thermel};
    for (std::size_t i = 0; i < 16; ++i) {
        states[0].HADC[i] = 20.5 + static_cast<double>(i);
        states[1].HADC[i] = 61.25 - static_cast<double>(i);
    }
    states[1].komi = "!!Alarm!!";
    const int updates = 2000;
    QElapsedTimer t;
    double updateNs = 0, layoutNs = 0, paintNs = 0;
    for (int i = 0; i < updates; ++i) {
        t.start();
        window.showThermel(states[i % 2]);
        updateNs += static_cast<double>(t.nsecsElapsed());
        t.start();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layoutNs += static_cast<double>(t.nsecsElapsed());
        t.start();
        QApplication::processEvents();
        paintNs += static_cast<double>(t.nsecsElapsed());
    }
    const double updateUs = updateNs / 1000.0 / updates;
    const double layoutUs = layoutNs / 1000.0 / updates;
    const double paintUs = paintNs / 1000.0 / updates;
    std::printf(
        "Display update, window shown (offscreen, mean of %d, every text changing): "
        "%.1f us; then layout %.1f us, paint %.1f us\n",
        updates, updateUs, layoutUs, paintUs);
    std::printf(
        "  update / Thermel block wire time (%.0f us): %.2f %% (target at most 1 %%); "
        "with layout and paint %.2f %%\n",
        kBlockWireUs, 100.0 * updateUs / kBlockWireUs,
        100.0 * (updateUs + layoutUs + paintUs) / kBlockWireUs);
    return 0;
}
