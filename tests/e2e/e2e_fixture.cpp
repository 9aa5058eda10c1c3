/*
 * Support code for the end-to-end tests, run against the simulator and the velmar binary. SetUp
 * starts the simulator and writes "com.cfg" naming its pseudo-terminal. startVelmar then launches
 * velmar headless on the temporary root, so every test must call it after SetUp. The bytes velmar
 * prints are gathered into out_ by output(); pump() and the waits call output() repeatedly while
 * polling against a deadline. TearDown stops velmar before the simulator.
 */
#include "e2e_fixture.h"

#include <unistd.h>

#include "support/receive_rig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>

namespace velmar::test {

// Each value is cast to char, so 254 becomes the byte 0xFE and 256 would become 0.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

void E2eTest::SetUp() {
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    // The default rate of 115200 is written here, so a test that never calls writeComConfig still
    // points velmar at the simulator's terminal.
    writeComConfig();
}

void E2eTest::TearDown() {
    if (velmar.state() != QProcess::NotRunning)
        stopVelmar();
    sim.stop();
}

void E2eTest::writeComConfig(const QString& rate) {
    // Two CRLF-ended lines: the terminal path first, then the rate.
    tmp.write("com.cfg", (sim.ptyPath() + "\r\n" + rate + "\r\n").toUtf8());
}

void E2eTest::addDevice(int h, int l, const QString& name, const QString& type, bool external) {
    // For h = 55 and l = 1 the file is "devices aliases/55-1.dev".
    tmp.write(QStringLiteral("devices aliases/%1-%2.dev").arg(h).arg(l),
              deviceFile(name, h, l, type, external));
}

void E2eTest::startVelmar(const QStringList& switches) {
    // Each start is judged by its own output only: a line of an earlier run must not pass for
    // this one's.
    if (velmar.state() != QProcess::NotRunning || velmar.bytesAvailable() > 0)
        velmar.readAll();
    out_.clear();
    velmar.setProcessChannelMode(QProcess::MergedChannels);
    velmar.start(QStringLiteral(VELMAR_BIN_DIR "/velmar"),
                 QStringList{"--headless", "--root", tmp.root()} + switches);
    ASSERT_TRUE(velmar.waitForStarted(5000));
    // startVelmar fails the test if the start line does not appear within waitForLog's default of
    // 10 s, and it prints what velmar wrote so far.
    ASSERT_TRUE(waitForLog("Velmar Manager started")) << output().toStdString();
    // Offline or through a Linkel the serial port stays closed.
    for (const char* noPort : {"/offline", "/viatcp", "/tcpquery", "/Linkel"}) {
        // With any of these switches, startVelmar returns once the start line has appeared and
        // does not wait for the port.
        if (switches.contains(QLatin1String(noPort)))
            return;
    }
    waitForPortOpen();
}

void E2eTest::waitForPortOpen() {
    // The reader thread opens the port after start-up and flushes it: bytes written before
    // that are lost, as on a real line. It logs the opening once the flush is behind it.
    if (!waitForLog(QStringLiteral("Serial port opened: ") + sim.ptyPath(), 10000))
        ADD_FAILURE() << "velmar did not open " << sim.ptyPath().toStdString() << ":\n"
                      << output().toStdString();
}

int E2eTest::stopVelmar() {
    velmar.terminate();
    // A process still running after 10 s is killed and reported as -1, whatever code it would have
    // given.
    if (!velmar.waitForFinished(10000)) {
        velmar.kill();
        velmar.waitForFinished(2000);
        return -1;
    }
    // The remaining bytes are moved into out_, so the final lines are still in output() after the
    // process has ended.
    output();
    // A crash also gives -1, so 0 means a normal exit with code 0.
    return velmar.exitStatus() == QProcess::NormalExit ? velmar.exitCode() : -1;
}

QString E2eTest::output() {
    // readAll returns only bytes not yet read, so out_ keeps everything this run has printed so
    // far.
    out_ += velmar.readAll();
    return QString::fromUtf8(out_);
}

bool E2eTest::waitForLog(const QString& text, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        if (deadline.hasExpired() || velmar.state() == QProcess::NotRunning)
            return output().contains(text);
        velmar.waitForReadyRead(20);
    }
    return true;
}

bool E2eTest::waitForFile(const QString& relative, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The path is relative to the temporary root.
    while (!QFileInfo::exists(tmp.path(relative))) {
        if (deadline.hasExpired())
            return false;
        pump(20);
    }
    return true;
}

