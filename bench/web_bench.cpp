// The cost of the status page to the bus path: the status decoding of a room controller's frame
// (every output flipping, so every frame changes something) with the web server off, and with it
// on while 16 clients hold connections without finishing a request and one more polls
// /api/state 20 times a second. The two rates should be within 10 % of each other: the page
// costs the main thread one snapshot copy per frame. "mailbox_peak" is the most snapshots that
// waited at once (one device: at most 1).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "support/bus_helpers.h"
#include "support/receive_rig.h"
#include "support/test_modules.h"
#include "web/web_module.h"

namespace {

using namespace velmar;

QByteArray frame(bool on) {
    QByteArray m(52, '\0');
    m[0] = 55;
    m[1] = 1;
    m[2] = 's';
    for (int k = 1; k <= 8; ++k) {
        m[2 * k + 1] = 0x02;
        m[2 * k + 2] = static_cast<char>(on ? 0x10 : 0x20);
    }
    for (int i : {19, 20, 21})
        m[i] = on ? '\xFF' : '\0';
    return m + m;
}

std::uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The 16 stalled clients and the poller, each on a thread of its own with blocking sockets.
class Load {
  public:
    explicit Load(std::uint16_t port) : port_(port) {
        stalled_ = std::thread([this] { holdStalled(); });
        poller_ = std::thread([this] { poll(); });
    }
    ~Load() {
        stop_ = true;
        stalled_.join();
        poller_.join();
    }
    int polls() const { return polls_.load(); }

  private:
    void holdStalled() {
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 16; ++i)
            held.push_back(std::make_unique<QTcpSocket>());
        while (!stop_) {
            // A connection the server cut after its 10 s comes back at once.
            for (auto& s : held) {
                if (s->state() == QAbstractSocket::UnconnectedState) {
                    s->connectToHost(QHostAddress::LocalHost, port_);
                    if (s->waitForConnected(1000)) {
                        s->write("GET /api/state HTTP/1.1\r\n");
                        s->waitForBytesWritten(1000);
                    }
                }
                s->waitForReadyRead(0);
                s->readAll();
            }
            QThread::msleep(100);
        }
    }
    void poll() {
        while (!stop_) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(1000)) {
                s.write("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                while (s.waitForReadyRead(1000))
                    s.readAll();
                ++polls_;
            }
            QThread::msleep(50);
        }
    }

    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0};
    std::thread stalled_;
    std::thread poller_;
};

void BM_StatusFrameWithWeb(benchmark::State& state) {
    const bool web = state.range(0) != 0;
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    QDir().mkpath(root + "devices aliases");
    QDir().mkpath(root + "logs");
    QFile f(root + "devices aliases/55-1.dev");
    f.open(QIODevice::WriteOnly);
    f.write(test::deviceFile("Kitchen", 55, 1));
    f.close();
    const std::uint16_t port = freePort();
    if (web) {
        QFile cfg(root + "web.cfg");
        cfg.open(QIODevice::WriteOnly);
        cfg.write("port=" + QByteArray::number(port) + "\r\n");
    }
    SystemClock clock;
    test::NullSerial serial;
    auto m = std::make_unique<test::TestModules>(root, clock, &serial);
    WebModule webModule(m->rt, m->bus, m->devices, m->events, m->config, m->heating);
    m->load();
    m->scan();
    webModule.tablesBuilt();
    webModule.started();
    std::unique_ptr<Load> load;
    if (web) {
        for (int i = 0; i < 200 && webModule.port() == 0; ++i)
            QThread::msleep(10);
        if (webModule.port() == 0) {
            state.SkipWithError("the web server did not listen");
            return;
        }
        load = std::make_unique<Load>(port);
        QThread::msleep(300);  // the clients are in
    }
    const QByteArray a = frame(true), b = frame(false);
    bool flip = false;
    for (auto _ : state) {
        m->devices.status.set_ql(flip ? a : b);
        flip = !flip;
        QCoreApplication::processEvents();
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["mailbox_peak"] = static_cast<double>(webModule.mailboxPeak());
    if (load)
        state.counters["polls"] = load->polls();
    load.reset();
    webModule.stop();
}

BENCHMARK(BM_StatusFrameWithWeb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
