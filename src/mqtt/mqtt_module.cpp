/*
 * Runs the MQTT client for the main thread. It reads mqtt.cfg, copies the device tables and moves
 * a link onto its own thread. Status listeners turn changes into snapshots and post them to the
 * shared mailbox; a queued drain is sent only when none is pending. Table rebuilds and the minute
 * tick pass fresh copies by queued call. Broker commands return through the sink, bounded by
 * kMaxCommandsWaiting, and become event submissions on the main thread. stop blocks until the link
 * has shut down, then joins the thread and deletes the link.
 */
#include "mqtt/mqtt_module.h"

#include <mosquitto.h>

#include <QDir>
#include <QSysInfo>

#include "base/log_text.h"
#include "base/text_file.h"
#include "devices/device_snapshot.h"

#ifndef VELMAR_VERSION
// Becomes the sw_version sent in discovery when the build defines no version.
#define VELMAR_VERSION "0"
#endif

namespace velmar {

MqttModule::MqttModule(Runtime& rt, DevicesModule& devices, EventsModule& events,
                       HeatingModule& heating)
    : rt_(rt),
      devices_(devices),
      events_(events),
      heating_(heating),
      submission_(rt, events.names, events.files) {
    // After the heating controller's listener: its temperatures are fresh here.
    devices_.status.addListener([this](const StatusChange& change) {
        // Snapshots are made only while a link exists; the heating status decides whether a change
        // yields one.
        if (!link_)
            return;
        if (auto s = heating_.status.snapshot(change))
            post(std::move(*s));
    });
    devices_.linkelStatus.addListener([this](const ethan& linkel) {
        if (link_)
            post(snapshotOf(linkel, rt_.clock.now(), rt_.clock.monotonicMs()));
    });
}

MqttModule::~MqttModule() {
    stop();
}

// Only the newest snapshot per address stem is kept, so a burst on one device costs one entry.
// wakePosted lets one queued drain serve every post until drain clears it; ten posts before the
// drain runs queue a single call.
void MqttModule::post(DeviceSnapshot s) {
    bool wake = false;
    {
        std::lock_guard lock(shared_.mutex);
        shared_.mailbox.insert(s.address.stem(), std::move(s));
        shared_.mailboxPeak = std::max(shared_.mailboxPeak, std::size_t(shared_.mailbox.size()));
        wake = !shared_.wakePosted;
        shared_.wakePosted = true;
    }
    if (wake) {
        MqttLink* link = link_;
        QMetaObject::invokeMethod(
            link, [link] { link->drain(); }, Qt::QueuedConnection);
    }
}

std::size_t MqttModule::mailboxPeak() {
    std::lock_guard lock(shared_.mutex);
    return shared_.mailboxPeak;
}

// Collects each named devstate entry, up to devstateCount and capped at kMaxDeviceFiles. It then
// adds the ethstate entry at linkelIndex when that index is in range and the entry has a name.
std::vector<MqttDevice> MqttModule::currentDevices() const {
    std::vector<MqttDevice> out;
    const DeviceRegistry& registry = devices_.registry;
    for (int i = 0; i < registry.devstateCount && i < DeviceRegistry::kMaxDeviceFiles; ++i) {
        const an& d = registry.devstate[static_cast<std::size_t>(i)];
        if (d.devname.isEmpty())
            continue;
        const DeviceAddress address{d.adrh, d.adrl};
        MqttDevice m;
        // The id is the address stem, so a renamed device keeps its topics.
        m.id = address.stem();
        m.name = d.devname;
        m.names = deviceNames(d);
        m.blank.address = address;
        m.blank.type = snapshotType(address, d);
        m.blank.name = d.devname;
        m.blank.channel3Temperature = d.an3temp2;
        // The device's known events later decide which outputs get a command topic.
        if (const EventNameEntry* e = events_.names.entry(events_.names.devname_index(d.devname))) {
            for (const QString& event : e->eventnamelist)
                m.events.insert(event);
        }
        out.push_back(std::move(m));
    }
    const int linkel = registry.linkelIndex;
    if (linkel >= 0 && linkel < static_cast<int>(registry.ethstate.size())) {
        const ethan& e = registry.ethstate[static_cast<std::size_t>(linkel)];
        MqttDevice m;
        // The blank snapshot gets no time and zero milliseconds; its address yields the id.
        m.blank = snapshotOf(e, QDateTime(), 0);
        m.id = m.blank.address.stem();
        m.name = e.devname;
        if (!m.name.isEmpty())
            out.push_back(std::move(m));
    }
    return out;
}

namespace {
// Compares only what the link publishes from. The blank snapshot counts by type, channel-3 flag
// and item count, not in full.
bool sameDevice(const MqttDevice& a, const MqttDevice& b) {
    return a.id == b.id && a.name == b.name && a.events == b.events &&
           a.names.outputs == b.names.outputs && a.names.inputs == b.names.inputs &&
           a.names.fast == b.names.fast && a.names.channels == b.names.channels &&
           a.blank.type == b.blank.type &&
           a.blank.channel3Temperature == b.blank.channel3Temperature &&
           snapshotItems(a.blank).size() == snapshotItems(b.blank).size();
}
}  // namespace

void MqttModule::tablesBuilt() {
    refreshTables(true);
}

void MqttModule::minuteTick() {
    refreshTables(false);
}

// With `always` set, a copy is sent even when nothing differs; the minute tick sends only when a
// device or the count changed.
void MqttModule::refreshTables(bool always) {
    std::vector<MqttDevice> fresh = currentDevices();
    const bool same = fresh.size() == tables_.size() &&
                      std::equal(fresh.begin(), fresh.end(), tables_.begin(), sameDevice);
    if (same && !always)
        return;
    tables_ = std::move(fresh);
    if (link_) {
        MqttLink* link = link_;
        // The link gets its own copy of the tables, while command reads tables_ on the main
        // thread.
        QMetaObject::invokeMethod(
            link, [link, devices = tables_] { link->setDevicesGuarded(devices); },
            Qt::QueuedConnection);
    }
}

void MqttModule::started() {
    const QString file = QStringLiteral("mqtt.cfg");
    // Nothing happens when a link already runs or the file is absent. A read failure is reported
    // and leaves MQTT off.
    if (link_ || !rt_.root.exists(file))
        return;
    const auto lines = readLines(rt_.root.path(file));
    if (!lines) {
        rt_.log.admem(QLatin1String("Error reading configuration file: ") + file +
                      QLatin1String(", MQTT off"));
        return;
    }
    // Relative file names in the configuration resolve against the runtime root. Every parse error
    // is reported, and only a parsed config goes on to start the client.
    const auto reading = parseMqttConfig(
        *lines, QSysInfo::machineHostName(), [](const QString& path) { return readFile(path); },
        [this](const QString& name) {
            return QDir::isAbsolutePath(name) ? name : rt_.root.path(name);
        });
    for (const QString& error : reading.errors)
        rt_.log.admem(error);
    if (!reading.config)
        return;
    // The configuration window has loaded its first device: its events are rebuilt.
    tables_ = currentDevices();

    mosquitto_lib_init();
    auto sink = [this](const QString& topic, const MqttCommand& c, const QByteArray& payload) {
        // fetch_add reserves a slot before the check. With the limit of 50, a 51st waiting command
        // sees 50, returns its slot and is refused. The count drops when the queued call runs.
        if (shared_.commandsWaiting.fetch_add(1) >= kMaxCommandsWaiting) {
            shared_.commandsWaiting.fetch_sub(1);
            rt_.log.admem(QLatin1String("MQTT command refused: ") + logText(topic) +
                          QLatin1String(" -> too many commands waiting"));
            return;
        }
        // Queued onto context_, so command and tables_ are used on the main thread only. An
        // exception thrown there becomes a refusal in the log.
        QMetaObject::invokeMethod(
            &context_,
            [this, topic, c, payload] {
                shared_.commandsWaiting.fetch_sub(1);
                try {
                    command(topic, c, payload);
                } catch (const std::exception& e) {
                    refuse(topic, QString::fromLocal8Bit(e.what()));
                }
            },
            Qt::QueuedConnection);
    };
    link_ = new MqttLink(rt_.log, *reading.config, QStringLiteral(VELMAR_VERSION), shared_,
                         std::move(sink));
    thread_.setObjectName(QStringLiteral("mqtt"));
    // Moved before the thread starts, so the link's timers and queued calls run on the mqtt
    // thread.
    link_->moveToThread(&thread_);
    thread_.start();
    MqttLink* link = link_;
    QMetaObject::invokeMethod(
        link,
        [link, devices = tables_] {
            // The devices are set before start, so their wanted texts already exist when the first
            // connection queues them.
            link->setDevicesGuarded(devices);
            link->start();
        },
        Qt::QueuedConnection);
}

QString MqttModule::stop() {
    if (!link_)
        return {};
    MqttLink* link = link_;
    // Blocks until shutdown has finished on the mqtt thread. The thread is then ended and joined
    // before the link is deleted.
    QMetaObject::invokeMethod(
        link, [link] { link->shutdown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    link_ = nullptr;
    delete link;
    return {};
}

QString MqttModule::stateText() const {
    switch (shared_.state.load()) {
        case MqttShared::Connecting:
            return QStringLiteral("connecting");
        case MqttShared::Connected:
            return QStringLiteral("connected");
        case MqttShared::Disconnected:
            return QStringLiteral("disconnected");
        default:
            return QStringLiteral("off");
    }
}

void MqttModule::refuse(const QString& topic, const QString& reason) {
    rt_.log.admem(QLatin1String("MQTT command refused: ") + logText(topic) + QLatin1String(" -> ") +
                  reason);
}

void MqttModule::command(const QString& topic, const MqttCommand& c, const QByteArray& bytes) {
    // The device is looked up by id in the main thread's tables. An event command sends its
    // payload as the event text. An output command appends the suffix for ON, OFF or TOGGLE to the
    // output's name.
    const std::vector<MqttDevice>& devices = tables_;
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&c](const MqttDevice& d) { return d.id == c.id; });
    if (device == devices.end())
        return refuse(topic, QStringLiteral("unknown device"));
    const QString payload = QString::fromUtf8(bytes);
    QString event;
    if (c.output.isEmpty()) {
        event = payload;
    } else {
        const auto suffix = outputEventSuffix(bytes);
        if (!suffix)
            return refuse(
                topic, QLatin1String("unknown payload \"") + logText(payload) + QLatin1Char('"'));
        QString name;
        // A Linkel device takes the output segment as the name. Others take it as a 1-based index,
        // so output 2 names names.outputs[1]. An out-of-range or non-numeric value leaves the name
        // empty and is refused.
        if (device->blank.type == DeviceSnapshot::Type::Linkel) {
            name = c.output;
        } else {
            bool ok = false;
            const int k = c.output.toInt(&ok);
            if (ok && k >= 1 && k <= static_cast<int>(device->names.outputs.size()))
                name = device->names.outputs[std::size_t(k - 1)];
        }
        if (name.isEmpty())
            return refuse(topic, QStringLiteral("unknown output"));
        event = name + *suffix;
    }
    // A non-empty string from submit is the reason for refusal; a success is logged.
    const QString error = submission_.submit(device->name, event);
    if (!error.isEmpty())
        return refuse(topic, error);
    rt_.log.admem(QLatin1String("MQTT command: ") + logText(device->name) + QLatin1String("; ") +
                  logText(event));
}

}  // namespace velmar