bool E2eTest::waitForFrame(const QByteArray& frame, int timeoutMs) {
    // velmar's output is read meanwhile: a full pipe would stop it.
    QDeadlineTimer deadline(timeoutMs);
    const auto equal = [&frame](const QByteArray& f) { return f == frame; };
    while (!sim.waitForFrame(equal, 50)) {
        if (deadline.hasExpired())
            return false;
        pump(10);
    }
    return true;
}

void E2eTest::writeLinkelNet(std::uint16_t port, const LoginKey& key, int keyBytes) {
    QByteArray cfg = "127.0.0.1\r\n" + QByteArray::number(port) + "\r\n";
    // Byte 0 of the key is skipped: with keyBytes = 8 the file holds key[1] through key[8], ten
    // lines in all.
    for (int i = 1; i <= keyBytes; ++i)
        cfg += QByteArray::number(key[static_cast<std::size_t>(i)]) + "\r\n";
    tmp.write("linkelnet.cfg", cfg);
}

std::uint16_t E2eTest::freePanelPort(bool alsoSecondLoopback) {
    for (int i = 0; i < 3000; ++i) {
        // The candidates lie between 7000 and 9999, and each process starts at a point derived
        // from its pid. With pid 1000 the first try is 7000 + 3000 % 3000 = 7000 and the second is
        // 7011. The servers close when they go out of scope, so the port was free when tested but
        // is not reserved.
        const auto candidate = static_cast<std::uint16_t>(7000 + (getpid() * 3 + i * 11) % 3000);
        QTcpServer one, two;
        if (one.listen(QHostAddress::LocalHost, candidate) &&
            (!alsoSecondLoopback ||
             two.listen(QHostAddress(QStringLiteral("127.0.0.2")), candidate)))
            return candidate;
    }
    // 0 after 3000 tries that all failed.
    return 0;
}

bool E2eTest::waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        pump(20);
    }
    return true;
}

QByteArray E2eTest::readN(QTcpSocket& s, int n, int timeoutMs) {
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < n && !deadline.hasExpired()) {
        // While no data is waiting, the loop keeps velmar's output drained. Reading at most n -
        // got.size() bytes means the loop never takes more than n.
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(20))
            pump(1);
        got += s.read(n - got.size());
    }
    return got;
}

std::string E2eTest::framesText(int count) {
    const auto frames = sim.frames();
    std::string text = "frames the simulator recorded (last " + std::to_string(count) + "):\n";
    // For 100 recorded frames and count = 40, the list starts at index 60; when there are fewer
    // frames than count, it starts at 0.
    for (std::size_t i = frames.size() > std::size_t(count) ? frames.size() - count : 0;
         i < frames.size(); ++i)
        text += frames[i].line().toStdString() + (frames[i].complete ? "\n" : " (cut)\n");
    return text;
}

std::vector<sim::RecordedFrame> E2eTest::framesEqual(const QByteArray& frame) {
    std::vector<sim::RecordedFrame> found;
    for (const auto& f : sim.frames())
        if (f.bytes == frame)
            found.push_back(f);
    return found;
}

void E2eTest::pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // When velmar has nothing to read, or is not running, the short sleep keeps the loop from
        // spinning.
        if (!velmar.waitForReadyRead(10))
            QThread::msleep(5);
        output();
        // This thread's queued Qt events are handled between reads.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void E2eTest::sendStatus(sim::Address a, bool doubled) {
    const auto msg = sim.statusMessage(a);
    ASSERT_TRUE(msg.has_value());
    // A doubled message is the same bytes written twice in a single write.
    sim.writeToPc(doubled ? *msg + *msg : *msg);
}

void E2eTest::sendKitchenStatus() {
    // The values are set in the simulator before sendStatus reads the message, so the message it
    // sends carries them.
    ASSERT_TRUE(sim.setAnalog({55, 1}, 1, 0x3FF));
    ASSERT_TRUE(sim.setAnalog({55, 1}, 2, 0x266));
    ASSERT_TRUE(sim.setStatusByte({55, 1}, 19, 0x05));
    ASSERT_TRUE(sim.setStatusByte({55, 1}, 22, 0x02));
    ASSERT_TRUE(sim.setStatusByte({55, 1}, 29, 0x02));
    sendStatus({55, 1});
}

}  // namespace velmar::test
