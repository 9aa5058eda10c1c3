/*
 * Keeps the text each topic should hold and publishes the differences, on the MQTT thread.
 * setDevices and drain turn device tables and mailbox snapshots into wanted texts through setTopic
 * and clearTopic. Those queue a topic only while connected, and only when it differs from what
 * this connection already sent. enqueueAll orders the whole set for a new connection. pump feeds
 * the queue to mosquitto_publish until kMaxInFlight ids are outstanding and records what went out
 * in sent_. A snapshot drained before setDevices has named its device is dropped.
 */
#include "mqtt/mqtt_link.h"

#include <mosquitto.h>

#include "base/clock.h"

// The topics' texts: what each should hold, what is to be emptied, and the publishing of both
// within the in-flight bound.

namespace velmar {

// Fills `out` with every text a device should hold: its discovery configs, its availability from
// online_, and its state items only once a snapshot has been taken for it.
void MqttLink::deviceMessages(const MqttDevice& d, QHash<QString, QByteArray>& out) const {
    for (const MqttMessage& m : discoveryMessages(c_, d, version_))
        out.insert(m.topic, m.payload);
    out.insert(availabilityTopic(c_, d.id), online_.contains(d.id) ? "online" : "offline");
    const auto s = snapshots_.constFind(d.id);
    if (s != snapshots_.constEnd()) {
        for (const MqttMessage& m : stateMessages(c_, d.id, *s, d.names))
            out.insert(m.topic, m.payload);
    }
}

// The per-device tables are rebuilt from scratch. Snapshots, seen times and online flags survive
// for devices that stay, so a rebuild does not mark them offline.
void MqttLink::setDevices(const std::vector<MqttDevice>& devices) {
    devices_.clear();
    deviceTopics_.clear();
    itemTopics_.clear();
    lastPayloads_.clear();
    for (const MqttDevice& d : devices) {
        devices_.insert(d.id, d);
        std::vector<QString>& topics = itemTopics_[d.id];
        // The topics come from the blank snapshot in the order snapshotItems yields them, and
        // drain indexes them by item position.
        for (const MqttMessage& m : stateMessages(c_, d.id, d.blank, d.names)) {
            deviceTopics_.insert(m.topic);
            topics.push_back(m.topic);
        }
    }
    // A device that is gone loses its snapshot and online flag, so deviceMessages no longer yields
    // its state, and its old topics fall to clearTopic below.
    for (auto it = snapshots_.begin(); it != snapshots_.end();) {
        if (devices_.contains(it.key())) {
            ++it;
        } else {
            online_.remove(it.key());
            seenAtMs_.remove(it.key());
            it = snapshots_.erase(it);
        }
    }
    QHash<QString, QByteArray> want;
    want.insert(bridgeStateTopic(c_), "online");
    for (const MqttDevice& d : std::as_const(devices_))
        deviceMessages(d, want);
    // Keys are copied first because clearTopic removes from desired_. For example, a removed
    // device's discovery, availability and state topics are all emptied here.
    const QStringList old = desired_.keys();
    for (const QString& topic : old) {
        if (!want.contains(topic))
            clearTopic(topic);
    }
    // setTopic skips texts that are unchanged, so only new or changed ones reach the queue.
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        setTopic(it.key(), it.value());
    pump();
    updateWrite();
}

void MqttLink::drain() {
    QHash<QString, DeviceSnapshot> batch;
    {
        std::lock_guard lock(shared_.mutex);
        batch.swap(shared_.mailbox);
        shared_.wakePosted = false;
    }
    const std::int64_t now = steadyMs();
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        const auto d = devices_.constFind(it.key());
        // Snapshots of devices missing from the current tables are dropped.
        if (d == devices_.constEnd())
            continue;
        snapshots_.insert(it.key(), it.value());
        seenAtMs_.insert(it.key(), now);
        // The first snapshot of a device, or the first since it left online_, flips its
        // availability to online.
        if (!online_.contains(it.key())) {
            online_.insert(it.key());
            setTopic(availabilityTopic(c_, it.key()), "online");
        }
        const std::vector<SnapshotItem> items = snapshotItems(it.value(), d->names);
        const std::vector<QString>& topics = itemTopics_[it.key()];
        std::vector<QString>& last = lastPayloads_[it.key()];
        // When the item count matches the stored topics, an item is set only if its payload
        // differs from the last one taken; with 8 items and one changed value, one topic is set. A
        // mismatch resets `last` and builds each topic with stateTopic.
        const bool sameShape = topics.size() == items.size();
        if (!sameShape || last.size() != items.size())
            last.assign(items.size(), QString());
        for (std::size_t i = 0; i < items.size(); ++i) {
            // An empty payload is never skipped here; setTopic still drops it when desired_
            // already holds the same text.
            if (sameShape && last[i] == items[i].payload && !items[i].payload.isEmpty())
                continue;
            last[i] = items[i].payload;
            setTopic(sameShape ? topics[i] : stateTopic(c_, it.key(), items[i].item),
                     items[i].payload.toUtf8());
        }
    }
    pump();
    updateWrite();
}

