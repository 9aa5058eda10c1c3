/*
 * Runs a WebServer on its own thread over loopback and checks its answers, its time limit, its
 * connection limit and its listen retry. The fixture gives the server a token and a submission
 * callback that counts calls and accepts only the device Kitchen. A request's path through the
 * Host check, method, token, JSON and submission therefore shows in the status line and in the
 * count. Start and shutdown run on the server's thread through blocking queued calls. The listen
 * test holds the port with another listener until the server gets it.
 */
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "support/temp_root.h"

namespace velmar {
namespace {

// 64 characters, above the 32 a token needs for POST to be on.
const QByteArray kToken(64, 'f');

// A server on its own thread, on a free loopback port, with a stand-in for the main thread's
// event submission: "Kitchen" is known, every other device is not.
class WebServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rt.log.setSink([this](const QString& line) {
            std::lock_guard lock(logMutex);
            logged << line;
        });
        WebConfig config;
        config.enabled = true;
        // Port 0 lets the system pick a free port, which is read back through server->port().
        config.port = 0;
        WebToken token{kToken};
        server = std::make_unique<WebServer>(
            rt, mailbox,
            WebServer::Setup{config, token, 0, [] { return QStringLiteral("connected"); },
                             [this](const QString& device, const QString& event,
                                    std::function<void(WebServer::Submitted)> done) {
                                 ++submitted;
                                 lastEvent = (device + "; " + event).toStdString();
                                 // done is called at once, so the answer comes back without any
                                 // event loop on the main thread.
                                 done(device == "Kitchen" ? WebServer::Submitted::Accepted
                                                          : WebServer::Submitted::Unknown);
                             }});
        // Two seconds keeps SlowRequestIsCutOff well inside its ten-second deadline.
        server->setRequestTimeoutMs(2000);
        // The server moves to the thread before start, so its sockets and timers belong to that
        // thread. The blocking call returns only after start has run, so port() is set when it is
        // checked.
        server->moveToThread(&thread);
        thread.start();
        WebServer* s = server.get();
        QMetaObject::invokeMethod(
            s, [s] { s->start(); }, Qt::BlockingQueuedConnection);
        ASSERT_NE(server->port(), 0);
    }
    void TearDown() override {
        WebServer* s = server.get();
        // Shutdown runs on the server's thread before that thread stops, since the server's
        // objects live there.
        QMetaObject::invokeMethod(
            s, [s] { s->shutdown(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // Sends `request` on a new connection and reads until the server closes it.
    QByteArray exchange(const QByteArray& request) {
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, server->port());
        if (!c.waitForConnected(5000))
            return "no connection";
        c.write(request);
        QByteArray answer;
        QDeadlineTimer deadline(10000);
        while (c.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            c.waitForReadyRead(100);
            answer += c.readAll();
        }
        return answer + c.readAll();
    }

    test::TempRoot t;
    SystemClock clock;
    Runtime rt{t.root(), clock};
    std::mutex logMutex;
    QStringList logged;
    SnapshotMailbox mailbox;
    QThread thread;
    std::unique_ptr<WebServer> server;
    std::atomic<int> submitted{0};
    std::string lastEvent;
};

// The Authorization line is left out when auth is empty, and Content-Length always matches the
// body.
QByteArray post(const QByteArray& body, const QByteArray& auth) {
    return "POST /api/event HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (auth.isEmpty() ? QByteArray() : "Authorization: " + auth + "\r\n") +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST_F(WebServerTest, AnswersEachRequestWithItsStatus) {
    const QByteArray good = "{\"device\":\"Kitchen\",\"event\":\"Pump<-(0)\"}";
    // In "token in URL", mid(15) drops the 15 bytes of "POST /api/event", so the token appears
    // only in the query and the answer is 401. "unknown device" passes every check and reaches
    // submission once before its 404, while the 5000-byte body of "too large" is refused before
    // submission.
    const struct {
        const char* name;
        QByteArray request;
        const char* statusLine;
        int submits;
    } cases[] = {
        {"page", "GET / HTTP/1.1\r\nHost: localhost:1\r\n\r\n", "HTTP/1.1 200 OK", 0},
        {"script", "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK", 0},
        {"state", "GET /api/state HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", "HTTP/1.1 200 OK", 0},
        {"figures", "GET /api/figures HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 200 OK", 0},
        {"unknown path", "GET /x HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 404 ", 0},
        {"foreign host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 421 ", 0},
        {"no host", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 421 ", 0},
        {"GET event", "GET /api/event HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 405 ", 0},
        {"PUT event", "PUT /api/event HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 ", 0},
        {"POST page", "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 ", 0},
        {"no token", post(good, ""), "HTTP/1.1 401 ", 0},
        {"wrong token", post(good, "Bearer " + QByteArray(64, 'e')), "HTTP/1.1 401 ", 0},
        {"token in URL", "POST /api/event?token=" + kToken + post(good, "").mid(15),
         "HTTP/1.1 401 ", 0},
        {"bad JSON", post("{\"device\":", "Bearer " + kToken), "HTTP/1.1 400 ", 0},
        {"no event", post("{\"device\":\"Kitchen\"}", "Bearer " + kToken), "HTTP/1.1 400 ", 0},
        {"unknown device", post("{\"device\":\"Attic\",\"event\":\"x\"}", "Bearer " + kToken),
         "HTTP/1.1 404 ", 1},
        {"accepted", post(good, "Bearer " + kToken), "HTTP/1.1 202 Accepted", 1},
        {"too large", post(QByteArray(5000, ' '), "Bearer " + kToken), "HTTP/1.1 413 ", 0},
        {"malformed", "GET / HTTP/1.1\r\nHost localhost\r\n\r\n", "HTTP/1.1 400 ", 0},
    };
    for (const auto& c : cases) {
        // The count taken before and after each exchange gives how many submissions that request
        // alone made.
        const int before = submitted;
        const QByteArray answer = exchange(c.request);
        EXPECT_TRUE(answer.startsWith(c.statusLine)) << c.name << ": " << answer.left(200).data();
        // Every answer, refusals included, must carry the Content-Security-Policy header and no
        // CORS header.
        EXPECT_TRUE(answer.contains("\r\nContent-Security-Policy: default-src 'self'\r\n"))
            << c.name;
        EXPECT_FALSE(answer.toLower().contains("access-control-")) << c.name;
        EXPECT_EQ(submitted - before, c.submits) << c.name;
    }
    EXPECT_EQ(lastEvent, "Kitchen; Pump<-(0)");
    // Refusals are logged once a minute per peer: all of the above came from 127.0.0.1.
    int refusalLines = 0;
    std::lock_guard lock(logMutex);
    for (const QString& line : logged)
        refusalLines += line.contains("Web request refused: 127.0.0.1 -> ");
    // Many cases above are refused, yet only one refusal line may appear.
    EXPECT_EQ(refusalLines, 1);
}

TEST_F(WebServerTest, SlowRequestIsCutOff) {
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(c.waitForConnected(5000));
    c.write("GET / HTTP/1.1\r\nHost: localhost\r\n");  // the blank line never comes
    ASSERT_TRUE(c.waitForBytesWritten(5000));
    // The server, not this loop, must end the connection: the 2 s request timeout closes it well
    // before the 10 s deadline.
    QDeadlineTimer deadline(10000);
    while (c.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        c.waitForReadyRead(100);
    EXPECT_EQ(c.state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(deadline.hasExpired());
    std::lock_guard lock(logMutex);
    // The cut-off is logged as a 408 refusal for the peer.
    EXPECT_TRUE(
        logged.join(QString()).contains("Web request refused: 127.0.0.1 -> 408 Request Timeout"))
        << logged.join(QString()).toStdString();
}

TEST_F(WebServerTest, SeventeenthConnectionIsTurnedAway) {
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // Each held connection sends only part of a request line, so it stays open as an unfinished
    // request and keeps its slot.
    for (int i = 0; i < WebServer::kMaxConnections; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(held.back()->waitForConnected(5000));
        held.back()->write("GET / HTTP/1.1\r\n");  // and then nothing more
        held.back()->flush();
    }
    // The server has taken the sixteen when the next one is answered at all; until then a
    // later connection may still find a slot, so ask until the refusal comes.
    QByteArray answer;
    QDeadlineTimer deadline(10000);
    while (!answer.startsWith("HTTP/1.1 503") && !deadline.hasExpired())
        answer = exchange("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // A connection that is turned away gets a full 503 answer, not a silent close.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 503 Service Unavailable")) << answer.data();
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

TEST(WebServerListen, PortTakenIsRetriedUntilFree) {
    test::TempRoot t;
    SystemClock clock;
    Runtime rt(t.root(), clock);
    std::mutex m;
    QStringList logged;
    rt.log.setSink([&](const QString& line) {
        std::lock_guard lock(m);
        logged << line;
    });
    const auto text = [&] {
        std::lock_guard lock(m);
        return logged.join(QString());
    };
    // A listener holds the port the server is configured for, so the server's first listen fails.
    auto taken = std::make_unique<QTcpServer>();
    ASSERT_TRUE(taken->listen(QHostAddress::LocalHost, 0));
    WebConfig config;
    config.enabled = true;
    config.port = taken->serverPort();
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(config.port);
    SnapshotMailbox mailbox;
    // No token and no callbacks are given, since only listening is exercised here.
    WebServer server(rt, mailbox, WebServer::Setup{config, WebToken{}, 0, {}, {}});
    QThread thread;
    server.moveToThread(&thread);
    thread.start();
    // start returns after its failed try, so the log line is already there and port() is still 0
    // when the call comes back.
    QMetaObject::invokeMethod(
        &server, [&] { server.start(); }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(text().contains("Web server not listening: " + endpoint + " -> "))
        << text().toStdString();
    EXPECT_EQ(server.port(), 0);
    // Freeing the port lets a later retry on the server's thread succeed, while the main thread
    // only polls port().
    taken.reset();
    // The first try again comes after 1 s.
    QDeadlineTimer deadline(15000);
    while (server.port() == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(server.port(), config.port);
    EXPECT_TRUE(text().contains("Web server listening on " + endpoint)) << text().toStdString();
    // Shutdown must run on the server's thread before the QThread stops, as in the fixture's
    // TearDown.
    QMetaObject::invokeMethod(
        &server, [&] { server.shutdown(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

}  // namespace
}  // namespace velmar
