// velmar against a real mosquitto broker on loopback: the Kitchen's state as retained topics,
// Home Assistant discovery, commands into the event road, the bridge's state on a clean stop and
// on a kill, the entities of a device that left, and a refused setting.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTcpServer>

#include "e2e_fixture.h"
#include "support/kitchen.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

const QString kBroker = QStringLiteral("/usr/sbin/mosquitto");
const QString kSub = QStringLiteral("/usr/bin/mosquitto_sub");
const QString kPub = QStringLiteral("/usr/bin/mosquitto_pub");

class MqttE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(QFile::exists(kBroker)) << "mosquitto not installed (package mosquitto)";
        ASSERT_TRUE(QFile::exists(kSub) && QFile::exists(kPub))
            << "mosquitto_sub not installed (package mosquitto-clients)";
        // Listening on port 0 lets the system pick a free loopback port; the probe is closed at
        // once so the broker can bind that port.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port_ = probe.serverPort();
        probe.close();
        // persistence false means a restarted broker starts with no retained messages, which
        // BrokerRestartRestoresEverything relies on.
        tmp.write("broker.conf", QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                                "persistence false\n")
                                     .arg(port_)
                                     .toLatin1());
        // Merged channels put the broker's error text into readAll, which is shown if the
        // readiness wait fails.
        broker_.setProcessChannelMode(QProcess::MergedChannels);
        broker_.start(kBroker, {"-c", tmp.path("broker.conf")});
        ASSERT_TRUE(broker_.waitForStarted(5000));
        // The broker counts as ready once a subscription (to a topic that holds nothing) connects
        // without error; lastSubOk_ is set by retained().
        ASSERT_TRUE(waitFor(
            [&] {
                retained("none/#");
                return lastSubOk_;
            },
            5000))
            << broker_.readAll().constData();
    }
    void TearDown() override {
        if (velmar.state() != QProcess::NotRunning)
            velmar.kill();
        velmar.waitForFinished(5000);
        broker_.kill();
        broker_.waitForFinished(5000);
        E2eTest::TearDown();
    }
    void writeMqttConfig(const QByteArray& extra = {}) {
        tmp.write("mqtt.cfg",
                  "host=127.0.0.1\r\nport=" + QByteArray::number(port_) + "\r\n" + extra);
    }
    // The retained messages under `pattern`, by topic.
    QMap<QString, QByteArray> retained(const QString& pattern) {
        // With -W 1 the subscriber exits after one second, so each call costs about a second; -v
        // prints "topic payload" lines and --retained-only skips live messages.
        QProcess sub;
        sub.start(kSub, {"-h", "127.0.0.1", "-p", QString::number(port_), "-t", pattern,
                         "--retained-only", "-v", "-W", "1"});
        lastSubOk_ = sub.waitForStarted(5000);
        QDeadlineTimer deadline(5000);
        // The event loop is pumped in 20 ms steps while the subscriber runs, for at most 5 s.
        while (sub.state() != QProcess::NotRunning && !deadline.hasExpired())
            pump(20);
        sub.waitForFinished(1000);
        // A failed start or "Error" on stderr (such as a refused connection before the broker
        // listens) marks the subscription as failed.
        lastSubOk_ = lastSubOk_ && !sub.readAllStandardError().contains("Error");
        QMap<QString, QByteArray> out;
        for (const QByteArray& line : sub.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            // The split is at the first space, e.g. "velmar/55-1/program 2" gives key
            // "velmar/55-1/program" and value "2"; a line with no space maps to an empty payload.
            const qsizetype space = line.indexOf(' ');
            out.insert(QString::fromUtf8(line.left(space)),
                       space < 0 ? QByteArray() : line.mid(space + 1));
        }
        return out;
    }
    // The pattern passed is the topic itself, so this works only for a literal topic without
    // wildcards.
    bool waitForRetained(const QString& topic, const QByteArray& payload, int ms = 10000) {
        return waitFor([&] { return retained(topic).value(topic) == payload; }, ms);
    }
    void publish(const QString& topic, const QByteArray& payload, bool retain = false) {
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(port_), "-t", topic};
        // An empty payload is sent as a null message (-n); together with -r it clears a retained
        // message on the broker.
        if (payload.isEmpty())
            args << "-n";
        else
            args << "-m" << QString::fromUtf8(payload);
        if (retain)
            args << "-r";
        QProcess pub;
        pub.start(kPub, args);
        ASSERT_TRUE(pub.waitForFinished(5000));
        ASSERT_EQ(pub.exitCode(), 0);
    }
    QJsonObject json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }
    // Commands arrive as request files in emails; an empty list means velmar has taken them all.
    QStringList runFiles() { return QDir(tmp.path("emails")).entryList({"*.run"}, QDir::Files); }

    quint16 port_ = 0;
    QProcess broker_;
    bool lastSubOk_ = false;
};