// Wanting a topic cancels any pending emptying of it. While disconnected the text only sits in
// desired_.
void MqttLink::setTopic(const QString& topic, const QByteArray& payload) {
    clearing_.remove(topic);
    const auto it = desired_.find(topic);
    if (it != desired_.end() && it.value() == payload)
        return;
    desired_.insert(topic, payload);
    if (connected_ && (!sent_.contains(topic) || sent_.value(topic) != payload))
        enqueue(topic);
}

// An empty payload will be published for the topic, and a retained empty message removes the
// stored one.
void MqttLink::clearTopic(const QString& topic) {
    desired_.remove(topic);
    clearing_.insert(topic);
    if (connected_)
        enqueue(topic);
}

// queued_ mirrors queue_, so a topic sits in the queue at most once. pump reads the text at send
// time, so several changes cost one publish.
void MqttLink::enqueue(const QString& topic) {
    if (queued_.contains(topic))
        return;
    queued_.insert(topic);
    queue_.push_back(topic);
}

// In the order a connection wants them: the bridge's state, discovery, availability, state,
// then what is to be emptied.
void MqttLink::enqueueAll() {
    const QString bridge = bridgeStateTopic(c_);
    const QString discovery = c_.discoveryPrefix + QLatin1Char('/');
    enqueue(bridge);
    QStringList topics = desired_.keys();
    topics.sort();
    // Three passes over the sorted keys: discovery configs, then availability topics, then the
    // rest. The bridge topic, already queued, is skipped by enqueue.
    for (int pass = 0; pass < 3; ++pass) {
        for (const QString& t : std::as_const(topics)) {
            const bool isDiscovery =
                t.startsWith(discovery) && t.endsWith(QLatin1String("/config"));
            const bool isAvailability = t.endsWith(QLatin1String("/availability"));
            if ((pass == 0 && isDiscovery) || (pass == 1 && isAvailability) ||
                (pass == 2 && !isDiscovery && !isAvailability))
                enqueue(t);
        }
    }
    for (const QString& t : std::as_const(clearing_))
        enqueue(t);
}

void MqttLink::pump() {
    // pumping_ stops a nested call from running a second loop over the same queue.
    if (pumping_)
        return;
    pumping_ = true;
    const QString bridge = bridgeStateTopic(c_);
    const QString discovery = c_.discoveryPrefix + QLatin1Char('/');
    // Stops when the link is down, when kMaxInFlight ids are outstanding, or when the queue is
    // empty; what is left waits for the next pump.
    while (connected_ && mosq_ && inFlight_.size() < kMaxInFlight && !queue_.empty()) {
        const QString topic = queue_.front();
        queue_.pop_front();
        queued_.remove(topic);
        QByteArray payload;
        bool retain = true;
        // A topic absent from desired_ is an emptying. If it has also left clearing_, it was
        // already handled and is dropped unsent.
        const bool clearing = !desired_.contains(topic);
        if (!clearing) {
            payload = desired_.value(topic);
            // The bridge state and discovery topics are always retained, and other texts follow
            // c_.retain. Empties keep retain true so they replace the stored message.
            retain = topic == bridge || topic.startsWith(discovery) || c_.retain;
        } else if (!clearing_.contains(topic)) {
            continue;
        }
        const QByteArray t = topic.toUtf8();
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq_, &mid, t.constData(), static_cast<int>(payload.size()),
                              payload.constData(), c_.qos, retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            // The link is going; the next connection sends everything anyway.
            enqueue(topic);
            break;
        }
        // A QoS 0 message may be written (and reported) inside the call already.
        if (c_.qos > 0 || mosquitto_want_write(mosq_))
            inFlight_.insert(mid);
        // sent_ holds what this connection has delivered, so setTopic can skip repeats; an
        // emptying removes the entry.
        if (clearing) {
            clearing_.remove(topic);
            sent_.remove(topic);
        } else {
            sent_.insert(topic, payload);
        }
    }
    pumping_ = false;
}

}  // namespace velmar
