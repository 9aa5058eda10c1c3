#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/backoff.h"
#include "devices/device_snapshot.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/mqtt_topics.h"

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace velmar {

class EventLog;

// What the main thread and the MQTT thread share: the mailbox of the latest snapshot per
// device (filled by the status listeners without waiting, emptied by the MQTT thread once per
// batch), the link's state and the number of commands waiting for the main thread.
struct MqttShared {
    enum State { Off, Connecting, Connected, Disconnected };

    std::mutex mutex;
    QHash<QString, DeviceSnapshot> mailbox;
    bool wakePosted = false;
    std::size_t mailboxPeak = 0;
    std::atomic<int> state{Off};
    std::atomic<int> commandsWaiting{0};
};

// The MQTT client, living on the "mqtt" thread: libmosquitto's non-threaded API driven by
// socket notifiers and a one-second tick. It keeps the text each topic should hold and
// publishes a topic only when that changes (all of them on connecting), at most
// `kMaxInFlight` messages unwritten or unacknowledged at a time; nothing else is queued, so an
// outage costs no memory and replays no history. Every connection starts from a fresh client
// object, so the library never resends an old message either.
class MqttLink : public QObject {
  public:
    static constexpr int kMaxInFlight = 100;
    static constexpr int kConnackMs = 10000;
    static constexpr int kScanMs = 5000;
    static constexpr std::int64_t kOfflineAfterMs = 240000;
    static constexpr int kRepublishDelayMs = 3000;
    static constexpr std::int64_t kRepublishEveryMs = 60000;

    // A command from the broker (never a retained one), handed over on the MQTT thread.
    using CommandSink =
        std::function<void(const QString& topic, const MqttCommand& command, const QByteArray&)>;

    MqttLink(EventLog& log, const MqttConfig& config, const QString& version, MqttShared& shared,
             CommandSink sink);
    ~MqttLink() override;

    // MQTT thread only, from here on.
    void start();
    // Takes what the mailbox holds.
    void drain();
    // The devices of the rebuilt tables: entities of devices that are gone are emptied.
    void setDevices(const std::vector<MqttDevice>& devices);
    // The same, never throwing (what the queued calls from the main thread run).
    void drainGuarded();
    void setDevicesGuarded(const std::vector<MqttDevice>& devices);
    // "offline", then a clean disconnect (waiting at most `waitMs` for the socket to take it).
    void shutdown(int waitMs = 2000);

  private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);

    void connectNow();
    void connected();
    void failed(const QString& cause, bool refused);
    void dropped(const QString& cause);
    // Ends the client; `now`: the socket notifiers go at once (not from inside their own signal).
    void teardown(bool now = false);
    void afterLoop(int rc);
    void updateWrite();
    void tick();
    void endScan();
    void republishAll();
    void message(const QString& topic, const QByteArray& payload, bool retained);

    void setTopic(const QString& topic, const QByteArray& payload);
    void clearTopic(const QString& topic);
    void enqueue(const QString& topic);
    void enqueueAll();
    void pump();
    void deviceMessages(const MqttDevice& d, QHash<QString, QByteArray>& out) const;
    void setState(int s);
    // Runs `f`; an exception is logged, never passed on to the event loop.
    template <typename F>
    void guarded(F&& f) noexcept;

    EventLog& log_;
    MqttConfig c_;
    QString version_;
    MqttShared& shared_;
    CommandSink sink_;

    mosquitto* mosq_ = nullptr;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QTimer tick_;
    QTimer connack_;
    QTimer retry_;
    QTimer scan_;
    QTimer republish_;
    Backoff backoff_;
    bool connected_ = false;
    bool everConnected_ = false;
    bool outage_ = false;
    std::int64_t lostAtMs_ = 0;
    std::int64_t lastRepublishMs_ = -kRepublishEveryMs;
    // A failure seen inside a library callback, handled once the library call returned.
    QString pendingFailure_;
    bool pendingRefused_ = false;
    bool pendingConnected_ = false;

    QHash<QString, MqttDevice> devices_;
    // Every state topic the current devices can have, with or without a frame.
    QSet<QString> deviceTopics_;
    QHash<QString, DeviceSnapshot> snapshots_;
    // Per device: the state topics in item order and the payloads last taken, so that a frame
    // costs a comparison per item and a topic only where a value changed.
    QHash<QString, std::vector<QString>> itemTopics_;
    QHash<QString, std::vector<QString>> lastPayloads_;
    QHash<QString, std::int64_t> seenAtMs_;
    QSet<QString> online_;

    // The text each topic should hold; topics to be emptied; what this connection has sent.
    QHash<QString, QByteArray> desired_;
    QSet<QString> clearing_;
    QHash<QString, QByteArray> sent_;
    std::deque<QString> queue_;
    QSet<QString> queued_;
    QSet<int> inFlight_;
    bool pumping_ = false;
    bool scanning_ = false;
    QSet<QString> retainedSeen_;
};

}  // namespace velmar
