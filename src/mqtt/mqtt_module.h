#pragma once

// mqtt/: the MQTT client. The controllers' state as retained topics with Home Assistant
// discovery, commands from the broker into the road of event requests. Its own thread; may
// include every folder up to heating/; app/ wires it to the status page.

#include <QObject>
#include <QThread>
#include <vector>

#include "base/module.h"
#include "devices/devices_module.h"
#include "events/event_submission.h"
#include "events/events_module.h"
#include "heating/heating_module.h"
#include "log/runtime.h"
#include "mqtt/mqtt_link.h"

namespace velmar {

class MqttModule : public Module {
  public:
    // Commands from the broker waiting for the main thread, at most.
    static constexpr int kMaxCommandsWaiting = 50;

    MqttModule(Runtime& rt, DevicesModule& devices, EventsModule& events, HeatingModule& heating);
    ~MqttModule() override;

    // The devices' names and events, copied for the MQTT thread.
    void tablesBuilt() override;
    // Reads "mqtt.cfg" and, when it is there and sound, starts the client.
    void started() override;
    // The events may have been rebuilt meanwhile (a device saved): the copy follows.
    void minuteTick() override;
    // "offline" and a clean disconnect.
    QString stop() override;

    // "off", "connecting", "connected" or "disconnected"; any thread.
    QString stateText() const;
    // The most snapshots the mailbox held at once (for measurements).
    std::size_t mailboxPeak();

  private:
    void post(DeviceSnapshot s);
    void command(const QString& topic, const MqttCommand& c, const QByteArray& payload);
    void refuse(const QString& topic, const QString& reason);
    std::vector<MqttDevice> currentDevices() const;
    // Takes the current tables; they go to the MQTT thread when they changed.
    void refreshTables(bool always);

    Runtime& rt_;
    DevicesModule& devices_;
    EventsModule& events_;
    HeatingModule& heating_;
    EventSubmission submission_;
    MqttShared shared_;
    // Main-thread receiver of the commands handed over by the MQTT thread.
    QObject context_;
    QThread thread_;
    MqttLink* link_ = nullptr;
    std::vector<MqttDevice> tables_;
};

}  // namespace velmar
