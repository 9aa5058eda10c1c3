/*
 * Builds the topic names and payloads the link publishes and parses command topics from the
 * broker. The bridge state, per-device availability and per-item state topics all hang under
 * c.prefix. Discovery configs sit under c.discoveryPrefix and carry JSON naming the state and
 * availability topics, plus a command topic for switchable outputs. parseCommandTopic accepts only
 * the two set shapes, outputEventSuffix maps an output payload to an event suffix, and
 * isCleanableTopic picks which topics a clean-up may empty.
 */
#include "mqtt/mqtt_topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmar {

namespace {
// A discovery JSON of this many bytes or more is not published; names are first cut to
// kMaxNameChars characters.
constexpr int kMaxDiscoveryBytes = 2000;
constexpr int kMaxNameChars = 200;

// Slashes become underscores so an item fits in one topic level and in the unique id; output/3
// becomes output_3.
QString flatItem(const QString& item) {
    QString f = item;
    f.replace(QLatin1Char('/'), QLatin1Char('_'));
    return f;
}

QJsonObject availabilityEntry(const QString& topic) {
    return QJsonObject{{QStringLiteral("topic"), topic}};
}
}  // namespace

QString bridgeStateTopic(const MqttConfig& c) {
    return c.prefix + QLatin1String("/bridge/state");
}

QString availabilityTopic(const MqttConfig& c, const QString& id) {
    return c.prefix + QLatin1Char('/') + id + QLatin1String("/availability");
}

QString stateTopic(const MqttConfig& c, const QString& id, const QString& item) {
    return c.prefix + QLatin1Char('/') + id + QLatin1Char('/') + item;
}

std::vector<MqttMessage> stateMessages(const MqttConfig& c, const QString& id,
                                       const DeviceSnapshot& s, const DeviceNames& names) {
    std::vector<MqttMessage> out;
    // One message per item, in snapshotItems order, which setDevices and drain rely on to line up
    // topics with items.
    for (const SnapshotItem& item : snapshotItems(s, names))
        out.push_back({stateTopic(c, id, item.item), item.payload.toUtf8()});
    return out;
}

std::optional<MqttMessage> discoveryMessage(const MqttConfig& c, const MqttDevice& d,
                                            const SnapshotItem& item, const QString& version) {
    // Items whose name is empty or only spaces get no discovery config.
    if (item.name.trimmed().isEmpty())
        return std::nullopt;
    const QString flat = flatItem(item.item);
    const QString state = stateTopic(c, d.id, item.item);
    QString component = QStringLiteral("sensor");
    QJsonObject o;
    o.insert(QStringLiteral("name"), item.name.left(kMaxNameChars));
    o.insert(QStringLiteral("unique_id"),
             c.prefix + QLatin1Char('_') + d.id + QLatin1Char('_') + flat);
    o.insert(QStringLiteral("state_topic"), state);
    // The entity counts as available only while both the bridge state and the device availability
    // are online, as mode "all" requires.
    o.insert(QStringLiteral("availability"),
             QJsonArray{availabilityEntry(bridgeStateTopic(c)),
                        availabilityEntry(availabilityTopic(c, d.id))});
    o.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
    o.insert(QStringLiteral("device"),
             QJsonObject{
                 {QStringLiteral("identifiers"), QJsonArray{c.prefix + QLatin1Char('_') + d.id}},
                 {QStringLiteral("name"), d.name.left(kMaxNameChars)},
                 {QStringLiteral("manufacturer"), QStringLiteral("Velmar")},
                 {QStringLiteral("model"), snapshotTypeName(d.blank.type)},
                 {QStringLiteral("via_device"), c.prefix + QLatin1String("_bridge")},
             });
    o.insert(QStringLiteral("origin"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Velmar Manager")},
                         {QStringLiteral("sw_version"), version}});
    const auto binary = [&o] {
        o.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        o.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    };
    // The item's first level decides the component. Output, input and fast items are binary,
    // channel reads in percent and temperature in degrees Celsius; anything else stays a plain
    // sensor.
    const QString kind = item.item.section(QLatin1Char('/'), 0, 0);
    if (kind == QLatin1String("output") || kind == QLatin1String("input") ||
        kind == QLatin1String("fast")) {
        // An output is a switch only when the device knows both its <-(1) and <-(0) events, the
        // ones an ON or OFF command would submit. Its command topic is the state topic plus /set.
        const bool switchable = kind == QLatin1String("output") &&
                                d.events.contains(item.name + QLatin1String("<-(1)")) &&
                                d.events.contains(item.name + QLatin1String("<-(0)"));
        component = switchable ? QStringLiteral("switch") : QStringLiteral("binary_sensor");
        binary();
        if (switchable)
            o.insert(QStringLiteral("command_topic"), state + QLatin1String("/set"));
    } else if (kind == QLatin1String("channel")) {
        o.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("%"));
        o.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    } else if (kind == QLatin1String("temperature")) {
        o.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
        o.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("\u00B0C"));
        o.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    }
    QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // An oversized config is dropped, so that item gets no discovery entity at all.
    if (json.size() >= kMaxDiscoveryBytes)
        return std::nullopt;
    // With discovery prefix dp, component switch, prefix p, id 12 and item output/3, the topic is
    // dp/switch/p/12_output_3/config.
    return MqttMessage{c.discoveryPrefix + QLatin1Char('/') + component + QLatin1Char('/') +
                           c.prefix + QLatin1Char('/') + d.id + QLatin1Char('_') + flat +
                           QLatin1String("/config"),
                       json};
}

