// MQTT publication against file publication. The program's modules (MQTT among them) over a
// fresh data root, a mosquitto broker on a free loopback port and a subscriber on it. 1,000 status
// frames of the Kitchen, each switching output 1, are decoded on this (the main) thread; for each,
// the time from the frame to the renamed "logs\Kitchen.txt" (inotify) and to the subscriber's
// copy of "velmar/55-1/output/1". Reported: p50 and p99 of both and their ratios (MQTT / file),
// the main thread's decoding time per frame with MQTT on against off, the "mqtt" thread's CPU
// time per frame against the decoding time, and the mailbox's peak. Then the broker is stopped
// (SIGSTOP) while 5x the frames are decoded: the main thread's time per frame against MQTT off and
// the memory taken meanwhile.
// Usage: mqtt_bench [frames]
#include <dirent.h>
#include <mosquitto.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "mqtt/mqtt_module.h"
#include "support/kitchen.h"
#include "support/test_modules.h"

namespace {

using namespace velmar;

// CPU time of the calling thread.
std::int64_t threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// CPU nanoseconds of the thread named `name` (from /proc), -1 when there is none.
long long threadCpuNs(const char* name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    long long ns = -1;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        char comm[64] = {};
        if (FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
            if (!std::fgets(comm, sizeof comm, f))
                comm[0] = 0;
            std::fclose(f);
        }
        if (std::string(comm) != std::string(name) + "\n")
            continue;
        if (FILE* f = std::fopen((dir + "/schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%lld", &ns) != 1)
                ns = -1;
            std::fclose(f);
        }
    }
    closedir(tasks);
    return ns;
}

long rssKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

QByteArray frame(bool on) {
    QByteArray m(52, '\0');
    m[0] = 55;
    m[1] = 1;
    m[2] = 's';
    m[19] = on ? 1 : 0;
    return m + m;
}

double percentile(std::vector<std::int64_t> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, std::size_t(p * double(v.size())))]);
}

struct Subscriber {
    std::atomic<std::int64_t> lastUs{0};
    std::atomic<int> lastPayload{-1};
};

void onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<Subscriber*>(self);
    s->lastPayload = m->payloadlen == 2 ? 1 : 0;  // "ON" / "OFF"
    s->lastUs = steadyUs();
}

