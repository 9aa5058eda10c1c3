// The file scheduler's two costs.
//
// 1. The minute's run (`ExecScheduledEvents`) while files wait in "emails\schedule\" and none is
//    due: with 100,000 files waiting it should cost what it costs with 10 (the index, not a
//    listing, answers), within 2x. The listing, paid at the first run and after a change by
//    another hand, is shown beside it.
// 2. `encodeschedule` of a request with 40,000 occurrences against writing the same 40,000
//    files with `createUnique` alone: the scheduler's own work (occurrences, names, the index,
//    the folder's stamp) should add at most half again (1.5x).
//
// Each figure is also given against the wire time of a status poll ("q" to one controller, 6
// bytes at 19200 bit/s, 8E1: 11 bits a byte), the bus's own pace.
#include <sys/time.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

#include <cstdlib>
#include <vector>

#include "base/text_file.h"
#include "events/direct_events.h"
#include "events/scheduler.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/receive_rig.h"

namespace {

using namespace velmar;

constexpr double kPollWireUs = 6 * 11 * 1e6 / 19200;

struct World {
    explicit World(const QString& root)
        : clock(QDateTime(QDate(2026, 12, 13), QTime(10, 0))), rig(root, clock, &serial) {
        QDir().mkpath(root + "logs");
        QDir().mkpath(root + "emails/schedule");
        QDir().mkpath(root + "events/Quartel");
        rig.addDevice(55, 1, "Kitchen");
        for (const auto& [ext, text] :
             std::vector<std::pair<const char*, QByteArray>>{{"iev", "O1\r\n"},
                                                             {"lev", "Lights On\r\n"},
                                                             {"nev", "Lights On\r\n"},
                                                             {"sev", "1\r\n"}}) {
            QFile f(root + "events/Quartel/55-1." + ext);
            f.open(QIODevice::WriteOnly);
            f.write(text);
        }
        rig.registry.scanDevices();
        rig.modules.events.tablesBuilt();
    }
    test::FakeClock clock;
    test::NullSerial serial;
    test::ReceiveRig rig;
    Scheduler& scheduler() { return rig.modules.events.scheduler; }
};

// `count` direct event files due from tomorrow on, one a minute.
void writeWaiting(const QString& dir, int count, const QDateTime& now) {
    const QByteArray content = joinLines(directEventLines(
        DirectEvent{QStringLiteral("Kitchen; Lights On; -0-0-0-0-24-60"), 55, 1, {1, 1, 1, 0, 0}}));
    const std::int64_t first = now.addDays(1).toMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        if (!createUnique(dir, QStringLiteral("w%1").arg(i, 6, 10, QLatin1Char('0')),
                          QStringLiteral(".run"), content, nullptr, 1, first + i * 60000LL)) {
            std::fprintf(stderr, "cannot write the waiting files\n");
            std::exit(1);
        }
    }
}

struct RunCost {
    double listingUs = 0;  // the first run: a listing
    double runUs = 1e9;    // a run that finds nothing due (the best block)
};

// Both folders are filled first, then the runs alternate between them in blocks, so that the
// machine's other work weighs on both alike.
std::vector<RunCost> measureRuns(const std::vector<int>& sizes, int blocks, int runsPerBlock) {
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<RunCost> costs(sizes.size());
    for (int n : sizes) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        const QString root = dirs.back()->path() + "/";
        worlds.push_back(std::make_unique<World>(root));
        writeWaiting(root + "emails/schedule", n, worlds.back()->clock.now());
    }
    QElapsedTimer t;
    for (size_t i = 0; i < sizes.size(); ++i) {
        t.start();
        worlds[i]->scheduler().ExecScheduledEvents();
        costs[i].listingUs = static_cast<double>(t.nsecsElapsed()) / 1000.0;
        if (worlds[i]->scheduler().waiting() != sizes[i]) {
            std::fprintf(stderr, "listed %d of %d files\n", worlds[i]->scheduler().waiting(),
                         sizes[i]);
            std::exit(1);
        }
    }
    for (int b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            // A minute later each time.
            World& w = *worlds[i];
            t.start();
            for (int r = 0; r < runsPerBlock; ++r) {
                w.clock.set(w.clock.now().addSecs(60));
                w.scheduler().ExecScheduledEvents();
            }
            costs[i].runUs = std::min(
                costs[i].runUs, static_cast<double>(t.nsecsElapsed()) / 1000.0 / runsPerBlock);
        }
    }
    return costs;
}

