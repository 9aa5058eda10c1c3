// The verified read of a controller's EEPROM programs ("Download Profiles"), the program's modules
// in this process: each bank message goes through the receive path as the serial reader hands it
// on (decoder, dispatcher, the read), and the time is taken from its arrival to the next bank
// request handed to the serial output. The controller is played here: each request is answered
// at once with its bank of what an upload of the device's programs wrote.
// Reported: p50 and p99 over `reads` reads (default 200, ten bank messages each, the last of which
// ends the read without a request), and the p99 as a fraction of a bank message's wire time
// (256 bytes of 11 bits at 115200 bit/s, 24.4 ms); the target is at most 0.1.
// Usage: eeprom_read_bench [reads]
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/clock.h"
#include "config/profiles.h"
#include "support/bus_helpers.h"
#include "support/receive_rig.h"

namespace {

constexpr double kBankWireMs = 256 * 11 / 115.2;

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The serial output: the frames handed to it, with the time each one arrived.
struct TimedSerial : velmar::SerialOutput {
    std::vector<QByteArray> frames;
    std::int64_t lastNs = 0;
    bool writeFrame(const QByteArray& f) override {
        lastNs = monotonicNs();
        frames.push_back(f);
        return true;
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    velmar::SystemClock clock;
    TimedSerial serial;
    velmar::test::ReceiveRig rig(root, clock, &serial);
    rig.rt.root.makeDir("logs");
    rig.addDevice(2, 1, "Garden");
    rig.modules.load();
    rig.modules.scan();
    velmar::Configuration& model = rig.modules.config.model;
    model.create();
    if (model.settings.DName != "Garden") {
        std::fprintf(stderr, "the device was not loaded\n");
        return 1;
    }
    velmar::Profiles& profiles = model.profiles();
    const QByteArray image = velmar::Profiles::profileImage(profiles.profiles);
    int matched = 0;
    rig.rt.log.setSink([&matched](const QString& line) {
        if (line.contains("EEPROM matches"))
            ++matched;
    });

    std::vector<double> ms;
    for (int r = 0; r < reads; ++r) {
        serial.frames.clear();
        if (!profiles.downloadProfiles()) {
            std::fprintf(stderr, "read %d refused\n", r);
            return 1;
        }
        for (int guard = 0; guard < 50 && profiles.reading(); ++guard) {
            const QByteArray request = serial.frames.back();
            const int n = static_cast<std::uint8_t>(request.back());
            QByteArray block = velmar::test::bytes({2, 1, 7 + n});
            block += image.mid((n - 1) * 248, 249);
            block += QByteArray(4, '\0');
            const std::size_t before = serial.frames.size();
            const std::int64_t t0 = monotonicNs();
            rig.receive.processSerialBlock(block);
            if (serial.frames.size() > before)
                ms.push_back(static_cast<double>(serial.lastNs - t0) / 1e6);
        }
    }
    if (matched != reads) {
        std::fprintf(stderr, "%d of %d reads verified\n", matched, reads);
        return 1;
    }
    const double p50 = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
    std::printf("bank in to next request out over %zu banks (%d reads): p50 %.4f ms, p99 %.4f ms\n",
                ms.size(), reads, p50, p99);
    std::printf("p99 / bank message wire time (%.1f ms): %.5f (target <= 0.1) %s\n", kBankWireMs,
                p99 / kBankWireMs, p99 / kBankWireMs <= 0.1 ? "ok" : "MISSED");
    return p99 / kBankWireMs <= 0.1 ? 0 : 2;
}
