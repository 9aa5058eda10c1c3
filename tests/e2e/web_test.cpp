// velmar's status page and JSON API on loopback: the Kitchen's state as JSON and as a page read by
// a headless browser, the figures, and an event submitted with and without the token.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "e2e_fixture.h"
#include "support/kitchen.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

// SetUp fails the test at once when this browser binary is missing.
const QString kChromium = QStringLiteral("/usr/bin/chromium");
// The same 64-character token is written to web.token and sent as the Bearer value.
const QByteArray kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A reply with status 0 and an empty body means there was no connection or no parsable answer.
struct Reply {
    int status = 0;
    QByteArray body;
};

class WebE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(QFile::exists(kChromium)) << "chromium not installed (package chromium)";
        // Listening on port 0 gives a free loopback port; it is closed again so that velmar can
        // bind it through web.cfg.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port_ = probe.serverPort();
        probe.close();
    }
    // One request on its own connection; the answer once the server has closed it.
    Reply http(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
               const QByteArray& headers = {}) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port_);
        QByteArray answer;
        if (!waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000))
            return {};
        // The HTTP/1.1 request is written by hand, always with a Content-Length, which is 0 for a
        // GET without a body.
        s.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body);
        // Reads until the server closes the connection, for up to 10 s; whatever arrived after the
        // last check is read just below.
        waitFor(
            [&] {
                answer += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState;
            },
            10000);
        answer += s.readAll();
        Reply r;
        // "HTTP/1.1 " is 9 characters, so bytes 9 to 11 hold the code, e.g. "200"; an empty answer
        // gives 0.
        r.status = answer.mid(9, 3).toInt();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        // The body is everything after the first blank line; with no blank line it stays empty.
        r.body = end < 0 ? QByteArray() : answer.mid(end + 4);
        return r;
    }
    Reply postEvent(const QByteArray& json, bool withToken) {
        return http("POST", "/api/event", json,
                    withToken ? "Authorization: Bearer " + kToken + "\r\n" : QByteArray());
    }
    // The page as a headless browser has built it, scripts run; loopback only.
    QByteArray dumpDom() {
        QProcess chromium;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and the profile both live under the temporary root, so the browser writes nothing
        // outside it.
        env.insert("HOME", tmp.path("browser-home"));
        chromium.setProcessEnvironment(env);
        chromium.start(kChromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--disable-extensions",
                                   "--disable-default-apps", "--no-default-browser-check",
                                   "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                                   "--user-data-dir=" + tmp.path("browser-profile"), "--dump-dom",
                                   QStringLiteral("http://127.0.0.1:%1/").arg(port_)});
        if (!chromium.waitForStarted(5000))
            return {};
        waitFor([&] { return chromium.state() == QProcess::NotRunning; }, 25000);
        // A browser still running after 25 s is killed, and whatever it printed is returned.
        if (chromium.state() != QProcess::NotRunning) {
            chromium.kill();
            chromium.waitForFinished(5000);
        }
        return chromium.readAllStandardOutput();
    }
    QStringList runFiles() { return QDir(tmp.path("emails")).entryList({"*.run"}, QDir::Files); }

    quint16 port_ = 0;
};

TEST_F(WebE2e, StateFiguresPageAndEvents) {
    ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
    tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
    tmp.write("web.cfg", "port=" + QByteArray::number(port_) + "\r\n");
    tmp.write("web.token", kToken + "\n");
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForLog(QStringLiteral("Web server listening on 127.0.0.1:%1").arg(port_)))
        << output().toStdString();
    sendKitchenStatus();

    // The state as JSON, once the frame is in.
    QJsonObject kitchen;
    // Each try is a new request; the kitchen object is taken from the device with id "55-1" and
    // counts only once it reports online.
    ASSERT_TRUE(waitFor(
        [&] {
            const Reply r = http("GET", "/api/state");
            if (r.status != 200)
                return false;
            for (const QJsonValue& d :
                 QJsonDocument::fromJson(r.body).object().value("devices").toArray())
                if (d.toObject().value("id").toString() == "55-1")
                    kitchen = d.toObject();
            return kitchen.value("online").toBool();
        },
        10000))
        << output().toStdString();
    EXPECT_EQ(kitchen.value("name").toString(), "Kitchen");
    EXPECT_EQ(kitchen.value("type").toString(), "Quartel");
    EXPECT_EQ(kitchen.value("state").toObject().value("output/3").toString(), "ON");
    EXPECT_EQ(kitchen.value("state").toObject().value("temperature/2").toString(), "26.9");
    EXPECT_EQ(kitchen.value("names").toObject().value("output/3").toString(), "Pump");
    EXPECT_TRUE(QDateTime::fromString(kitchen.value("last_seen").toString(), "yyyy-MM-dd HH:mm:ss")
                    .isValid());

    const Reply figures = http("GET", "/api/figures");
    ASSERT_EQ(figures.status, 200);
    const QJsonObject f = QJsonDocument::fromJson(figures.body).object();
    // Nine figures, each a whole number.
    EXPECT_EQ(f.size(), 9);
    for (const QString& key : f.keys())
        EXPECT_TRUE(f.value(key).isDouble() && f.value(key).toDouble() == f.value(key).toInt())
            << key.toStdString();
    EXPECT_GE(f.value("frames_received").toInt(), 1);

    // The page, as a browser builds it.
    const QByteArray dom = dumpDom();
    EXPECT_TRUE(dom.contains("<tr id=\"dev-55-1-output-3\"><th>Pump</th><td>ON</td></tr>"))
        << dom.constData();
    // The temperature row's heading is left open; only its value 26.9 is checked.
    EXPECT_TRUE(QString::fromUtf8(dom).contains(
        QRegularExpression("<tr id=\"dev-55-1-temperature-2\"><th>[^<]*</th><td>26.9</td></tr>")));
    const auto m = QRegularExpression("<dd id=\"fig-frames_received\">(\\d+)</dd>")
                       .match(QString::fromUtf8(dom));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GE(m.captured(1).toInt(), 1);

    // An event without the token is refused and goes nowhere; with it, it takes the road of an
    // event request.
    const QByteArray pumpOff = "{\"device\":\"Kitchen\",\"event\":\"Pump<-(0)\"}";
    EXPECT_EQ(postEvent(pumpOff, false).status, 401);
    EXPECT_TRUE(runFiles().isEmpty());
    EXPECT_FALSE(output().contains("Web command:"));
    // An unknown device gives 404, cut-off JSON 400, and a GET on the event path 405.
    EXPECT_EQ(postEvent("{\"device\":\"Attic\",\"event\":\"Pump<-(0)\"}", true).status, 404);
    EXPECT_EQ(postEvent("{\"device\":", true).status, 400);
    EXPECT_EQ(http("GET", "/api/event").status, 405);
    // None of the refused posts sent the pump-off frame; a pump-on frame differs from it only in
    // the byte after 03.
    EXPECT_TRUE(
        framesEqual(bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x01, 0x03, 0x00, 0, 0})).empty());
    // 202: the event is accepted and travels as an event request, so its frame and its "Web
    // command" log line appear later.
    EXPECT_EQ(postEvent(pumpOff, true).status, 202);
    EXPECT_TRUE(
        waitForFrame(bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x01, 0x03, 0x00, 0, 0}), 15000))
        << framesText().c_str();
    EXPECT_TRUE(waitForLog("Web command: Kitchen; Pump<-(0)"));
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