TEST_F(MqttE2e, StateDiscoveryCommandsAndTheBridgeState) {
    ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
    ASSERT_TRUE(sim.addController({55, 2}, ControllerType::Quartel));
    tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
    addDevice(55, 2, "Hall");
    writeMqttConfig();
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForLog(QStringLiteral("MQTT connected: 127.0.0.1:%1").arg(port_)))
        << output().toStdString();
    // Only the Kitchen reports a status, so every state topic checked below comes from this one
    // message.
    sendKitchenStatus();

    // The state: every item of the Kitchen and its availability; the bridge; discovery.
    QMap<QString, QByteArray> all;
    // program "2" is the marker that the Kitchen's state has been published; retained() is rerun
    // until it appears.
    ASSERT_TRUE(waitFor(
        [&] {
            all = retained("#");
            return all.value("velmar/55-1/program") == "2";
        },
        10000))
        << output().toStdString();
    int kitchen = 0;
    // Adding the bool counts each topic under the Kitchen's prefix.
    for (const QString& topic : all.keys())
        kitchen += topic.startsWith("velmar/55-1/");
    EXPECT_EQ(kitchen, 59);
    const std::pair<const char*, const char*> expected[] = {
        {"output/1", "ON"},        {"output/2", "OFF"},     {"output/3", "ON"},
        {"input/2", "ON"},         {"channel/1", "100.00"}, {"channel/2", "60.02"},
        {"temperature/2", "26.9"}, {"program", "2"},        {"availability", "online"},
    };
    for (const auto& [item, payload] : expected)
        EXPECT_EQ(all.value(QStringLiteral("velmar/55-1/") + item), payload) << item;
    EXPECT_EQ(all.value("velmar/bridge/state"), "online");
    // The Hall reported no status, so it is published as offline.
    EXPECT_EQ(all.value("velmar/55-2/availability"), "offline");

    // Discovery topics take the form
    // homeassistant/<component>/velmar/<address>_<item>_<number>/config.
    const QString switchTopic = "homeassistant/switch/velmar/55-1_output_3/config";
    const QJsonObject sw = json(all.value(switchTopic));
    EXPECT_EQ(sw["unique_id"].toString(), "velmar_55-1_output_3");
    EXPECT_EQ(sw["name"].toString(), "Pump");
    EXPECT_EQ(sw["command_topic"].toString(), "velmar/55-1/output/3/set");
    EXPECT_EQ(sw["device"].toObject()["identifiers"].toArray(), QJsonArray{"velmar_55-1"});
    EXPECT_EQ(sw["device"].toObject()["name"].toString(), "Kitchen");
    EXPECT_EQ(sw["device"].toObject()["model"].toString(), "Quartel");
    const QJsonObject temp =
        json(all.value("homeassistant/sensor/velmar/55-1_temperature_2/config"));
    EXPECT_EQ(temp["device_class"].toString(), "temperature");
    EXPECT_EQ(temp["unit_of_measurement"].toString(), QString::fromUtf8("\u00B0C"));
    const QString inTopic = "homeassistant/binary_sensor/velmar/55-1_input_1/config";
    ASSERT_TRUE(all.contains(inTopic));
    // An input is published as a binary_sensor with no command topic, so it stays read-only.
    EXPECT_FALSE(json(all.value(inTopic)).contains("command_topic"));
    // The Hall's output gets discovery too, though the Hall is offline.
    EXPECT_TRUE(all.contains("homeassistant/binary_sensor/velmar/55-2_output_1/config"));

    // Commands take the road of an event request.
    publish("velmar/55-1/output/3/set", "ON");
    // 0x37 is 55, the Kitchen's address; the ON frame here and the one for "Pump<-(0)" below
    // differ only in the ninth byte, 01 against 00.
    EXPECT_TRUE(
        waitForFrame(bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x01, 0x03, 0x01, 0, 0}), 15000))
        << output().toStdString();
    // The topic's ON becomes the event request "Kitchen; Pump<-(1)", using the item's name from
    // the device lines.
    EXPECT_TRUE(waitForLog("MQTT command: Kitchen; Pump<-(1)"));
    EXPECT_TRUE(waitFor([&] { return runFiles().isEmpty(); }, 10000))
        << runFiles().join(',').toStdString();
    publish("velmar/55-1/event/set", "Pump<-(0)");
    EXPECT_TRUE(
        waitForFrame(bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x01, 0x03, 0x00, 0, 0}), 15000));
    publish("velmar/99-9/event/set", "Pump<-(0)");
    // Two refusals: an address no device has, and an event name the Kitchen lacks.
    EXPECT_TRUE(waitForLog("MQTT command refused: velmar/99-9/event/set -> unknown device"));
    publish("velmar/55-1/event/set", "Nothing");
    EXPECT_TRUE(waitForLog("MQTT command refused: velmar/55-1/event/set -> unknown event"));

    // A clean stop leaves the bridge "offline".
    EXPECT_EQ(stopVelmar(), 0);
    // After a clean stop, velmar itself has left "offline" retained on the bridge topic.
    EXPECT_EQ(retained("velmar/bridge/state").value("velmar/bridge/state"), "offline");

    // The Hall leaves; a retained command waits on the broker.
    ASSERT_TRUE(QFile::remove(tmp.path("devices aliases/55-2.dev")));
    publish("velmar/55-1/output/3/set", "ON", true);
    // The ON frames are counted before the restart, so any replay of the retained command would
    // show up as one more.
    const auto sent =
        framesEqual(bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x01, 0x03, 0x01, 0, 0})).size();
    startVelmar({"/cancel"});
    // A command that is already retained when velmar subscribes is logged and not acted on.
    ASSERT_TRUE(waitForLog("MQTT retained command ignored: velmar/55-1/output/3/set"))
        << output().toStdString();
    // The retained command is cleared so it does not linger on the broker.
    publish("velmar/55-1/output/3/set", {}, true);
    // After the clean-up the Hall has left nothing; the Kitchen's topics stay.
    ASSERT_TRUE(waitFor(
        [&] {
            all = retained("#");
            return all.value("velmar/bridge/state") == "online" &&
                   all.keys().filter("55-2").isEmpty();
        },
        15000))
        << all.keys().filter("55-2").join(',').toStdString();
    EXPECT_EQ(all.value("velmar/55-1/output/1"), "ON");
    EXPECT_TRUE(all.contains(switchTopic));
    EXPECT_EQ(
        framesEqual(bytes({0x08, 0x37, 0x01, 0x65, 0x45, 0x56, 0x01, 0x03, 0x01, 0, 0})).size(),
        sent);

    // A kill: the broker tells the will.
    velmar.kill();
    EXPECT_TRUE(waitForRetained("velmar/bridge/state", "offline", 5000));
}

