/*
 * Runs a PanelServer on loopback and drives it with real TCP clients. Each connection first reads
 * a 6-byte challenge, answers with the 13-byte response computed from the key and gets '>', and a
 * following 0x01 byte turns the session into a panel that receives published status records. The
 * fixture gives the server the same clock, event log and counters it inspects, and it collects
 * every log line so tests can wait on them. Tests cover the 40-panel limit, dropping closing or
 * non-reading panels, the connection cap, stop, listen retries, the missing-key case and the
 * listen address taken from tcp.txt.
 */
#include "panels/panel_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "base/data_root.h"
#include "base/run_counters.h"
#include "log/event_log.h"
#include "support/log_lines.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

using Socket = std::unique_ptr<QTcpSocket>;

const LoginKey kKey{0, 3, 141, 59, 26, 53, 58, 97, 93};
const QByteArray kChallenge("\x59\x0c\x0b\x0a\x09\x0c", 6);

// Wall time stands still (the challenge is known); time-outs run on the real monotonic clock.
class StillClock final : public Clock {
  public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 9), QTime(10, 11, 12, 345)); }
    std::int64_t monotonicMs() const override { return system_.monotonicMs(); }

  private:
    SystemClock system_;
};

// Gives the Qt event loop a turn every 5 ms until done() holds or ms pass. done() is asked once
// more at the end, so a condition met right at the deadline still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

// Exactly n bytes, or what came before the time-out or the end of the connection.
QByteArray readN(QTcpSocket& s, int n, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    QByteArray out;
    // An empty buffer waits up to 50 ms for data, and the loop stops early only when nothing came
    // and the socket is no longer connected. Bytes that arrived before a close are therefore still
    // read.
    while (out.size() < n && !deadline.hasExpired()) {
        if (!s.bytesAvailable() && !s.waitForReadyRead(50) &&
            s.state() != QAbstractSocket::ConnectedState)
            break;
        out += s.read(n - out.size());
    }
    return out;
}

// Everything until the server closes the connection.
QByteArray readToEnd(QTcpSocket& s, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    // Waits while the connection is open so that the close is seen; readAll then returns
    // everything received, so an empty result means the server closed without sending a byte.
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        s.waitForReadyRead(50);
    return s.readAll();
}

std::string texts(const QStringList& lines) {
    return test::unstampedLines(lines);
}

// A port that "tcp.txt" accepts (2..10000) and that nothing holds at the moment.
std::uint16_t freeTcpTxtPort() {
    for (int i = 0; i < 3000; ++i) {
        const auto candidate = static_cast<std::uint16_t>(7000 + (getpid() * 13 + i * 7) % 3000);
        QTcpServer one, two;
        if (one.listen(QHostAddress::LocalHost, candidate) &&
            two.listen(QHostAddress(QStringLiteral("127.0.0.2")), candidate))
            return candidate;
    }
    return 0;
}

void send(QTcpSocket& s, const QByteArray& bytes) {
    s.write(bytes);
    // Flushes before returning, so the server can read the bytes while the test goes on to wait
    // for its reaction.
    s.waitForBytesWritten(1000);
}

QByteArray answer(const QByteArray& challenge) {
    const auto r =
        CalculateChalangeResponse(reinterpret_cast<const std::uint8_t*>(challenge.data()), kKey);
    // The response is exactly the 13 bytes the server expects after its challenge.
    return QByteArray(reinterpret_cast<const char*>(r.data()), 13);
}

// A status record as the manager publishes it: L = 0x34, then the device.
QByteArray statusRecord(int device, char fill) {
    // The record is 53 bytes, and device 0x3701 puts 0x37 in byte 1 and 0x01 in byte 2. The first
    // test shows that publish sends only these 53 bytes even when more follow, which matches 1 +
    // 0x34 (52).
    QByteArray r(53, fill);
    r[0] = 0x34;
    r[1] = static_cast<char>(device >> 8);
    r[2] = static_cast<char>(device & 0xFF);
    return r;
}

