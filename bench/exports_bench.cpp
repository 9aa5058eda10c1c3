// The exports for 20 room controllers of 257 events each, every figure against the floor the
// file system sets, in the same run:
// - "/mobile" (the device tables' branch: lists and pages; then the activation's six event files
//   of every device) against the atomic writer writing the same bytes to the same files, once
//   for each write the export makes. Target: at most 1.5x.
// - "GenerateLayers" against reading the 20 device sets with the configuration's readers (the
//   device file and its companions). Target: at most 2x.
// The two sides alternate in rounds, so that the machine's other work weighs on both alike; the
// best round of each counts.
// Usage: exports_bench [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/clock.h"
#include "base/text_file.h"
#include "bench_files.h"
#include "config/device_files.h"
#include "exports/exports_module.h"
#include "support/bus_helpers.h"
#include "support/kitchen.h"
#include "support/test_modules.h"

namespace {

using namespace velmar;
using bench::writeOrExit;

constexpr int kDevices = 20;
constexpr int kEvents = 257;

// Every file below `dir`, with its bytes.
std::vector<std::pair<QString, QByteArray>> filesBelow(const QString& dir) {
    std::vector<std::pair<QString, QByteArray>> out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.emplace_back(path, *readFile(path));
    }
    return out;
}

double us(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir().mkpath(root + "logs");
    for (int d = 1; d <= kDevices; ++d) {
        QStringList dev = test::kitchenDeviceLines();
        dev[0] = QStringLiteral("Room %1").arg(d);
        dev[3] = QString::number(d);
        writeOrExit(root + QStringLiteral("devices aliases/55-%1.dev").arg(d),
                    test::joinedCrLf(dev));
        QStringList lev, iev, sev, nev;
        for (int j = 0; j < kEvents; ++j) {
            const bool program = j % 3 == 2;
            lev << (program ? QStringLiteral("Program %1").arg(j)
                            : QStringLiteral("Output %1<-(%2)").arg(j % 24 + 1).arg(j % 2));
            iev << (program ? QStringLiteral("PGM%1").arg(j % 25)
                            : QStringLiteral("O%1").arg(j % 24 + 1));
            sev << (program ? QString::number(j % 25) : QString::number(j % 2));
            nev << QStringLiteral("Signal %1").arg(j);
        }
        const QString stem = root + QStringLiteral("events/Quartel/55-%1").arg(d);
        writeOrExit(stem + ".lev", test::joinedCrLf(lev));
        writeOrExit(stem + ".iev", test::joinedCrLf(iev));
        writeOrExit(stem + ".sev", test::joinedCrLf(sev));
        writeOrExit(stem + ".nev", test::joinedCrLf(nev));
    }

    SystemClock clock;  // the folder listings' ages are the file system's
    test::NullSerial serial;
    test::TestModules m(root, clock, &serial);
    int logged = 0;
    m.rt.log.setSink([&logged](const QString&) { ++logged; });
    m.rt.flags.mobile = true;
    ExportsModule exports(m.rt, m.devices, m.events, m.config);
    exports.load();
    for (int d = 1; d <= kDevices; ++d)
        m.events.names.load_mem_events(QStringLiteral("Room %1").arg(d), "55", QString::number(d));
    if (m.events.names.count() != kDevices) {
        std::fprintf(stderr, "%d devices registered\n", m.events.names.count());
        return 1;
    }
    const auto mobile = [&] {
        exports.tablesBuilt();
        for (int k = 1; k <= m.events.names.count(); ++k)
            exports.exportMobileEvents(m.events.names.entry(k)->devname);
    };
    mobile();
    // The same bytes to the same files; the branch's name lists are written again by the
    // activation, so they count twice.
    std::vector<std::pair<QString, QByteArray>> files = filesBelow(root + "mobile");
    const auto html = filesBelow(root + "html");
    files.insert(files.end(), html.begin(), html.end());
    std::vector<std::pair<QString, QByteArray>> writes = files;
    for (const auto& f : files)
        if (f.first.endsWith(".txt") && !f.first.contains(" - ") &&
            !f.first.endsWith("devices.txt"))
            writes.push_back(f);

    double mobileUs = 1e18, writerUs = 1e18, layersUs = 1e18, readUs = 1e18;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        mobile();
        mobileUs = std::min(mobileUs, us(t));
        t.start();
        for (const auto& [path, bytes] : writes)
            if (!writeFileAtomic(path, bytes))
                return 1;
        writerUs = std::min(writerUs, us(t));

        t.start();
        if (!m.rt.actions.run("GenerateLayers"))
            return 1;
        layersUs = std::min(layersUs, us(t));
        t.start();
        for (int d = 1; d <= kDevices; ++d) {
            const QString stem = QStringLiteral("55-%1").arg(d);
            DeviceSettings s;
            readDeviceFileLines(splitLines(*readFile(root + "devices aliases/" + stem + ".dev")),
                                s);
            Companions::readOex(m.rt, stem, s);
            Companions::readDex(m.rt, stem, s);
        }
        readUs = std::min(readUs, us(t));
    }
    const auto layerLines = readLines(root + "layers-gen.txt");
    if (logged != 0 || !layerLines) {
        std::fprintf(stderr, "%d lines logged\n", logged);
        return 1;
    }
    std::printf("Exports of %d room controllers, %d events each (best of %d rounds):\n", kDevices,
                kEvents, rounds);
    std::printf("  /mobile (branch and activation): %.0f us, %d files, %d writes\n", mobileUs,
                static_cast<int>(files.size()), static_cast<int>(writes.size()));
    std::printf("  the atomic writer, same bytes:   %.0f us\n", writerUs);
    std::printf("  ratio: %.2fx (target at most 1.5x)\n", mobileUs / writerUs);
    std::printf("  GenerateLayers: %.0f us, %d lines\n", layersUs,
                static_cast<int>(layerLines->size()));
    std::printf("  reading the %d device sets: %.0f us\n", kDevices, readUs);
    std::printf("  ratio: %.2fx (target at most 2x)\n", layersUs / readUs);
    return 0;
}
