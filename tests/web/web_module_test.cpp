/*
 * Runs the web module over the program's real modules and queries it with loopback HTTP. The
 * fixture writes one device file and a web.cfg with a port found free, starts the modules and the
 * web module, and waits until the server listens. The test then feeds a status frame through the
 * devices module and reads the JSON state back. It posts an event the registry does not know, then
 * removes the device and waits for it to leave the page.
 */
#include "web/web_module.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <mutex>

#include "support/bus_helpers.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// The doubled status frame of 55-1 with outputs 1 and 3 on.
QByteArray kitchenFrame() {
    QByteArray m(52, '\0');
    m[0] = 55;
    m[1] = 1;
    m[2] = 's';
    m[19] = 0x05;
    return m + m;
}

// The program's modules with the web module over them, on a free loopback port.
class WebModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t.write("devices aliases/55-1.dev", test::deviceFile("Kitchen", 55, 1));
        t.mkdir("logs");
        // A listener on port 0 gets a free port from the system, and closing it leaves that number
        // for web.cfg.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        t.write("web.cfg", "port=" + QByteArray::number(port) + "\r\n");
        // The sink appends under logMutex, the same lock log() takes to read.
        m.rt.log.setSink([this](const QString& line) {
            std::lock_guard lock(logMutex);
            logged += line;
        });
        m.load();
        m.scan();
        // This WebModule is built beside m and is not in its module list, so its tablesBuilt and
        // started are called by hand after m's scan.
        web.tablesBuilt();
        web.started();
        QDeadlineTimer deadline(10000);
        // web.port() stays 0 until the server listens; the assert then checks that it took the
        // configured port.
        while (web.port() == 0 && !deadline.hasExpired())
            QThread::msleep(10);
        ASSERT_EQ(web.port(), port);
    }
    void TearDown() override { EXPECT_EQ(web.stop(), QString()); }

    // One request; the main thread's events keep running while the answer comes.
    QByteArray exchange(const QByteArray& request) {
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, port);
        QByteArray answer;
        QDeadlineTimer deadline(10000);
        bool sent = false;
        // The request is written only once the socket reports connected, and the loop ends only
        // when the server closes the connection after answering.
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!sent && c.state() == QAbstractSocket::ConnectedState) {
                c.write(request);
                sent = true;
            }
            answer += c.readAll();
            if (sent && c.state() == QAbstractSocket::UnconnectedState)
                break;
            QThread::msleep(2);
        }
        return answer + c.readAll();
    }
    QJsonObject kitchen() {
        const QByteArray a = exchange("GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n");
        // The JSON body starts four bytes past the first blank line. With no devices, at(0) gives
        // an empty object, which the last part of the test waits for.
        const QJsonObject o = QJsonDocument::fromJson(a.mid(a.indexOf("\r\n\r\n") + 4)).object();
        return o.value("devices").toArray().at(0).toObject();
    }
    QString log() {
        std::lock_guard lock(logMutex);
        return logged;
    }

    test::TempRoot t;
    SystemClock clock;
    test::NullSerial serial;
    test::TestModules m{t.root(), clock, &serial};
    WebModule web{m.rt, m.bus, m.devices, m.events, m.config, m.heating};
    quint16 port = 0;
    std::mutex logMutex;
    QString logged;
};

TEST_F(WebModuleTest, FramesReachTheApiAndEventsTheRequestRoad) {
    QJsonObject k = kitchen();
    EXPECT_EQ(k.value("id").toString(), "55-1");
    EXPECT_EQ(k.value("name").toString(), "Kitchen");
    EXPECT_FALSE(k.value("online").toBool());
    EXPECT_TRUE(k.value("state").toObject().isEmpty());

    m.devices.status.set_ql(kitchenFrame());
    k = kitchen();
    EXPECT_TRUE(k.value("online").toBool());
    EXPECT_EQ(k.value("state").toObject().value("output/1").toString(), "ON");
    EXPECT_EQ(k.value("state").toObject().value("output/2").toString(), "OFF");
    EXPECT_EQ(k.value("state").toObject().value("output/3").toString(), "ON");
    EXPECT_LE(web.mailboxPeak(), 1u);

    // The token was made at the start; the Kitchen has no events, so the request is refused by
    // the registry and nothing is written.
    const QByteArray token = t.read("web.token");
    ASSERT_EQ(token.size(), 64);
    const QByteArray body = "{\"device\":\"Kitchen\",\"event\":\"Pump<-(1)\"}";
    const QByteArray answer =
        exchange("POST /api/event HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 404 ")) << answer.constData();
    EXPECT_TRUE(log().contains("Web command refused: Kitchen; Pump<-(1) -> unknown event"))
        << log().toStdString();
    EXPECT_TRUE(QDir(t.path("emails")).entryList({"*.run"}, QDir::Files).isEmpty());

    // A device that left the tables (its file gone, the tables read again) leaves the page.
    ASSERT_TRUE(QFile::remove(t.path("devices aliases/55-1.dev")));
    m.devices.registry.loadnames_ql();
    m.scan();
    web.tablesBuilt();
    QDeadlineTimer deadline(10000);
    // The loop body is empty because each kitchen() call runs the event loop inside exchange,
    // which lets the rebuilt tables reach the server.
    while (!kitchen().isEmpty() && !deadline.hasExpired()) {
    }
    EXPECT_TRUE(kitchen().isEmpty());
}

}  // namespace
}  // namespace velmar