TEST_F(MqttE2e, BrokerRestartRestoresEverything) {
    ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
    tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
    writeMqttConfig();
    startVelmar({"/cancel"});
    ASSERT_TRUE(waitForLog("MQTT connected: ")) << output().toStdString();
    sendKitchenStatus();
    ASSERT_TRUE(waitForRetained("velmar/55-1/program", "2"));

    // The broker goes (its retained messages with it) and a fresh one comes 5 s later.
    broker_.kill();
    broker_.waitForFinished(5000);
    pump(5000);
    broker_.start(kBroker, {"-c", tmp.path("broker.conf")});
    ASSERT_TRUE(broker_.waitForStarted(5000));
    ASSERT_TRUE(waitForLog("MQTT link restored after ", 40000)) << output().toStdString();
    QMap<QString, QByteArray> all;
    // Everything reappears on the fresh broker with no new status from the controller, so velmar
    // republishes what it already holds.
    EXPECT_TRUE(waitFor(
        [&] {
            all = retained("#");
            return all.value("velmar/55-1/program") == "2" &&
                   all.contains("homeassistant/switch/velmar/55-1_output_3/config");
        },
        10000));
    EXPECT_EQ(all.value("velmar/bridge/state"), "online");
    EXPECT_EQ(all.value("velmar/55-1/temperature/2"), "26.9");
    const QStringList lines = output().split('\n').filter("MQTT");
    EXPECT_EQ(lines.filter("MQTT link restored after").size(), 1);
    // Counting every output line that mentions MQTT keeps the outage from logging a line for each
    // reconnect attempt.
    EXPECT_LE(lines.size(), 1 + 3) << lines.join('\n').toStdString();  // "connected" + outage
    EXPECT_EQ(stopVelmar(), 0);
}

TEST_F(MqttE2e, BadPortTurnsMqttOff) {
    ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
    addDevice(55, 1, "Kitchen");
    // 99999 is above the highest TCP port, 65535, so the configuration is refused and MQTT is
    // turned off.
    tmp.write("mqtt.cfg", "host=127.0.0.1\r\nport=99999\r\n");
    startVelmar({"/cancel"});
    ASSERT_TRUE(
        waitForLog("Error reading configuration file: mqtt.cfg -> line 2: \"99999\", MQTT off"))
        << output().toStdString();
    pump(1500);
    // 1.5 s with no connect attempt logged and nothing retained under velmar/ show that no
    // connection was made.
    EXPECT_FALSE(output().contains("MQTT connect")) << output().toStdString();
    EXPECT_TRUE(retained("velmar/#").isEmpty());
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
