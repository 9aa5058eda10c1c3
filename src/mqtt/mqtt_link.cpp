/*
 * Runs the libmosquitto client on the Qt event loop without a thread of its own. Socket notifiers
 * call the library's read and write steps, a one-second tick runs its housekeeping, and afterLoop
 * turns what the callbacks recorded into state changes. onConnect only sets pending fields, so
 * connection success and refusal are handled after the library call returns. connectNow builds a
 * new client for each try; failed and dropped tear it down and schedule the next try through
 * backoff_. connected subscribes, scans retained topics for a while and queues all state; the link
 * state is published through shared_.state.
 */
#include "mqtt/mqtt_link.h"

#include <mosquitto.h>
#include <poll.h>

#include <QSocketNotifier>
#include <cmath>

#include "base/clock.h"
#include "base/log_text.h"
#include "log/event_log.h"

namespace velmar {

namespace {

QString errorText(int rc) {
    QString text = QString::fromLocal8Bit(mosquitto_strerror(rc));
    // Every trailing "." is cut from the library's error text.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

}  // namespace

template <typename F>
void MqttLink::guarded(F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        log_.admem(QLatin1String("MQTT error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log_.admem(QStringLiteral("MQTT error: unknown error"));
    }
}

MqttLink::MqttLink(EventLog& log, const MqttConfig& config, const QString& version,
                   MqttShared& shared, CommandSink sink)
    : log_(log),
      c_(config),
      version_(version),
      shared_(shared),
      sink_(std::move(sink)),
      tick_(this),
      connack_(this),
      retry_(this),
      scan_(this),
      republish_(this) {
    tick_.setInterval(1000);
    connack_.setSingleShot(true);
    connack_.setInterval(kConnackMs);
    retry_.setSingleShot(true);
    scan_.setSingleShot(true);
    scan_.setInterval(kScanMs);
    republish_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, [this] { guarded([this] { tick(); }); });
    connect(&connack_, &QTimer::timeout, this, [this] {
        guarded([this] {
            failed(QStringLiteral("no answer from the broker within %1 s").arg(kConnackMs / 1000),
                   false);
        });
    });
    connect(&retry_, &QTimer::timeout, this, [this] { guarded([this] { connectNow(); }); });
    connect(&scan_, &QTimer::timeout, this, [this] { guarded([this] { endScan(); }); });
    connect(&republish_, &QTimer::timeout, this, [this] { guarded([this] { republishAll(); }); });
    // endScan never empties a topic in desired_, so the retained "online" bridge state survives
    // each scan.
    desired_.insert(bridgeStateTopic(c_), "online");
}

void MqttLink::drainGuarded() {
    guarded([this] { drain(); });
}

void MqttLink::setDevicesGuarded(const std::vector<MqttDevice>& devices) {
    guarded([&] { setDevices(devices); });
}

MqttLink::~MqttLink() {
    teardown(true);
}

void MqttLink::setState(int s) {
    shared_.state.store(s);
}

void MqttLink::start() {
    setState(MqttShared::Connecting);
    tick_.start();
    guarded([this] { connectNow(); });
}

// ---- connection ------------------------------------------------------------------------------

void MqttLink::connectNow() {
    // Each try starts from nothing: any previous client, its notifiers and its queues are dropped.
    teardown();
    const QByteArray id = c_.clientId.toUtf8();
    // `this` is the user data that the static callbacks cast back to MqttLink.
    mosq_ = mosquitto_new(id.constData(), true, this);
    if (!mosq_)
        return failed(QStringLiteral("cannot make a client"), false);
    mosquitto_connect_callback_set(mosq_, &MqttLink::onConnect);
    mosquitto_publish_callback_set(mosq_, &MqttLink::onPublish);
    mosquitto_message_callback_set(mosq_, &MqttLink::onMessage);
    mosquitto_max_inflight_messages_set(mosq_, kMaxInFlight);
    // Small messages go out at once, not after the peer's delayed acknowledgement.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    const QByteArray will = bridgeStateTopic(c_).toUtf8();
    // The length 7 is that of "offline". The broker publishes it, retained, if the link ends
    // without a disconnect.
    int rc = mosquitto_will_set(mosq_, will.constData(), 7, "offline", c_.qos, true);
    if (rc == MOSQ_ERR_SUCCESS && !c_.user.isEmpty()) {
        const QByteArray user = c_.user.toUtf8();
        const QByteArray password = c_.password.toUtf8();
        rc = mosquitto_username_pw_set(mosq_, user.constData(),
                                       c_.hasPassword ? password.constData() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && !c_.tlsCa.isEmpty()) {
        if (c_.tlsCa == QLatin1String("system")) {
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = c_.tlsCa.toLocal8Bit();
            rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (rc != MOSQ_ERR_SUCCESS)
        return failed(errorText(rc), false);
    const QByteArray host = c_.host.toUtf8();
    // Returns before the broker answers. The answer arrives through onConnect, and connack_ bounds
    // the wait.
    rc = mosquitto_connect_async(mosq_, host.constData(), c_.port, c_.keepalive);
    if (rc != MOSQ_ERR_SUCCESS)
        return failed(errorText(rc), false);
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0)
        return failed(QStringLiteral("no socket"), false);
    // Both notifiers watch the same socket. teardown disables and deletes them.
    readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] {
        guarded([this] {
            if (mosq_)
                afterLoop(mosquitto_loop_read(mosq_, 1));
        });
    });
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
        guarded([this] {
            if (mosq_)
                afterLoop(mosquitto_loop_write(mosq_, 1));
        });
    });
    connack_.start();
    // The write notifier is enabled only while the library has bytes to send; otherwise a writable
    // socket would fire without pause.
    updateWrite();
}

