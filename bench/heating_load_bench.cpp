// "Zaladuj listę zdarzeń" of the heating controller ("TLLoadEvents") with 30 events and 40
// programs: its five tables, its 70 request files, the registry entry reloaded and the EEPROM
// upload started (the 40 program files read), against the forced rebuild of a room
// controller's definition files (`recreateevents`), both per table line, in the same run.
// Target: the heating controller's line costs at most 1.5 times the room controller's. A
// request file that already holds its line is left alone, so the first load, which writes all
// 70, is shown beside the best round.
// Each figure is also given in wire times of one table line's worth of the bus: a status poll
// ("q" to one controller, 6 bytes at 115200 bit/s, 11 bits a byte).
// Usage: heating_load_bench [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/text_file.h"
#include "bench_files.h"
#include "events/event_definitions.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/test_modules.h"

namespace {

using namespace velmar;
using bench::writeOrExit;

constexpr double kPollWireUs = 6 * 11 * 1e6 / 115200;

int lineCount(const QString& path) {
    const auto lines = readLines(path);
    return lines ? static_cast<int>(lines->size()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir().mkpath(root + "logs");
    QStringList dev = test::kitchenDeviceLines();
    writeOrExit(root + "devices aliases/55-1.dev", test::joinedCrLf(dev));
    dev[0] = "Heating";
    dev[2] = "1";
    dev[3] = "1";
    writeOrExit(root + "devices aliases/1-1.dev", test::joinedCrLf(dev));
    QStringList programs;
    for (int n = 0; n < HeatingSystem::kMaxPrograms; ++n) {
        programs << QStringLiteral("Program %1").arg(n);
        writeOrExit(root + "heater events/" + programs.back() + ".evt",
                    test::joinedCrLf(QStringList(25, QString::number(41 + n))));
    }
    writeOrExit(root + "heater.evs", test::joinedCrLf(programs));

    test::FakeClock clock;
    test::NullSerial serial;
    test::TestModules m(root, clock, &serial);
    int logged = 0;
    m.rt.log.setSink([&logged](const QString&) { ++logged; });
    m.load();
    m.scan();
    m.started();
    HeatingSystem& heating = m.heating.system;
    Configuration& config = m.config.model;
    if (heating.events.size() != HeatingSystem::F || heating.programs.size() != 40) {
        std::fprintf(stderr, "%d events, %d programs\n", static_cast<int>(heating.events.size()),
                     static_cast<int>(heating.programs.size()));
        return 1;
    }
    config.pick(QStringLiteral("Kitchen"));
    const DeviceEventSource kitchen = config.eventSource();
    config.pick(QStringLiteral("Heating"));

    // The two alternate in rounds, so that the machine's other work weighs on both alike; the
    // best round of each counts.
    double firstUs = 0;  // the first load: every request file is new
    double heatingUs = 1e18;
    double roomUs = 1e18;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        const bool loaded = heating.loadEvents();
        const double us = static_cast<double>(t.nsecsElapsed()) / 1000.0;
        if (!loaded) {
            std::fprintf(stderr, "the heating controller's load was refused\n");
            return 1;
        }
        if (r == 0)
            firstUs = us;
        heatingUs = std::min(heatingUs, us);
        m.config.engine.stop();
        t.start();
        if (!recreateevents(m.rt, kitchen, true)) {
            std::fprintf(stderr, "the room controller's rebuild failed\n");
            return 1;
        }
        roomUs = std::min(roomUs, static_cast<double>(t.nsecsElapsed()) / 1000.0);
    }
    const int heatingLines = 5 * lineCount(root + "events/Quartel/1-1.lev");
    const int roomLines = 5 * lineCount(root + "events/Quartel/55-1.lev");
    if (heatingLines != 5 * 70 || roomLines == 0) {
        std::fprintf(stderr, "table lines: heating %d, room controller %d\n", heatingLines,
                     roomLines);
        return 1;
    }
    const double heatingLine = heatingUs / heatingLines;
    const double roomLine = roomUs / roomLines;
    std::printf("TLLoadEvents, 30 events and 40 programs (best of %d rounds):\n", rounds);
    std::printf("  heating controller: %.0f us for %d table lines, %.2f us a line (%.4f polls)\n",
                heatingUs, heatingLines, heatingLine, heatingLine / kPollWireUs);
    std::printf("  room controller:    %.0f us for %d table lines, %.2f us a line (%.4f polls)\n",
                roomUs, roomLines, roomLine, roomLine / kPollWireUs);
    std::printf("  ratio: %.2fx (target at most 1.5x)\n", heatingLine / roomLine);
    std::printf("  the first load, every request file new: %.0f us, %.2f us a line, ratio %.2fx\n",
                firstUs, firstUs / heatingLines, firstUs / heatingLines / roomLine);
    return 0;
}