std::vector<MqttMessage> discoveryMessages(const MqttConfig& c, const MqttDevice& d,
                                           const QString& version) {
    std::vector<MqttMessage> out;
    if (!c.discovery)
        return out;
    for (const SnapshotItem& item : snapshotItems(d.blank, d.names)) {
        if (auto m = discoveryMessage(c, d, item, version))
            out.push_back(std::move(*m));
    }
    return out;
}

std::optional<MqttCommand> parseCommandTopic(const MqttConfig& c, const QString& topic) {
    const QStringList parts = topic.split(QLatin1Char('/'));
    // Only <prefix>/<id>/event/set and <prefix>/<id>/output/<k>/set pass. For example,
    // p/12/output/3/set gives id 12 and output 3. A wrong prefix, an empty id or output, or any
    // other shape yields nothing.
    if (parts.size() < 4 || parts[0] != c.prefix || parts.last() != QLatin1String("set") ||
        parts[1].isEmpty())
        return std::nullopt;
    if (parts.size() == 4 && parts[2] == QLatin1String("event"))
        return MqttCommand{parts[1], QString()};
    if (parts.size() == 5 && parts[2] == QLatin1String("output") && !parts[3].isEmpty())
        return MqttCommand{parts[1], parts[3]};
    return std::nullopt;
}

std::optional<QString> outputEventSuffix(const QByteArray& payload) {
    // The comparison is exact and case-sensitive, so "on" or "1" yields nothing.
    if (payload == "ON")
        return QStringLiteral("<-(1)");
    if (payload == "OFF")
        return QStringLiteral("<-(0)");
    if (payload == "TOGGLE")
        return QStringLiteral("<-(toggle)");
    return std::nullopt;
}

bool isCleanableTopic(const MqttConfig& c, const QString& topic) {
    // Command topics and anything under the bridge are never emptied.
    if (topic.endsWith(QLatin1String("/set")) || topic == bridgeStateTopic(c) ||
        topic.startsWith(c.prefix + QLatin1String("/bridge/")))
        return false;
    const QStringList parts = topic.split(QLatin1Char('/'));
    // Any other topic at least three levels deep under the prefix may be emptied. So may a
    // five-level discovery config carrying the prefix.
    if (parts.size() >= 3 && parts[0] == c.prefix)
        return true;
    return parts.size() == 5 && parts[0] == c.discoveryPrefix && parts[2] == c.prefix &&
           parts[4] == QLatin1String("config");
}

}  // namespace velmar