// The server is declared last, so it is built after and destroyed before the log, clock and
// counters it holds references to.
class PanelServerTest : public ::testing::Test {
  protected:
    PanelServerTest() : root_(tmp_.root()), log_(root_, clock_) {
        tmp_.mkdir("logs");
        // Every log line is also kept in lines_, which logged() and texts() search.
        log_.setSink([this](const QString& text) { lines_ << text; });
    }

    void start(int maxConnections = 200) {
        PanelServerOptions o;
        o.listenAddress = QHostAddress::LocalHost;
        // Port 0 lets the system choose a free port, which server_.port() then reports.
        o.port = 0;
        o.maxConnections = maxConnections;
        QString error;
        ASSERT_TRUE(server_.start(o, &error)) << error.toStdString();
    }
    // Pass readChallenge = false for connections that are expected to receive nothing.
    Socket connectClient(bool readChallenge = true,
                         const QHostAddress& to = QHostAddress::LocalHost) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(to, server_.port());
        EXPECT_TRUE(s->waitForConnected(5000));
        if (readChallenge) {
            EXPECT_EQ(readN(*s, 6), kChallenge);
        }
        return s;
    }
    Socket login(const QHostAddress& to = QHostAddress::LocalHost) {
        auto s = connectClient(true, to);
        send(*s, answer(kChallenge));
        // '>' is the server's sign that the answer was accepted.
        EXPECT_EQ(readN(*s, 1), ">");
        return s;
    }
    Socket panel() {
        auto s = login();
        // The server turns the session into a panel, logs it and counts it only later, so callers
        // wait for the log line or the count.
        send(*s, QByteArray("\x01x", 2));
        return s;
    }
    int logged(const QString& part) {
        // Gives pending events a turn before counting the lines that contain part.
        QCoreApplication::processEvents();
        return static_cast<int>(lines_.filter(part).size());
    }

    test::TempRoot tmp_;
    StillClock clock_;
    DataRoot root_;
    EventLog log_;
    QStringList lines_;
    RunCounters counters_;
    PanelServer server_{log_, clock_, kKey, &counters_};
};

TEST_F(PanelServerTest, FortyPanelsStreamTheFortyFirstGetsNothing) {
    start();
    std::vector<Socket> panels;
    // Each panel is awaited in turn, so the count of log lines must equal i + 1.
    for (int i = 0; i < 41; ++i) {
        panels.push_back(panel());
        ASSERT_TRUE(waitUntil([&] { return logged("Connecting Visualisation Panel: ") == i + 1; }));
    }
    // All 41 connections stay open, but only 40 become panels.
    EXPECT_EQ(server_.panelCount(), 40);
    EXPECT_EQ(server_.connectionCount(), 41);
    const QByteArray record = statusRecord(0x3701, 'k');
    ASSERT_TRUE(record.startsWith(QByteArray("\x34\x37\x01")));
    // The text after the record must not reach any panel; the final check on bytesAvailable proves
    // it.
    server_.publish(record + "not part of the record");
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(readN(*panels[i], 53).toHex(), record.toHex()) << i;
    EXPECT_FALSE(panels[40]->waitForReadyRead(300));

    // A panel that sends 0 is dropped; the others go on.
    send(*panels[1], QByteArray(1, '\0'));
    // Sending 0 makes the server close the panel. Nothing is left to read, since the earlier
    // record was already consumed.
    EXPECT_EQ(readToEnd(*panels[1]), QByteArray());
    EXPECT_TRUE(waitUntil([&] { return server_.panelCount() == 39; }));
    const QByteArray next = statusRecord(0x3702, 'z');
    server_.publish(next);
    for (std::size_t i = 0; i < 40; ++i) {
        if (i != 1) {
            EXPECT_EQ(readN(*panels[i], 53), next) << i;
        }
    }
    // The place freed by the dropped panel does not promote the 41st connection; it still receives
    // nothing.
    EXPECT_FALSE(panels[40]->waitForReadyRead(300));
    for (auto& p : panels)
        EXPECT_EQ(p->bytesAvailable(), 0);
}

