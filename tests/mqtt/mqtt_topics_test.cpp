/*
 * Checks the MQTT topic helpers against one sample device: state messages for each controller
 * type, discovery configuration messages and their JSON fields, parsing of command topics with the
 * output-event suffixes, and which topics a clean-up may clear. Each test builds an MqttConfig,
 * either as constructed or with a changed prefix. It then compares the topic-to-payload map that
 * byTopic makes of the produced messages, so one check covers both the topic a value goes to and
 * its exact text.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "mqtt/mqtt_topics.h"

namespace velmar {
namespace {

// Device 55-1 named "Kitchen": outputs 1..24 have names, with output 3 (index 2) renamed "Pump",
// and input 1 and channels 1..2 are named. Every other element keeps no name, and the discovery
// count test depends on exactly this set.
MqttDevice kitchen() {
    MqttDevice d;
    d.id = "55-1";
    d.name = "Kitchen";
    for (int k = 0; k < 24; ++k)
        d.names.outputs[std::size_t(k)] = QStringLiteral("Output %1").arg(k + 1);
    d.names.outputs[2] = "Pump";
    d.names.inputs[0] = "Door";
    d.names.channels[0] = "Light Level";
    d.names.channels[1] = "Temperature";
    d.events = {"Pump<-(1)", "Pump<-(0)", "Output 1<-(1)"};
    d.blank.address = {55, 1};
    return d;
}

// Later messages on the same topic replace earlier ones in the QMap, so size() counts distinct
// topics rather than messages.
QMap<QString, QByteArray> byTopic(const std::vector<MqttMessage>& messages) {
    QMap<QString, QByteArray> out;
    for (const MqttMessage& m : messages)
        out.insert(m.topic, m.payload);
    return out;
}

TEST(MqttTopics, StateOfEachControllerType) {
    MqttConfig c;
    DeviceSnapshot room;
    room.out[0] = room.out[2] = true;
    room.in[1] = true;
    room.channel[0] = 100.0;
    room.channel[1] = 60.0234;
    room.temperature[1] = 26.94;
    room.temperature[2] = -0.04;
    room.program = 2;
    const auto state = byTopic(stateMessages(c, "55-1", room, kitchen().names));
    EXPECT_EQ(state.size(), 58);
    // Channels are written with two decimals (60.0234 gives "60.02", an unset channel "0.00") and
    // temperatures with one (26.94 gives "26.9"); index k of each array appears as topic number k
    // + 1.
    const std::pair<const char*, const char*> expected[] = {
        {"output/1", "ON"},     {"output/2", "OFF"},   {"output/32", "OFF"},
        {"input/2", "ON"},      {"fast/8", "OFF"},     {"channel/1", "100.00"},
        {"channel/2", "60.02"}, {"channel/8", "0.00"}, {"temperature/2", "26.9"},
        {"program", "2"},
    };
    for (const auto& [item, payload] : expected)
        EXPECT_EQ(state.value(QStringLiteral("velmar/55-1/") + item), payload) << item;
    // Index 2 of temperature would be topic temperature/3, and it is left out while
    // channel3Temperature is unset even though a value is stored there.
    EXPECT_FALSE(state.contains("velmar/55-1/temperature/3"));

    // With the flag on, the stored -0.04 is published, and at one decimal it rounds to zero.
    room.channel3Temperature = true;
    EXPECT_EQ(byTopic(stateMessages(c, "55-1", room, {})).value("velmar/55-1/temperature/3"),
              "0.0");  // never "-0.0"

    // A copy of the same snapshot as an Outrel adds the zone number and the alarm text as
    // published unchanged.
    DeviceSnapshot outrel = room;
    outrel.type = DeviceSnapshot::Type::Outrel;
    outrel.zone = 3;
    outrel.alarm = "Door,Window";
    const auto o = byTopic(stateMessages(c, "2-1", outrel, {}));
    EXPECT_EQ(o.value("velmar/2-1/zone"), "3");
    EXPECT_EQ(o.value("velmar/2-1/alarm"), "Door,Window");

    DeviceSnapshot thermel;
    thermel.type = DeviceSnapshot::Type::Thermel;
    thermel.heating[15] = 21.55;
    const auto t = byTopic(stateMessages(c, "1-1", thermel, {}));
    // A Thermel has no outputs above 24 and no inputs; heating index 15 appears as temperature/16,
    // and 21.55 shows as "21.6".
    EXPECT_EQ(t.size(), 24 + 16 + 1);
    EXPECT_EQ(t.value("velmar/1-1/temperature/16"), "21.6");
    EXPECT_FALSE(t.contains("velmar/1-1/output/25"));
    EXPECT_FALSE(t.contains("velmar/1-1/input/1"));

    DeviceSnapshot linkel;
    linkel.type = DeviceSnapshot::Type::Linkel;
    // Linkel elements are addressed by name. The comparison with the whole expected map shows that
    // names holding '/' or '#', or an empty name, get no topic at all, since '/' separates MQTT
    // topic levels and '#' is a wildcard.
    linkel.linkelOutputs = {{"Gate", true, false}, {"a/b", true, false}, {"", true, false}};
    linkel.linkelInputs = {{"Door", false, true}, {"x#", true, true}};
    const auto l = byTopic(stateMessages(c, "0-254", linkel, {}));
    const QMap<QString, QByteArray> linkelExpected{{"velmar/0-254/output/Gate", "ON"},
                                                   {"velmar/0-254/input/Door", "OFF"},
                                                   {"velmar/0-254/input/Door/alarm", "ON"}};
    EXPECT_EQ(l, linkelExpected);
}

TEST(MqttTopics, DiscoveryOfASwitch) {
    MqttConfig c;
    // Output 3 becomes a switch whose command topic is its state topic plus "/set". unique_id
    // joins the device id and the item path with '_' in place of '/'. The payload is compact JSON
    // with keys in sorted order, as QJsonDocument writes an object.
    const auto m = discoveryMessage(c, kitchen(), {"output/3", "ON", "Pump"}, "1.2");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->topic, "homeassistant/switch/velmar/55-1_output_3/config");
    EXPECT_EQ(m->payload,
              "{\"availability\":[{\"topic\":\"velmar/bridge/state\"},{\"topic\":\"velmar/55-1/"
              "availability\"}],\"availability_mode\":\"all\",\"command_topic\":\"velmar/55-1/"
              "output/3/set\",\"device\":{\"identifiers\":[\"velmar_55-1\"],\"manufacturer\":"
              "\"Velmar\",\"model\":\"Quartel\",\"name\":\"Kitchen\",\"via_device\":\"velmar_"
              "bridge\"},\"name\":\"Pump\",\"origin\":{\"name\":\"Velmar Manager\",\"sw_version\":"
              "\"1.2\"},\"payload_off\":\"OFF\",\"payload_on\":\"ON\",\"state_topic\":\"velmar/"
              "55-1/output/3\",\"unique_id\":\"velmar_55-1_output_3\"}");
}

TEST(MqttTopics, DiscoveryComponentsAndFields) {
    MqttConfig c;
    // Both prefixes are changed to show where each goes: the discovery prefix starts the config
    // topic, and the MQTT prefix follows the component and also starts the state topics.
    c.prefix = "house";
    c.discoveryPrefix = "ha";
    const auto all = byTopic(discoveryMessages(c, kitchen(), "1"));
    struct Row {
        const char* topic;
        const char* field;  // a field that must be there ("" none)
        const char* value;
        const char* absent;  // a field that must not be there
    } rows[] = {
        {"ha/binary_sensor/house/55-1_output_1/config", "payload_on", "ON", "command_topic"},
        {"ha/binary_sensor/house/55-1_input_1/config", "name", "Door", "command_topic"},
        {"ha/sensor/house/55-1_channel_1/config", "unit_of_measurement", "%", "device_class"},
        {"ha/sensor/house/55-1_temperature_2/config", "device_class", "temperature", "payload_on"},
        {"ha/sensor/house/55-1_program/config", "state_topic", "house/55-1/program",
         "unit_of_measurement"},
    };
    // Each payload is parsed back as JSON: the named field must hold the value, the forbidden
    // field must be missing, and the message must stay under 2000 bytes.
    for (const Row& r : rows) {
        ASSERT_TRUE(all.contains(r.topic)) << r.topic;
        const QJsonObject o = QJsonDocument::fromJson(all.value(r.topic)).object();
        EXPECT_EQ(o.value(r.field).toString(), r.value) << r.topic;
        EXPECT_FALSE(o.contains(r.absent)) << r.topic;
        EXPECT_LT(all.value(r.topic).size(), 2000);
    }
    const QJsonObject t =
        QJsonDocument::fromJson(all.value("ha/sensor/house/55-1_temperature_2/config")).object();
    EXPECT_EQ(t.value("unit_of_measurement").toString(), QString::fromUtf8("\u00B0C"));
    EXPECT_EQ(t.value("state_class").toString(), "measurement");
    // Unnamed elements have no entity: outputs 25..32, inputs 2..8, fast inputs, channels 3..8.
    EXPECT_EQ(all.size(), 24 + 1 + 2 + 1 + 1);
    EXPECT_FALSE(all.contains("ha/binary_sensor/house/55-1_output_25/config"));

    // With discovery off, no discovery message is produced at all.
    c.discovery = false;
    EXPECT_TRUE(discoveryMessages(c, kitchen(), "1").empty());
    // A long name is cut: the message stays below 2 KB.
    c.discovery = true;
    // The name is 3000 copies of a character that UTF-8 writes in two bytes. Cut to 200 characters
    // it takes 400 bytes, which keeps the whole payload under 2000.
    const auto m =
        discoveryMessage(c, kitchen(), {"input/1", "ON", QString(3000, QChar(0x17C))}, "1");
    ASSERT_TRUE(m);
    EXPECT_LT(m->payload.size(), 2000);
    EXPECT_EQ(QJsonDocument::fromJson(m->payload).object().value("name").toString().size(), 200);
}

// Only prefix/id/output/name/set and prefix/id/event/set are accepted. A state topic without
// "/set", an empty output name or id, another prefix, an input, or an extra level after "event"
// gives no command.
TEST(MqttTopics, CommandTopics) {
    MqttConfig c;
    const struct {
        const char* topic;
        bool command;
        const char* id;
        const char* output;
    } rows[] = {
        {"velmar/55-1/output/3/set", true, "55-1", "3"},
        {"velmar/0-254/output/Gate/set", true, "0-254", "Gate"},
        {"velmar/55-1/event/set", true, "55-1", ""},
        {"velmar/55-1/output/3", false, "", ""},
        {"velmar/55-1/output//set", false, "", ""},
        {"velmar//event/set", false, "", ""},
        {"other/55-1/event/set", false, "", ""},
        {"velmar/55-1/input/3/set", false, "", ""},
        {"velmar/55-1/event/x/set", false, "", ""},
    };
    for (const auto& r : rows) {
        const auto cmd = parseCommandTopic(c, r.topic);
        ASSERT_EQ(cmd.has_value(), r.command) << r.topic;
        if (cmd) {
            EXPECT_EQ(cmd->id, r.id);
            EXPECT_EQ(cmd->output, r.output);
        }
    }
    // The payload match is case-sensitive: lowercase "on" and an empty payload give no suffix.
    EXPECT_EQ(outputEventSuffix("ON"), "<-(1)");
    EXPECT_EQ(outputEventSuffix("OFF"), "<-(0)");
    EXPECT_EQ(outputEventSuffix("TOGGLE"), "<-(toggle)");
    EXPECT_FALSE(outputEventSuffix("on"));
    EXPECT_FALSE(outputEventSuffix(""));
}

// Clearable are a device's state and availability topics and its discovery config under this node.
// Kept are the bridge's own state, command topics, config under another node id, the status topic
// and other prefixes.
TEST(MqttTopics, WhatTheCleanUpMayEmpty) {
    MqttConfig c;
    const std::pair<const char*, bool> rows[] = {
        {"velmar/55-2/output/1", true},
        {"velmar/55-2/availability", true},
        {"homeassistant/switch/velmar/55-2_output_1/config", true},
        {"velmar/bridge/state", false},
        {"velmar/55-2/output/1/set", false},
        {"velmar/55-2/event/set", false},
        {"homeassistant/switch/other/55-2_output_1/config", false},
        {"homeassistant/status", false},
        {"other/55-2/output/1", false},
    };
    for (const auto& [topic, cleanable] : rows)
        EXPECT_EQ(isCleanableTopic(c, topic), cleanable) << topic;
}

}  // namespace
}  // namespace velmar