// Decodes the frames; with `fileUs`/`mqttUs` waits for both copies of each.
double run(test::TestModules& m, int frames, int ifd, Subscriber* sub,
           std::vector<std::int64_t>* fileUs, std::vector<std::int64_t>* mqttUs) {
    std::int64_t decodeUs = 0;
    char buf[4096];
    for (int i = 0; i < frames; ++i) {
        const bool on = i % 2 == 0;
        const std::int64_t t0 = steadyUs();
        const std::int64_t cpu0 = threadCpuUs();
        m.devices.status.set_ql(frame(on));
        decodeUs += threadCpuUs() - cpu0;
        if (!fileUs)
            continue;
        std::int64_t fileAt = 0;
        const std::int64_t deadline = t0 + 5000000;
        while (!fileAt && steadyUs() < deadline) {
            const ssize_t n = read(ifd, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + at);
                if (e->len && std::string(e->name) == "Kitchen.txt")
                    fileAt = steadyUs();
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
            if (n <= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        while (sub->lastPayload != int(on) && steadyUs() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (fileAt)
            fileUs->push_back(fileAt - t0);
        if (sub->lastPayload == int(on))
            mqttUs->push_back(sub->lastUs - t0);
        QCoreApplication::processEvents();
    }
    return double(decodeUs) / frames;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    if (!QFile::exists("/usr/sbin/mosquitto")) {
        std::fprintf(stderr, "mosquitto not installed (package mosquitto)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QFile conf(root + "broker.conf");
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence "
                              "false\nset_tcp_nodelay true\n")
                   .arg(port)
                   .toLatin1());
    conf.close();
    QProcess broker;
    broker.start("/usr/sbin/mosquitto", {"-c", root + "broker.conf"});
    broker.waitForStarted(5000);
    QThread::msleep(300);

    QDir().mkpath(root + "devices aliases");
    QDir().mkpath(root + "logs");
    QFile dev(root + "devices aliases/55-1.dev");
    dev.open(QIODevice::WriteOnly);
    dev.write(test::joinedCrLf(test::kitchenDeviceLines()));
    dev.close();

    SystemClock clock;
    test::TestModules m(root, clock);
    // The MQTT listener's own CPU time: between a listener added before it and one added after.
    std::int64_t listenerStartUs = 0, listenerUs = 0;
    m.devices.status.addListener([&](const StatusChange&) { listenerStartUs = threadCpuUs(); });
    MqttModule mqtt(m.rt, m.devices, m.events, m.heating);
    m.devices.status.addListener(
        [&](const StatusChange&) { listenerUs += threadCpuUs() - listenerStartUs; });
    m.load();
    m.scan();
    mqtt.tablesBuilt();
    m.started();

    // File publication alone first (MQTT off), then with MQTT.
    run(m, frames, -1, nullptr, nullptr, nullptr);  // warming up
    const double offUs = run(m, frames, -1, nullptr, nullptr, nullptr);

    QFile cfg(root + "mqtt.cfg");
    cfg.open(QIODevice::WriteOnly);
    cfg.write("host=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\n");
    cfg.close();
    mosquitto_lib_init();
    Subscriber sub;
    mosquitto* client = mosquitto_new(nullptr, true, &sub);
    mosquitto_message_callback_set(client, onMessage);
    mosquitto_connect(client, "127.0.0.1", port, 60);
    mosquitto_subscribe(client, nullptr, "velmar/55-1/output/1", 1);
    mosquitto_loop_start(client);
    mqtt.started();
    for (int i = 0; i < 500 && mqtt.stateText() != "connected"; ++i)
        QThread::msleep(10);
    if (mqtt.stateText() != "connected") {
        std::fprintf(stderr, "no connection to the broker\n");
        return 1;
    }
    QThread::msleep(200);

    const int ifd = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(ifd, QFile::encodeName(root + "logs").constData(), IN_MOVED_TO);
    std::vector<std::int64_t> fileUs, mqttUs;
    listenerUs = 0;
    const long long cpu0 = threadCpuNs("mqtt");
    const double onUs = run(m, frames, ifd, &sub, &fileUs, &mqttUs);
    const long long cpu1 = threadCpuNs("mqtt");
    const double mqttCpuUs = double(cpu1 - cpu0) / 1000.0 / frames;
    const double listenerPerFrameUs = double(listenerUs) / frames;

    const double f50 = percentile(fileUs, 0.5), f99 = percentile(fileUs, 0.99);
    const double q50 = percentile(mqttUs, 0.5), q99 = percentile(mqttUs, 0.99);
    std::printf("frames: %d (file copies %zu, MQTT copies %zu)\n", frames, fileUs.size(),
                mqttUs.size());
    std::printf("frame to renamed Kitchen.txt: p50 %.0f us, p99 %.0f us\n", f50, f99);
    std::printf("frame to subscriber:          p50 %.0f us, p99 %.0f us\n", q50, q99);
    std::printf("ratio MQTT / file: p50 %.2f, p99 %.2f (target <= 1.5)\n", q50 / f50, q99 / f99);
    std::printf("main thread CPU per frame: %.1f us with MQTT, %.1f us without (%.3fx)\n", onUs,
                offUs, onUs / offUs);
    std::printf("MQTT listener on the main thread per frame: %.2f us = %.4fx the decoding\n",
                listenerPerFrameUs, listenerPerFrameUs / offUs);
    std::printf("mqtt thread CPU per frame: %.1f us = %.3fx the main thread's decoding\n",
                mqttCpuUs, mqttCpuUs / offUs);
    std::printf("mailbox peak: %zu snapshot(s)\n", mqtt.mailboxPeak());

    // The broker stalls (SIGSTOP): the bus path must not notice, memory must not grow.
    ::kill(pid_t(broker.processId()), SIGSTOP);
    const long rss0 = rssKb();
    const double stalledUs = run(m, frames * 5, -1, nullptr, nullptr, nullptr);
    const long rss1 = rssKb();
    std::printf(
        "stalled broker: main thread per frame %.1f us (%.3fx off), MQTT %s, "
        "memory %+ld kB over %d frames, mailbox peak %zu\n",
        stalledUs, stalledUs / offUs, qPrintable(mqtt.stateText()), rss1 - rss0, frames * 5,
        mqtt.mailboxPeak());
    ::kill(pid_t(broker.processId()), SIGCONT);

    mqtt.stop();
    mosquitto_loop_stop(client, true);
    mosquitto_destroy(client);
    broker.kill();
    broker.waitForFinished(3000);
    close(ifd);
    return 0;
}