void MqttLink::teardown(bool now) {
    connack_.stop();
    scan_.stop();
    // Without `now` the notifiers are only scheduled for deletion, because teardown can run inside
    // a notifier's own slot (afterLoop to failed to teardown).
    for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
        if (!n)
            continue;
        n->setEnabled(false);
        if (now)
            delete n;
        else
            n->deleteLater();
    }
    readNotifier_ = writeNotifier_ = nullptr;
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    connected_ = false;
    scanning_ = false;
    // All queued and in-flight work is dropped; connected rebuilds it with enqueueAll.
    inFlight_.clear();
    queue_.clear();
    queued_.clear();
    sent_.clear();
}

// After every library call: what its callbacks asked for, then whether the link still stands.
void MqttLink::afterLoop(int rc) {
    // A successful connection is handled before any failure from the same call.
    if (pendingConnected_) {
        pendingConnected_ = false;
        connected();
    }
    if (!pendingFailure_.isEmpty()) {
        const QString cause = pendingFailure_;
        pendingFailure_.clear();
        return failed(cause, pendingRefused_);
    }
    // mosq_ is checked because a failure handled above may already have destroyed the client.
    if (rc != MOSQ_ERR_SUCCESS && mosq_) {
        const QString cause = errorText(rc);
        return connected_ ? dropped(cause) : failed(cause, false);
    }
    // A closed socket without an error code still counts as a lost connection.
    if (mosq_ && mosquitto_socket(mosq_) < 0)
        return connected_ ? dropped(errorText(MOSQ_ERR_CONN_LOST))
                          : failed(errorText(MOSQ_ERR_CONN_LOST), false);
    pump();
    updateWrite();
}