// Seconds for 40,000 files of encodeschedule, then of createUnique alone, into fresh folders.
std::pair<double, double> measureWrites() {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    World w(root);
    const QString title = QStringLiteral("Kitchen; Lights On; -2030-0-0-0-24-60");
    const QByteArray content =
        joinLines(directEventLines(DirectEvent{title, 55, 1, {1, 1, 1, 0, 0}}));
    // The same names and times as the scheduler's.
    struct File {
        QString suffix;
        std::int64_t ms;
    };
    std::vector<File> files;
    for (const auto& o :
         scheduleOccurrences("2030-0-0-0-24-60", w.clock.now(), Scheduler::kMaxOccurrences).list)
        files.push_back({eventFileStem(QLatin1Char(' ') + o.date.toString(Qt::ISODate) +
                                       QLatin1Char(' ') + o.time.toString("HH:mm:ss")) +
                             ".run",
                         o.ms});
    const QString schedule = root + "emails/schedule";
    const QString plain = root + "plain";
    auto fresh = [](const QString& d) {
        QDir(d).removeRecursively();
        QDir().mkpath(d);
        ::sync();
    };
    double encode = 1e9;
    double unique = 1e9;
    QElapsedTimer t;
    for (int round = 0; round < 3; ++round) {
        fresh(schedule);
        t.start();
        w.scheduler().encodeschedule("Kitchen", "Lights On", 1, "2030-0-0-0-24-60", title);
        encode = std::min(encode, t.nsecsElapsed() / 1e9);
        if (w.scheduler().waiting() != Scheduler::kMaxOccurrences) {
            std::fprintf(stderr, "encodeschedule wrote %d files\n", w.scheduler().waiting());
            std::exit(1);
        }
        fresh(plain);
        t.start();
        for (const File& f : files)
            createUnique(plain, QStringLiteral("Kitchen, Lights On"), f.suffix, content, nullptr,
                         1000, f.ms);
        unique = std::min(unique, t.nsecsElapsed() / 1e9);
        // The index forgets the removed files at the next listing.
        fresh(schedule);
        w.scheduler().ExecScheduledEvents();
    }
    return {encode, unique};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "runs" or "writes" measures only that part.
    const QString part = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int runs = 10000;
    if (part != QLatin1String("writes")) {
        const auto costs = measureRuns({10, 100000}, 20, runs / 20);
        const RunCost small = costs[0];
        const RunCost large = costs[1];
        std::printf("ExecScheduledEvents, nothing due (poll wire time %.0f us):\n", kPollWireUs);
        for (const auto& [n, c] : {std::pair{10, small}, std::pair{100000, large}})
            std::printf(
                "  %6d files waiting: run %.2f us (%.4f polls); a listing %.0f us (%.2f "
                "polls)\n",
                n, c.runUs, c.runUs / kPollWireUs, c.listingUs, c.listingUs / kPollWireUs);
        std::printf("  ratio 100000 / 10: %.2fx (target at most 2x)\n", large.runUs / small.runUs);
    }
    if (part == QLatin1String("runs"))
        return 0;

    const auto [encode, unique] = measureWrites();
    std::printf(
        "40000 occurrences (best of 3): encodeschedule %.3f s, createUnique alone %.3f s "
        "(%.1f us a file, %.2f polls)\n",
        encode, unique, encode * 1e6 / 40000, encode * 1e6 / 40000 / kPollWireUs);
    std::printf("  ratio: %.2fx (target at most 1.5x)\n", encode / unique);
    return 0;
}
