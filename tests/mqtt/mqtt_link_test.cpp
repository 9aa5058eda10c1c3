// The MQTT client against a real mosquitto broker on loopback, driven on the test's thread:
// entities of a device that leaves the tables are emptied, Home Assistant's return brings the
// discovery back, and a command is handed over with its topic while a retained one is not.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "base/clock.h"
#include "log/event_log.h"
#include "mqtt/mqtt_link.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

// Fixed install paths of the broker and its command-line clients; SetUp stops the test when the
// broker or subscriber is missing.
const QString kBroker = QStringLiteral("/usr/sbin/mosquitto");
const QString kSub = QStringLiteral("/usr/bin/mosquitto_sub");
const QString kPub = QStringLiteral("/usr/bin/mosquitto_pub");

// One device whose output 0 is named Lamp, published as output 1, with two events.
MqttDevice device(const QString& id, const QString& name) {
    MqttDevice d;
    d.id = id;
    d.name = name;
    d.names.outputs[0] = "Lamp";
    d.events = {"Lamp<-(1)", "Lamp<-(0)"};
    return d;
}

class MqttLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kBroker)) << "mosquitto not installed (package mosquitto)";
        ASSERT_TRUE(QFile::exists(kSub))
            << "mosquitto_sub not installed (package mosquitto-clients)";
        // Listening on port 0 lets the system pick a free port, which the broker gets once the
        // probe is closed.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        config.port = probe.serverPort();
        probe.close();
        // Tests with Refused in their name run against a broker that turns away anonymous clients;
        // the others allow them.
        const bool anonymous =
            !QString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                 .contains("Refused");
        // persistence false keeps retained messages from outliving the broker process.
        tmp.write("broker.conf", QStringLiteral("listener %1 127.0.0.1\nallow_anonymous %2\n"
                                                "persistence false\n")
                                     .arg(config.port)
                                     .arg(anonymous ? "true" : "false")
                                     .toLatin1());
        broker.start(kBroker, {"-c", tmp.path("broker.conf")});
        ASSERT_TRUE(broker.waitForStarted(5000));
        // A started process may not be listening yet, so connections are tried every 200 ms for up
        // to 5 s.
        ASSERT_TRUE(waitFor(
            [&] {
                QTcpSocket probeSocket;
                probeSocket.connectToHost(QHostAddress::LocalHost, quint16(config.port));
                return probeSocket.waitForConnected(200);
            },
            5000));
        log.setSink([this](const QString& line) { logged += line; });
        config.clientId = "link-test";
        // The callback records each command as topic|id|output|payload for the tests to compare.
        link = std::make_unique<MqttLink>(
            log, config, "1", shared,
            [this](const QString& topic, const MqttCommand& c, const QByteArray& payload) {
                commands << topic + "|" + c.id + "|" + c.output + "|" + payload;
            });
    }
    void TearDown() override {
        // link is null when an assertion in SetUp stopped before building it.
        if (link)
            link->shutdown(500);
        broker.kill();
        broker.waitForFinished(3000);
    }
    bool waitFor(const std::function<bool()>& done, int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            // The link runs on this thread, so its sockets and timers advance only while events
            // are processed here.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        // One last check after the deadline, so a condition met during the final sleep still
        // counts.
        return done();
    }
    QMap<QString, QByteArray> retained() {
        QProcess sub;
        // mosquitto_sub prints each retained message as topic, space and payload, and -W 1 ends it
        // after one second.
        sub.start(kSub, {"-h", "127.0.0.1", "-p", QString::number(config.port), "-t", "#",
                         "--retained-only", "-v", "-W", "1"});
        waitFor([&] { return sub.state() == QProcess::NotRunning; }, 5000);
        QMap<QString, QByteArray> out;
        for (const QByteArray& line : sub.readAllStandardOutput().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            // Split at the first space, so a payload may hold spaces; lines without one are
            // skipped.
            if (space > 0)
                out.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1));
        }
        return out;
    }
    void publish(const QString& topic, const QByteArray& payload, bool retain) {
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(config.port), "-t", topic};
        // An empty payload is sent with -n, which together with -r clears the retained message on
        // the topic.
        args << (payload.isEmpty() ? QStringList{"-n"} : QStringList{"-m", payload});
        if (retain)
            args << "-r";
        QProcess pub;
        pub.start(kPub, args);
        ASSERT_TRUE(pub.waitForFinished(5000));
    }
    void post(const QString& id, bool on) {
        DeviceSnapshot s;
        s.out[0] = on;
        // The mailbox is shared with the link, so it is filled under its mutex.
        std::lock_guard lock(shared.mutex);
        shared.mailbox.insert(id, s);
    }

    test::TempRoot tmp;
    SystemClock clock;
    DataRoot root{tmp.root(), &clock};
    EventLog log{root, clock};
    QStringList logged;
    QStringList commands;
    MqttConfig config;
    MqttShared shared;
    QProcess broker;
    std::unique_ptr<MqttLink> link;
};

