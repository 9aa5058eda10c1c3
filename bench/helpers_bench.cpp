// The main thread's time for one supervision tick of the sibling programs, with 10 entries, one
// of them being closed (its close waits on the supervisor thread), against a 52-byte status
// frame's wire time at 115200 bit/s (52 x 11 / 115200 = 4.97 ms); target at most 0.05.
// Usage: helpers_bench [ticks]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "siblings/siblings_module.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/test_modules.h"

namespace {

using namespace velmar;

constexpr double kFrameWireUs = 52 * 11 * 1e6 / 115200;

// Every program runs; each close is slow (the supervisor waits for the program to go).
class BusyHost : public HelperHost {
  public:
    // Every sibling runs; nothing asks the manager to shut down ("velmar").
    std::optional<std::int64_t> exists(const QString& title) override {
        if (title == QLatin1String("velmar"))
            return std::nullopt;
        return 4242 + title.size();
    }
    void close(const QString&) override { ++closes; }
    void quit(const QString&) override {}
    void terminate(const QString&) override {}
    std::optional<std::int64_t> start(const QString&, const QStringList&, const QString&) override {
        return 4243;
    }
    void registerStarted(const QString&, std::int64_t) override {}
    bool wait(int ms) override {
        QThread::msleep(static_cast<unsigned long>(std::min(ms, 20)));
        return true;
    }
    void requestShutdown() override {}
    void log(const QString&) override {}
    std::atomic<int> closes{0};
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir().mkpath(root + "logs");
    QDir().mkpath(root + "exec");
    for (int k = 0; k < 10; ++k) {
        QFile f(root + QStringLiteral("exec/gw%1.runs").arg(k));
        f.open(QIODevice::WriteOnly);
        // The first one's active time is one tick: it is being closed at every tick.
        f.write(QStringLiteral("Gateway %1\r\ngw%1\r\n-a\r\n%2\r\n100\r\n")
                    .arg(k)
                    .arg(k == 0 ? 10 : 100000)
                    .toLatin1());
    }
    test::FakeClock clock;
    test::NullSerial serial;
    test::TestModules m(root, clock, &serial);
    m.rt.log.setSink([](const QString&) {});
    SiblingsModule helpers(m.rt, m.config);
    auto host = std::make_unique<BusyHost>();
    BusyHost* busy = host.get();
    helpers.setHost(std::move(host));
    helpers.load();
    helpers.started();
    helpers.startSupervision();
    helpers.smsemailtimer.stop();  // the bench calls the tick itself

    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(ticks));
    QElapsedTimer t;
    for (int i = 0; i < ticks; ++i) {
        t.start();
        helpers.smsemailtimerTimer();
        us.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    helpers.waitIdle(10000);
    helpers.stop();
    std::sort(us.begin(), us.end());
    const double p50 = us[us.size() / 2];
    const double p99 = us[us.size() * 99 / 100];
    std::printf(
        "One supervision tick on the main thread (10 entries, %d closes on the "
        "supervisor thread meanwhile), %d ticks:\n",
        busy->closes.load(), ticks);
    std::printf(
        "  p50 %.2f us, p99 %.2f us = %.4f of a 52-byte frame's wire time (%.0f us; "
        "target at most 0.05)\n",
        p50, p99, p99 / kFrameWireUs, kFrameWireUs);
    return busy->closes.load() > 0 ? 0 : 1;
}
