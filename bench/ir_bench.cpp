// Infrared learning's costs on the user-interface thread.
//
// updateirtimeings_255_rows: "Update Remote Timings" loads the timing table again and builds
// the timing image from it; here with the table full (24 built-in and 231 learned rows, the
// 255 the controller takes). Target: at most one zone frame's wire time (256 bytes of 11 bits
// at 115200 bit/s, 24.4 ms), reported as "of_zone_frame_time" (the time itself is in us).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include "base/clock.h"
#include "ir/ir_timing.h"
#include "ir/ir_timing_table.h"
#include "log/runtime.h"

namespace {

constexpr double kZoneFrameWireSeconds = 256 * 11 / 115200.0;

void BM_updateirtimeings_255_rows(benchmark::State& state) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    QDir().mkpath(root + "logs");
    velmar::SystemClock clock;
    velmar::Runtime rt(root, clock);
    {
        velmar::IrTimingTable table(rt);
        table.updateirtimeings();
        velmar::IrTiming learned = velmar::builtInIrTimings()[11];
        for (int i = table.maxirtimingcount(); i < velmar::kMaxIrTimingCount; ++i) {
            learned.Name = QStringLiteral("LEARNED#%1").arg(i + 1);
            learned.HeaderH = 5000 + i;
            if (!table.learn(learned)) {
                state.SkipWithError("the table takes no learned row");
                return;
            }
        }
    }
    velmar::IrTimingTable table(rt);
    const velmar::IrTimingFactors factors{10, 8, 1.0};
    for (auto _ : state) {
        table.updateirtimeings();
        benchmark::DoNotOptimize(velmar::irTimingImage(table.rows(), factors));
    }
    if (table.maxirtimingcount() != velmar::kMaxIrTimingCount)
        state.SkipWithError("the table did not load 255 rows");
    // Time per load divided by the zone frame's wire time.
    state.counters["of_zone_frame_time"] =
        benchmark::Counter(kZoneFrameWireSeconds * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_updateirtimeings_255_rows)->Unit(benchmark::kMicrosecond);

}  // namespace
