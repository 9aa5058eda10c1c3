#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "devices/device_snapshot.h"
#include "mqtt/mqtt_config.h"

namespace velmar {

// What the MQTT thread knows of one device from the device tables (a copy made at each
// rebuild): its id (the address stem, never a name, so that a rename keeps its entities), its
// name, its element names, the events the event-name registry knows for it and a snapshot with
// no frame in it (the items it publishes).
struct MqttDevice {
    QString id;
    QString name;
    DeviceNames names;
    QSet<QString> events;
    DeviceSnapshot blank;
};

// One retained message: its topic and payload.
struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool operator==(const MqttMessage&) const = default;
};

QString bridgeStateTopic(const MqttConfig& c);
QString availabilityTopic(const MqttConfig& c, const QString& id);
QString stateTopic(const MqttConfig& c, const QString& id, const QString& item);

// The state messages of a snapshot: one per item.
std::vector<MqttMessage> stateMessages(const MqttConfig& c, const QString& id,
                                       const DeviceSnapshot& s, const DeviceNames& names);

// The discovery message of every named item of the device (none when discovery is off):
// "<discovery_prefix>/<component>/<prefix>/<id>_<item, "_" for "/">/config" with its JSON.
std::vector<MqttMessage> discoveryMessages(const MqttConfig& c, const MqttDevice& d,
                                           const QString& version);
// The discovery message of one item; nothing for an item without a name.
std::optional<MqttMessage> discoveryMessage(const MqttConfig& c, const MqttDevice& d,
                                            const SnapshotItem& item, const QString& version);

// A command received from the broker: `<prefix>/<id>/output/<k>/set` (output set) or
// `<prefix>/<id>/event/set`.
struct MqttCommand {
    QString id;
    QString output;  // empty for an event command
};
std::optional<MqttCommand> parseCommandTopic(const MqttConfig& c, const QString& topic);
// The event suffix of an output command's payload: "<-(1)", "<-(0)", "<-(toggle)"; nothing for
// another payload.
std::optional<QString> outputEventSuffix(const QByteArray& payload);

// True for the topics the clean-up after connecting may empty: ours, but not the bridge's state
// and not a command topic.
bool isCleanableTopic(const MqttConfig& c, const QString& topic);

}  // namespace velmar