void MqttLink::updateWrite() {
    if (writeNotifier_ && mosq_)
        writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttLink::onConnect(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    // Any nonzero CONNACK code is a refusal, logged with the broker's reason.
    if (rc == 0) {
        link->pendingConnected_ = true;
    } else {
        link->pendingFailure_ = QString::fromLocal8Bit(mosquitto_connack_string(rc));
        link->pendingRefused_ = true;
    }
}

void MqttLink::connected() {
    connack_.stop();
    connected_ = true;
    setState(MqttShared::Connected);
    const QString where = c_.host + QLatin1Char(':') + QString::number(c_.port);
    if (outage_) {
        // Rounded to whole seconds, e.g. lost at 10000 ms and restored at 42600 ms gives 32.6, so
        // "33 s".
        const auto seconds = std::llround(double(steadyMs() - lostAtMs_) / 1000.0);
        log_.admem(QLatin1String("MQTT link restored after ") + QString::number(seconds) +
                   QLatin1String(" s"));
    } else {
        log_.admem(QLatin1String("MQTT connected: ") + where);
    }
    outage_ = false;
    everConnected_ = true;
    // The next outage starts again from the shortest retry delay.
    backoff_.reset();

    // Subscriptions first, then "online", discovery, availability and all state.
    const auto subscribe = [this](const QString& pattern) {
        const QByteArray p = pattern.toUtf8();
        mosquitto_subscribe(mosq_, nullptr, p.constData(), c_.qos);
    };
    subscribe(c_.prefix + QLatin1String("/+/output/+/set"));
    subscribe(c_.prefix + QLatin1String("/+/event/set"));
    if (c_.discovery)
        subscribe(c_.discoveryPrefix + QLatin1String("/status"));
    // What the broker retains of ours is read for a while: what no current entity or device
    // has is emptied then.
    scanning_ = true;
    retainedSeen_.clear();
    subscribe(c_.discoveryPrefix + QLatin1String("/+/") + c_.prefix + QLatin1String("/+/config"));
    subscribe(c_.prefix + QLatin1String("/+/#"));
    // After kScanMs, endScan drops the scan subscriptions and empties stale topics.
    scan_.start();
    // Cleared so that every topic is sent again on the new connection.
    sent_.clear();
    enqueueAll();
}

void MqttLink::failed(const QString& cause, bool refused) {
    teardown();
    // Whether to log is left to backoff_, so repeated failures do not flood the log.
    const bool log = backoff_.failed();
    // The outage's first failed try is told by its "connection lost" line already.
    const bool covered = outage_ && backoff_.failures() == 1;
    if (log && !covered) {
        log_.admem(refused ? QLatin1String("MQTT refused by the broker: ") + cause
                           : QLatin1String("MQTT connection failed: ") + cause);
    }
    // Before the first connection the link still counts as connecting; after one, as disconnected.
    setState(everConnected_ ? MqttShared::Disconnected : MqttShared::Connecting);
    retry_.start(backoff_.nextDelayMs());
}

void MqttLink::dropped(const QString& cause) {
    teardown();
    if (!outage_) {
        outage_ = true;
        lostAtMs_ = steadyMs();
        log_.admem(QLatin1String("MQTT connection lost: ") + cause);
    }
    setState(MqttShared::Disconnected);
    retry_.start(backoff_.nextDelayMs());
}

void MqttLink::tick() {
    if (mosq_) {
        const int rc = mosquitto_loop_misc(mosq_);
        // Before the CONNACK, MOSQ_ERR_NO_CONN from the housekeeping step is expected and not a
        // failure; connack_ covers a broker that never answers.
        afterLoop(connected_ || rc != MOSQ_ERR_NO_CONN ? rc : MOSQ_ERR_SUCCESS);
    }
    const std::int64_t now = steadyMs();
    for (auto it = online_.begin(); it != online_.end();) {
        // A device never seen counts as seen at 0, so it goes offline on the first tick.
        if (now - seenAtMs_.value(*it) > kOfflineAfterMs) {
            setTopic(availabilityTopic(c_, *it), "offline");
            it = online_.erase(it);
        } else {
            ++it;
        }
    }
    pump();
}

void MqttLink::shutdown(int waitMs) {
    tick_.stop();
    retry_.stop();
    republish_.stop();
    if (connected_ && mosq_) {
        const QByteArray topic = bridgeStateTopic(c_).toUtf8();
        // A clean disconnect suppresses the will, so "offline" is published here.
        mosquitto_publish(mosq_, nullptr, topic.constData(), 7, "offline", c_.qos, true);
        mosquitto_disconnect(mosq_);
        const std::int64_t deadline = steadyMs() + waitMs;
        // Flushes the pending bytes for at most waitMs, polling 100 ms at a time, before the
        // client is destroyed.
        while (mosq_ && mosquitto_want_write(mosq_) && steadyMs() < deadline) {
            pollfd p{mosquitto_socket(mosq_), POLLOUT, 0};
            if (p.fd < 0 || ::poll(&p, 1, 100) < 0)
                break;
            if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
    teardown(true);
    setState(MqttShared::Off);
}

// ---- messages --------------------------------------------------------------------------------

void MqttLink::onPublish(mosquitto*, void* self, int mid) {
    // The broker acknowledged message `mid`, which frees its place among the in-flight messages.
    static_cast<MqttLink*>(self)->inFlight_.remove(mid);
}

void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    if (!m || !m->topic)
        return;
    // A null payload is read as empty.
    const QByteArray payload(static_cast<const char*>(m->payload), m->payload ? m->payloadlen : 0);
    auto* link = static_cast<MqttLink*>(self);
    link->guarded([&] { link->message(QString::fromUtf8(m->topic), payload, m->retain); });
}

void MqttLink::message(const QString& topic, const QByteArray& payload, bool retained) {
    if (const auto command = parseCommandTopic(c_, topic)) {
        // A retained command would run again on every reconnect, so only live ones reach the sink.
        if (retained)
            log_.admem(QLatin1String("MQTT retained command ignored: ") + logText(topic));
        else
            sink_(topic, *command, payload);
        return;
    }
    if (c_.discovery && topic == c_.discoveryPrefix + QLatin1String("/status")) {
        // Home Assistant came back: everything again a little later, once a minute at most.
        if (payload == "online" && !republish_.isActive()) {
            // The wait is at least kRepublishDelayMs, and it lasts until kRepublishEveryMs has
            // passed since the last republish.
            const std::int64_t wait = std::max<std::int64_t>(
                kRepublishDelayMs, lastRepublishMs_ + kRepublishEveryMs - steadyMs());
            republish_.start(static_cast<int>(wait));
        }
        return;
    }
    // Only non-empty retained topics from the scan count; an empty payload is already cleared.
    if (retained && scanning_ && !payload.isEmpty() && isCleanableTopic(c_, topic))
        retainedSeen_.insert(topic);
}

void MqttLink::endScan() {
    if (!mosq_ || !connected_)
        return;
    scanning_ = false;
    // The same two patterns that connected subscribed for the scan.
    for (const QString& pattern :
         {c_.discoveryPrefix + QLatin1String("/+/") + c_.prefix + QLatin1String("/+/config"),
          c_.prefix + QLatin1String("/+/#")}) {
        const QByteArray p = pattern.toUtf8();
        mosquitto_unsubscribe(mosq_, nullptr, p.constData());
    }
    for (const QString& topic : std::as_const(retainedSeen_)) {
        // A retained topic that no current entity or device publishes is emptied.
        if (!desired_.contains(topic) && !deviceTopics_.contains(topic))
            clearTopic(topic);
    }
    retainedSeen_.clear();
    pump();
    updateWrite();
}

void MqttLink::republishAll() {
    // Stamped even when not connected, so the once-a-minute limit counts this attempt.
    lastRepublishMs_ = steadyMs();
    if (!connected_)
        return;
    sent_.clear();
    enqueueAll();
    pump();
    updateWrite();
}

}  // namespace velmar