TEST_F(MqttLinkTest, LeavingDeviceIsEmptiedAndHomeAssistantsReturnRepublishes) {
    // A command the broker kept from earlier.
    publish("velmar/55-1/event/set", "Lamp<-(1)", true);
    link->setDevices({device("55-1", "Kitchen"), device("55-2", "Hall")});
    link->start();
    // Connection is judged by the shared state the link sets.
    ASSERT_TRUE(waitFor([&] { return shared.state == MqttShared::Connected; }, 10000))
        << logged.join('\n').toStdString();
    // Output 0 on for the Kitchen and off for the Hall; they appear as output/1 with ON and OFF.
    post("55-1", true);
    post("55-2", false);
    link->drain();
    const QString hallSwitch = "homeassistant/switch/velmar/55-2_output_1/config";
    QMap<QString, QByteArray> all;
    // Polls the retained topics until the Hall's output and its switch discovery have arrived.
    ASSERT_TRUE(waitFor(
        [&] {
            all = retained();
            return all.value("velmar/55-2/output/1") == "OFF" && all.contains(hallSwitch);
        },
        10000));
    EXPECT_EQ(all.value("velmar/55-1/output/1"), "ON");
    EXPECT_EQ(all.value("velmar/55-2/availability"), "online") << logged.join('\n').toStdString();

    // The tables are rebuilt without the Hall.
    link->setDevices({device("55-1", "Kitchen")});
    ASSERT_TRUE(waitFor(
        [&] {
            all = retained();
            // Every retained topic naming 55-2 must be gone, states and discovery alike.
            return all.keys().filter("55-2").isEmpty();
        },
        10000))
        << all.keys().join(',').toStdString();
    EXPECT_EQ(all.value("velmar/55-1/output/1"), "ON");

    // Home Assistant lost its entities and comes back: the discovery follows within seconds.
    const QString kitchenSwitch = "homeassistant/switch/velmar/55-1_output_1/config";
    // The empty retained message deletes the Kitchen switch discovery; the online status that
    // follows prompts the link to publish it again.
    publish(kitchenSwitch, {}, true);
    publish("homeassistant/status", "online", false);
    EXPECT_TRUE(waitFor([&] { return retained().contains(kitchenSwitch); }, 8000));

    // The kept command was only logged; a live one is handed over with its topic.
    EXPECT_TRUE(logged.join('\n').contains("MQTT retained command ignored: velmar/55-1/event/set"))
        << logged.join('\n').toStdString();
    publish("velmar/55-1/output/1/set", "TOGGLE", false);
    EXPECT_TRUE(waitFor([&] { return !commands.isEmpty(); }, 5000));
    // The topic counts outputs from 1 and the callback gets the output as the text 1; the retained
    // event command never reached it.
    EXPECT_EQ(commands, QStringList{"velmar/55-1/output/1/set|55-1|1|TOGGLE"});
}

TEST_F(MqttLinkTest, RefusedByTheBrokerIsToldAndTriedAgainQuietly) {
    link->start();
    // Anonymous clients are refused here, and the refusal is logged with the broker's reason.
    ASSERT_TRUE(
        waitFor([&] { return logged.join('\n').contains("MQTT refused by the broker: "); }, 10000))
        << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.join('\n').contains("not authorised")) << logged.join('\n').toStdString();
    // The next tries (after 1 s and 2 s) are not logged.
    QThread::msleep(10);
    // Waits 3.5 s with no condition, long enough for the retries after 1 s and 2 s.
    waitFor([] { return false; }, 3500);
    // count tallies occurrences in the whole text, so a single MQTT means the retries logged
    // nothing.
    EXPECT_EQ(logged.join('\n').count("MQTT"), 1) << logged.join('\n').toStdString();
    // The state stays Connecting after the refusals.
    EXPECT_EQ(shared.state, MqttShared::Connecting);
}

}  // namespace
}  // namespace velmar
