// Firmware upgrade costs:
// - CPU to check and descramble the largest image (128 511 bytes) and to build and scramble one
//   block, against one block's wire time at 19200 bit/s (254 x 11 / 19200 = 145.5 ms); targets
//   < 5 % and < 0.5 %;
// - a 40-block upgrade of a room controller by "Upgrade Firmware", the manager in this process
//   against the simulator at 115200 bit/s: "lOKWRROM" to the next block on the wire, less the
//   engine's 10 ms pacing, p50/p99 in block wire times (254 x 11 / 115200 = 24.3 ms); target
//   p99 <= 0.25.
// Usage: firmware_bench [upgrades]; with FW_BENCH_TRACE=1 in the environment each
// acknowledgement heard more than 8 ms after it was sent is listed.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "app/core_modules.h"
#include "app/manager.h"
#include "base/clock.h"
#include "base/text_file.h"
#include "config/firmware.h"
#include "sim/simulator.h"
#include "support/kitchen.h"

namespace {

// Dividing by the bit rate in thousands gives milliseconds directly: 254 x 11 / 19.2 is 145.5 ms,
// and the 115.2 version below is 24.25 ms.
constexpr double kSlowBlockWireMs = 254 * 11 / 19.2;
constexpr double kBlockWireMs = 254 * 11 / 115.2;
// The same nine values are written to "firmware.cfg" below, so the images built here and the
// in-process unpack use one key.
const velmar::firmware::Key kKey{90, {19, 55, 66, 153, 161, 15, 195, 110}};

// Its values are subtracted from the simulator's frame and write times, so the two must share the
// CLOCK_MONOTONIC base.
std::int64_t monotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// This is process CPU time, summed over all threads, so waits and other processes' work are not
// counted.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + ts.tv_nsec / 1e6;
}

// A nested event loop keeps the serial notifiers, timers and message deliveries running while it
// waits. The precise timer keeps short waits near their asked length.
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The payload is a fixed pattern, scrambled in place and prefixed by its length as three
// big-endian bytes. For example, 128511 is 0x01F5FF, giving the bytes 01 F5 FF.
QByteArray firmwareFile(int length) {
    QByteArray image(length, '\0');
    for (int i = 0; i < length; ++i)
        image[i] = static_cast<char>(i * 13 % 256);
    velmar::firmware::encrypt_firmw(reinterpret_cast<std::uint8_t*>(image.data()),
                                    static_cast<std::size_t>(length), kKey);
    const char head[3] = {static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                          static_cast<char>(length)};
    return QByteArray(head, 3) + image;
}