TEST_F(PanelServerTest, PanelThatDoesNotReadIsDropped) {
    start();
    // A small receive window, so that the server's buffers fill soon.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int window = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    QTcpSocket stuck;
    ASSERT_TRUE(stuck.setSocketDescriptor(fd));
    // The challenge is read rather than assumed, and then answered.
    send(stuck, answer(readN(stuck, 6)));
    EXPECT_EQ(readN(stuck, 1), ">");
    send(stuck, QByteArray("\x01x", 2));
    ASSERT_TRUE(waitUntil([&] { return server_.panelCount() == 1; }));
    // Distinct devices, so that every record goes out at once; 16 MiB at most.
    QByteArray record(256, 'x');
    record[0] = static_cast<char>(255);
    // The loop stops as soon as the server drops the panel. Every 1000 records it gives the event
    // loop up to 20 ms so the server can act on its full buffers.
    for (int device = 0; device < 65536 && server_.panelCount() == 1; ++device) {
        record[1] = static_cast<char>(device >> 8);
        record[2] = static_cast<char>(device & 0xFF);
        server_.publish(record);
        if (device % 1000 == 999)
            waitUntil([&] { return server_.panelCount() == 0; }, 20);
    }
    // The drop closes the connection and is logged exactly once with the peer address.
    EXPECT_TRUE(waitUntil([&] { return server_.connectionCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return logged("Dropping Visualisation Panel 127.0.0.1 (") == 1; }));
}

TEST_F(PanelServerTest, ConnectionsBeyondTheCapAreClosedAtOnceAndStarveNoPanel) {
    // With a cap of 10, the ten panels below use every place.
    start(10);
    auto streaming = panel();
    std::vector<Socket> others;  // panels have no time-out: they keep their room
    for (int i = 0; i < 9; ++i)
        others.push_back(panel());
    ASSERT_TRUE(waitUntil([&] { return server_.panelCount() == 10; }));
    // A flood beyond the cap, half of it sending garbage: closed by the server without a byte.
    // A session would have sent its challenge first, so no challenge means no session (and no
    // login time-out) was ever made for them.
    std::vector<Socket> flood;
    // Thirty more connections read nothing, and every other one sends 40 bytes.
    for (int i = 0; i < 30; ++i) {
        flood.push_back(connectClient(false));
        if (i % 2 == 0)
            send(*flood.back(), QByteArray(40, static_cast<char>(i)));
    }
    for (auto& s : flood) {
        // Each one must be closed without a single byte within 10 s, and the count stays at the
        // ten panels.
        EXPECT_EQ(readToEnd(*s, 10000), QByteArray());
        EXPECT_NE(s->state(), QAbstractSocket::ConnectedState);
    }
    EXPECT_EQ(server_.connectionCount(), 10);
    const QByteArray record = statusRecord(0x3703, 'f');
    server_.publish(record);
    // The streaming panel still gets its record within 3 s, so the flood did not hold up
    // publishing.
    EXPECT_EQ(readN(*streaming, 53, 3000), record);
    // Closing the nine other panels leaves one connection, and a new client again receives a
    // challenge.
    others.clear();
    ASSERT_TRUE(waitUntil([&] { return server_.connectionCount() == 1; }));
    connectClient();  // room again: it gets its challenge
}

