// The analysis of one IR capture against the capture message's own wire time: 254 bytes of 11
// bits at 115200 bit/s, 24.3 ms. A capture of 125 counts (three frames of an unknown remote and
// the start of a fourth, so that every row is tried to its end and the learning has a frame
// to derive):
// - the analysis alone (conversion, the 24 rows, RC-5, the learning's derivation; no files, no
//   table): p99 under 0.01 of the wire time;
// - the whole reply as the program handles it: "logs\ir.txt" and "logs\ir2.txt" written, the
//   learned row committed (to a file, as the table would): p99 under 0.5.
// The reply logs each rejected row's reason (43 lines for this capture): with the event
// log at its default size (100 kB, argument 100000) every few dozen captures rotate "logs\all.logs"
// into "backup-logs\", which the p99 of back-to-back captures then includes; argument 0 runs
// the log without a size limit, leaving the capture's own work.
// Each iteration is timed on its own; the counters give p50 and p99 in microseconds and as
// shares of the wire time ("p99_share"), and the p99 of the thread's CPU time ("p99_cpu_us"),
// which leaves out the time other processes of a busy machine take.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/text_file.h"
#include "ir/ir_analysis.h"
#include "ir/ir_capture.h"
#include "support/bus_helpers.h"
#include "support/kitchen.h"
#include "support/test_modules.h"

namespace {

using namespace velmar;

constexpr double kWireUs = 254 * 11 / 0.1152;  // 24253 us

// The counts of the unknown remote (7500 3750, 16 bits, 626 37500) repeated to 125 entries.
std::vector<int> captureCounts() {
    std::vector<int> frame{7500, 3750};
    for (char bit : QByteArray("1011001011100001")) {
        frame.push_back(626);
        frame.push_back(bit == '1' ? 1875 : 626);
    }
    frame.push_back(626);
    frame.push_back(37500);
    std::vector<int> c;
    while (c.size() < ir::kCaptureCounts)
        c.insert(c.end(), frame.begin(), frame.end());
    c.resize(ir::kCaptureCounts);
    return c;
}

QByteArray replyBlock() {
    QByteArray b = test::bytes({55, 1, 'r', 0});
    for (int count : captureCounts()) {
        b.append(static_cast<char>(count >> 8));
        b.append(static_cast<char>(count & 0xff));
    }
    return b;
}

double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double p(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void report(benchmark::State& state, std::vector<double>& us, std::vector<double>& cpu) {
    if (us.empty())
        return;
    const double p99 = p(us, 0.99);
    state.counters["p50_us"] = p(us, 0.5);
    state.counters["p99_us"] = p99;
    state.counters["p99_share"] = p99 / kWireUs;
    state.counters["p99_cpu_us"] = p(cpu, 0.99);
}

void analysisAlone(benchmark::State& state) {
    const QByteArray block = replyBlock();
    const std::vector<IrTiming>& rows = builtInIrTimings();
    ir::AnalysisInput in;
    in.records = &rows;
    in.learn = true;
    in.tablePath = QStringLiteral("/data/db/AllIR.db");
    std::vector<double> us, cpu;
    for (auto _ : state) {
        const double c0 = threadCpuUs();
        const auto t0 = std::chrono::steady_clock::now();
        const ir::IredBuffer B = ir::durationsFromCounts(ir::countsFromMessage(block, 0), 40);
        ir::Analysis a = ir::analyseCapture(B, in);
        const auto t1 = std::chrono::steady_clock::now();
        cpu.push_back(threadCpuUs() - c0);
        if (!a.learned)
            state.SkipWithError("nothing learned");
        benchmark::DoNotOptimize(a);
        const double d = std::chrono::duration<double, std::micro>(t1 - t0).count();
        us.push_back(d);
        state.SetIterationTime(d / 1e6);
    }
    report(state, us, cpu);
}
BENCHMARK(analysisAlone)->UseManualTime()->Unit(benchmark::kMicrosecond);

void wholeReply(benchmark::State& state) {
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir().mkpath(root + "logs");
    QDir().mkpath(root + "db");
    QDir().mkpath(root + "devices aliases");
    writeFileAtomic(root + "devices aliases/55-1.dev",
                    test::joinedCrLf(test::kitchenDeviceLines()));
    SystemClock clock;
    test::NullSerial serial;
    test::TestModules m(root, clock, &serial);
    m.rt.log.setSink([](const QString&) {});
    m.rt.log.setLogSize(static_cast<std::int32_t>(state.range(0)));
    m.rt.flags.admins = true;
    m.load();
    m.scan();
    m.config.model.create();
    std::vector<IrTiming> rows = builtInIrTimings();
    int commits = 0;
    // The table's commit stands in as a file written in place.
    const auto learn = [&root, &commits](const IrTiming& row) {
        ++commits;
        QStringList fields{row.Name};
        for (int f = 0; f < kIrTimingFields; ++f)
            fields << QString::number(irTimingField(row, f));
        return writeLinesAtomic(root + "db/learned.txt", {fields.join(QLatin1Char(','))});
    };
    std::unique_ptr<IrCapture> capture;
    m.bus.messages.subscribe<msg::IrCode>([&capture](const msg::IrCode& r) { capture->ired(r); });
    const QByteArray block = replyBlock();
    std::vector<double> us, cpu;
    for (auto _ : state) {
        // A capture that has learned nothing yet, its scan sent.
        capture = std::make_unique<IrCapture>(m.rt, m.bus.port, m.events.commands, m.config.model,
                                              rows);
        capture->learn = learn;
        capture->learnCode = true;
        capture->capture(IrCapture::Button::ExternalCodes);
        const int before = commits;
        const double c0 = threadCpuUs();
        const auto t0 = std::chrono::steady_clock::now();
        m.bus.decoder.DecodeMessageBuff(block);
        const auto t1 = std::chrono::steady_clock::now();
        cpu.push_back(threadCpuUs() - c0);
        if (commits != before + 1 || capture->irmodeenabled)
            state.SkipWithError("the reply was not analysed and learned");
        const double d = std::chrono::duration<double, std::micro>(t1 - t0).count();
        us.push_back(d);
        state.SetIterationTime(d / 1e6);
    }
    if (!QFile::exists(root + "logs/ir.txt") || !QFile::exists(root + "logs/ir2.txt"))
        state.SkipWithError("the log files were not written");
    capture.reset();
    report(state, us, cpu);
}
BENCHMARK(wholeReply)->Arg(100000)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
