// The Events Manager's upload of one device: its records picked from the whole table, put in
// date order and written into the scheduler tables, up to the first block on the wire. The
// whole of it must cost under 1 % of what its eleven blocks take on the wire at 115200 bit/s
// (11 x 255 bytes x 11 bits: 268 ms, so under 2.7 ms), with the table at 10,000 records.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/bus_helpers.h"
#include "support/receive_rig.h"
#include "support/test_modules.h"

namespace {

using namespace velmar;

class FixedClock final : public Clock {
  public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); }
    std::int64_t monotonicMs() const override { return ms; }
    std::int64_t ms = 1000000;
};

void uploadOneDevice(benchmark::State& state) {
    const int total = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir().mkpath(root + "logs");
    QDir().mkpath(root + "devices aliases");
    QFile dev(root + "devices aliases/55-1.dev");
    dev.open(QIODevice::WriteOnly);
    dev.write(test::deviceFile("Kitchen", 55, 1));
    dev.close();
    FixedClock clock;
    test::NullSerial serial;
    test::TestModules m(root, clock, &serial);
    m.rt.log.setSink([](const QString&) {});
    m.load();
    m.scan();
    EventsManager& manager = m.eventTools.manager;
    manager.open();
    // 197 records of the Kitchen among `total`, spread over the table.
    std::vector<EventRecord> records;
    for (int i = 0; i < total; ++i) {
        EventRecord r;
        const bool kitchen = i % (total / 197) == 0 && i / (total / 197) < 197;
        r.Device_Name =
            kitchen ? QStringLiteral("Kitchen") : QStringLiteral("Other %1").arg(i % 50);
        r.Device_Type = QStringLiteral("Quartel");
        r.AdrH = 55;
        r.AdrL = kitchen ? 1 : 2 + i % 50;
        r.Mi = i % 60;
        r.Ho = (i / 60) % 24;
        r.DOM = 1 + i % 28;
        r.Mo = 1 + i % 12;
        r.Ye = 26 + i % 3;
        r.Event_ID = 1;
        r.Arg1 = 1 + i % 24;
        r.Arg2 = 1;
        records.push_back(r);
    }
    m.eventTools.table.insertAll(records);
    for (auto _ : state) {
        if (!manager.update_events(QStringLiteral("Kitchen"), false))
            state.SkipWithError("nothing was uploaded");
        state.PauseTiming();
        m.config.engine.stop();
        state.ResumeTiming();
    }
    state.counters["records"] = total;
}
BENCHMARK(uploadOneDevice)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