TEST_F(PanelServerTest, StopClosesEverything) {
    start();
    // Two panels, a logged-in session that has sent some bytes, and a connection that never
    // answered its challenge.
    auto p1 = panel();
    auto p2 = panel();
    auto submitting = login();
    send(*submitting, QByteArray("\x14\x01\x02", 3));
    auto unanswered = connectClient();
    ASSERT_TRUE(waitUntil([&] { return server_.panelCount() == 2; }));
    const std::uint16_t port = server_.port();
    // stop() returns an empty string here, closes all four sessions and ends listening, so a later
    // connect to the same port fails.
    EXPECT_EQ(server_.stop(), QString());
    for (QTcpSocket* s : {p1.get(), p2.get(), submitting.get(), unanswered.get()})
        EXPECT_EQ(readToEnd(*s), QByteArray());
    EXPECT_EQ(server_.panelCount(), 0);
    EXPECT_EQ(server_.connectionCount(), 0);
    server_.publish(statusRecord(0x3701, 'a'));  // harmless now
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(1000));
}

TEST_F(PanelServerTest, ListenIsRetriedUntilThePortIsFree) {
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, 0));
    const std::uint16_t port = holder->serverPort();
    PanelServerOptions o;
    o.listenAddress = QHostAddress::LocalHost;
    o.port = port;
    QString error;
    EXPECT_FALSE(server_.start(o, &error));
    EXPECT_FALSE(server_.isListening());
    const QString where = QStringLiteral("127.0.0.1:") + QString::number(port);
    EXPECT_TRUE(error.endsWith(" (" + where + ")")) << error.toStdString();
    EXPECT_EQ(texts(lines_), ("Error Initializing server socket: " + error).toStdString());
    // The retry after 1 s fails as well, quietly.
    ASSERT_TRUE(waitUntil([&] { return server_.listenFailures() >= 2; }, 10000));
    EXPECT_EQ(logged("Error Initializing server socket: "), 1);
    EXPECT_EQ(logged("Panel server"), 0);
    // Releasing the port lets a later retry bind the same port. listenFailures going back to 0
    // shows that a success resets the count, and the success is logged once with the address.
    holder.reset();
    // Both are set on the network thread, one after the other.
    ASSERT_TRUE(
        waitUntil([&] { return server_.isListening() && server_.listenFailures() == 0; }, 15000));
    EXPECT_EQ(server_.port(), port);
    auto p = panel();
    ASSERT_TRUE(waitUntil([&] { return logged("Connecting Visualisation Panel: ") == 1; }));
    EXPECT_EQ(texts(lines_.filter("Panel server listening on ")),
              ("Panel server listening on " + where).toStdString());
    EXPECT_EQ(logged("Error Initializing server socket: "), 1);
}

TEST_F(PanelServerTest, StopEndsTheRetries) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    PanelServerOptions o;
    o.listenAddress = QHostAddress::LocalHost;
    o.port = holder.serverPort();
    // start fails on the held port, and stop() must cancel the pending retry; the check at the end
    // shows that nothing listens even after the port is freed.
    EXPECT_FALSE(server_.start(o));
    EXPECT_EQ(server_.stop(), QString());
    holder.close();
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, o.port);
    EXPECT_FALSE(late.waitForConnected(2500));  // the retry after 1 s never came
}

TEST_F(PanelServerTest, PanelStreamsAreCounted) {
    start();
    auto a = panel();
    auto b = panel();
    // panelsConnected counts only sessions that became panels, so a logged-in session stays out of
    // it until it sends 0x01.
    auto submitting = login();  // not a panel
    ASSERT_TRUE(waitUntil([&] { return logged("Connecting Visualisation Panel: ") == 2; }));
    EXPECT_EQ(counters_.panelsConnected.load(), 2);
    // This 11-byte request is answered with '+', and the session stays open for more input.
    send(*submitting, QByteArray("\x0a\x37\x01\x01\x01\x00\x00\x00\x00\x00\x00", 11));
    EXPECT_EQ(readN(*submitting, 1), "+");
    send(*submitting, QByteArray(1, '\x01'));  // then a panel stream
    ASSERT_TRUE(waitUntil([&] { return logged("Connecting Visualisation Panel: ") == 3; }));
    EXPECT_EQ(counters_.panelsConnected.load(), 3);
    // The count drops when a panel sends 0, when a client aborts, and for all the rest when the
    // server stops.
    send(*a, QByteArray(1, '\0'));
    ASSERT_TRUE(waitUntil([&] { return counters_.panelsConnected.load() == 2; }));
    b->abort();
    ASSERT_TRUE(waitUntil([&] { return counters_.panelsConnected.load() == 1; }));
    EXPECT_EQ(server_.stop(), QString());
    EXPECT_EQ(counters_.panelsConnected.load(), 0);
}