struct Figures {
    std::vector<double> ms;
    // This sorts on every call. An empty set gives 0, and the index is clamped to the last
    // element. With 39 gaps, p 0.99 gives 38.61, so index 38.
    double pct(double p) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0
                          : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))];
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The default is two upgrades, and any count below 1 is raised to 1.
    const int upgrades = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;

    // CPU: the largest image checked and descrambled, and one block built and scrambled.
    const QByteArray largest = firmwareFile(velmar::firmware::kMaxImage);
    // The sink is written through volatile, so the unpack and build results are used and their
    // work stays in the timing.
    volatile int sink = 0;  // keeps the measured work
    const int unpackRuns = 50;
    double t0 = cpuMs();
    std::optional<velmar::firmware::Image> image;
    for (int i = 0; i < unpackRuns; ++i) {
        QString fault;
        image = velmar::firmware::unpack(largest, velmar::firmware::kMaxImage, kKey, &fault);
        sink = sink + (image ? static_cast<std::uint8_t>(image->buff[i]) : 0);
    }
    // This is the mean CPU time of one unpack, averaged over the 50 runs.
    const double unpackMs = (cpuMs() - t0) / unpackRuns;
    const int blockRuns = 20000;
    t0 = cpuMs();
    for (int i = 0; i < blockRuns; ++i)
        sink = sink + velmar::firmware::buildBlock(*image, i % image->blocks(), {55, 1}).frame[9];
    const double blockMs = (cpuMs() - t0) / blockRuns;
    std::printf(
        "check and descramble 128511 bytes: %.3f ms CPU, %.2f %% of a block at 19200 "
        "bit/s (%.1f ms; target < 5 %%)\n",
        unpackMs, 100 * unpackMs / kSlowBlockWireMs, kSlowBlockWireMs);
    std::printf("build and scramble one block: %.4f ms CPU, %.4f %% (target < 0.5 %%)\n", blockMs,
                100 * blockMs / kSlowBlockWireMs);

    // A 40-block upgrade against the simulator.
    velmar::sim::Simulator sim;
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    QDir().mkpath(root + "devices aliases");
    velmar::writeLinesAtomic(root + "com.cfg", {sim.ptyPath(), "115200"});
    velmar::writeLinesAtomic(root + "firmware.cfg",
                             {"90", "19", "55", "66", "153", "161", "15", "195", "110"});
    // Thirty-nine full blocks and 100 more bytes make the fortieth block a partial one, so the
    // short last block is exercised.
    const int length = 39 * velmar::firmware::kBlockData + 100;  // 40 blocks
    velmar::writeFileAtomic(root + "comp_18F8723.bin", firmwareFile(length));
    sim.addController({55, 1}, velmar::sim::ControllerType::Quartel);
    QStringList lines = velmar::test::kitchenDeviceLines();
    lines[4] = QStringLiteral("115200");
    lines[99] = QString();
    velmar::writeLinesAtomic(root + "devices aliases/55-1.dev", lines);

    velmar::SystemClock clock;
    velmar::Runtime runtime(root, clock);
    velmar::Manager manager(runtime, {"/cancel"});
    velmar::CoreModules modules(runtime, manager);
    manager.start();
    velmar::Configuration& model = modules.config.model;
    velmar::UploadEngine& engine = modules.config.engine;
    // Upgrades start only once polling is seen on the wire, meaning a frame ending in 'q'; the
    // wait gives up after 30 s.
    QDeadlineTimer first(30000);
    while (!first.hasExpired() &&
           !sim.waitForFrame([](const QByteArray& f) { return f.endsWith('q'); }, 0))
        pump(20);

    Figures gaps, heardGaps;
    int bad = 0;
    // When the engine hears of each acknowledgement (the receive path's share of the gap).
    std::vector<std::int64_t> heard;
    // The subscription is made before any upgrade, so every acknowledgement the engine hears in
    // any round is recorded in `heard`.
    modules.bus.messages.subscribe<velmar::msg::BlockWritten>(
        [&heard](const velmar::msg::BlockWritten&) { heard.push_back(monotonicUs()); });
    const QByteArray head = QByteArray::fromHex("fb3701ff");
    for (int u = 0; u < upgrades; ++u) {
        // The half second between upgrades lets the previous round's traffic finish before the
        // frame lists are cleared.
        pump(500);
        sim.clearFrames();
        // Keeping writes fills sim.writes() with what the simulator sent, which is where the
        // "lOKWRROM" acknowledgements are looked up.
        sim.keepWrites(true);
        if (!model.pick(QStringLiteral("Kitchen")) || !model.upgradeFirmware()) {
            std::fprintf(stderr, "upgrade %d not started\n", u);
            ++bad;
            continue;
        }
        QDeadlineTimer deadline(120000);
        while (engine.busy() && !deadline.hasExpired())
            pump(10);
        // "ePROK" is confirmed after the last block.
        QDeadlineTimer closed(3000);
        while (!closed.hasExpired() && !(sim.program({55, 1}) && sim.program({55, 1})->done))
            pump(10);
        std::vector<std::int64_t> blocks, acks;
        // Blocks are recognised by their 254-byte length and this fixed four-byte start.
        for (const auto& f : sim.frames())
            if (f.bytes.size() == 254 && f.bytes.startsWith(head))
                blocks.push_back(f.timeUs);
        for (const auto& w : sim.writes())
            if (w.bytes.contains("lOKWRROM"))
                acks.push_back(w.timeUs);
        const auto program = sim.program({55, 1});
        // A round counts only with exactly 40 blocks seen and the device's program closed.
        // Otherwise it adds to `bad` and gives no gaps.
        if (blocks.size() != 40 || !program || !program->done) {
            std::fprintf(stderr, "upgrade %d: %zu blocks, program %s\n", u, blocks.size(),
                         !program        ? "none"
                         : program->done ? "closed"
                                         : "not closed");
            ++bad;
            continue;
        }
        // The first block has no acknowledgement before it, so pairing starts at the second. For
        // each pair, the last acknowledgement between the two blocks is used, and a pair with none
        // is skipped.
        for (std::size_t i = 1; i < blocks.size(); ++i) {
            std::int64_t ack = -1;
            for (std::int64_t a : acks)
                if (a > blocks[i - 1] && a < blocks[i])
                    ack = a;
            if (ack < 0)
                continue;
            // The engine's 10 ms pacing is subtracted. For example, an acknowledgement at 1 000
            // 000 us and the next block at 1 013 500 us leave 3.5 ms.
            gaps.ms.push_back((blocks[i] - ack) / 1000.0 - 10.0);
            // Only the first hearing inside the interval is taken, giving the receive path's share
            // of that gap.
            for (std::int64_t h : heard)
                if (h > ack && h < blocks[i]) {
                    heardGaps.ms.push_back((h - ack) / 1000.0);
                    if (std::getenv("FW_BENCH_TRACE") && (h - ack) > 8000)
                        std::fprintf(stderr, "upgrade %d block %zu heard after %.2f ms\n", u, i,
                                     (h - ack) / 1000.0);
                    break;
                }
        }
    }
    manager.shutdown();
    sim.stop();
    const double p50 = gaps.pct(0.5), p99 = gaps.pct(0.99);
    std::printf(
        "40-block upgrades: %d, %d not completed; lOKWRROM to the next block less 10 ms "
        "over %zu: p50 %.2f ms (%.3f blocks), p99 %.2f ms (%.3f blocks; target <= 0.25)"
        ", block wire time %.1f ms\n",
        upgrades, bad, gaps.ms.size(), p50, p50 / kBlockWireMs, p99, p99 / kBlockWireMs,
        kBlockWireMs);
    std::printf(
        "  of which lOKWRROM to the engine hearing it (3 ms of silence end the block): "
        "p50 %.2f ms, p99 %.2f ms\n",
        heardGaps.pct(0.5), heardGaps.pct(0.99));
    // The exit code is 0 only when every upgrade completed. The p99 target is printed, not
    // enforced.
    return bad == 0 ? 0 : 1;
}