TEST_F(PanelServerTest, WithoutAKeyNoPanelLogsIn) {
    // Built with std::nullopt as the key: the server still listens and sends challenges, but it
    // logs once that logins are disabled, naming "linkelnet.cfg", and closes every session that
    // answers.
    PanelServer keyless(log_, clock_, std::nullopt, &counters_);
    PanelServerOptions o;
    o.listenAddress = QHostAddress::LocalHost;
    o.port = 0;
    ASSERT_TRUE(keyless.start(o));
    const QString disabled = QStringLiteral("Panel logins disabled: ");
    EXPECT_EQ(logged(disabled), 1);
    EXPECT_TRUE(lines_.filter(disabled).value(0).contains("\"linkelnet.cfg\""));
    // The real key's answer, and the one of the all-zero key a file that was not read leaves.
    for (const LoginKey& key : {kKey, LoginKey{}}) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, keyless.port());
        ASSERT_TRUE(s.waitForConnected(5000));
        const QByteArray challenge = readN(s, 6);
        ASSERT_EQ(challenge, kChallenge);
        const auto r =
            CalculateChalangeResponse(reinterpret_cast<const std::uint8_t*>(challenge.data()), key);
        send(s, QByteArray(reinterpret_cast<const char*>(r.data()), 13) + "\x01x");
        EXPECT_EQ(readToEnd(s), QByteArray());  // closed without a byte
    }
    // Each rejection is logged with the peer address, and no panel is connected or counted.
    ASSERT_TRUE(waitUntil([&] { return logged(") Rejected") == 2; }));
    EXPECT_EQ(logged("127.0.0.1 ("), 2);
    EXPECT_EQ(logged("Connecting Visualisation Panel: "), 0);
    EXPECT_EQ(logged(disabled), 1);  // at the start, not per client
    EXPECT_EQ(counters_.panelsConnected.load(), 0);
}

// The address that line 2 names is the one listened on: 127.0.0.1 and 127.0.0.2 are both this
// machine, but only the one listened on answers.
TEST_F(PanelServerTest, TcpTxtLineTwoIsTheAddressListenedOn) {
    const QHostAddress one = QHostAddress::LocalHost, two(QStringLiteral("127.0.0.2"));
    struct Case {
        const char* line2;
        QHostAddress answers, silent;
    };
    const Case cases[] = {{"garbage", one, two}, {"127.0.0.2", two, one}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2);
        const std::uint16_t port = freeTcpTxtPort();
        ASSERT_NE(port, 0);
        tmp_.write("tcp.txt", QByteArray::number(port) + "\r\n" + c.line2 + "\r\n");
        // A local server per case, destroyed at the end of the loop so that its port is released.
        PanelServer server(log_, clock_, kKey);
        ASSERT_TRUE(server.start(readTcpTxt(root_, log_)));
        EXPECT_EQ(server.port(), port);
        QTcpSocket good, bad;
        good.connectToHost(c.answers, port);
        EXPECT_TRUE(good.waitForConnected(5000));
        EXPECT_EQ(readN(good, 6), kChallenge);
        bad.connectToHost(c.silent, port);
        EXPECT_FALSE(bad.waitForConnected(5000));
        EXPECT_EQ(bad.error(), QAbstractSocket::ConnectionRefusedError);
    }
    // Only the "garbage" case logs; its address falls back to 127.0.0.1.
    EXPECT_EQ(texts(lines_),
              "Error reading configuration file: tcp.txt -> line 2: \"garbage\" is "
              "not an IP address, listening on 127.0.0.1 only");
}

}  // namespace
}  // namespace velmar
