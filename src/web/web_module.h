#pragma once

// web/: the local status page and its JSON API: "web.cfg" and "web.token", an HTTP server on a
// thread of its own, the page, the script that keeps it current and the API. It reads the
// devices' state from a mailbox filled on the main thread and hands event submissions back to
// the main thread. May include every folder up to heating/; only app/ includes it.

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "events/event_submission.h"
#include "events/events_module.h"
#include "heating/heating_module.h"
#include "log/runtime.h"
#include "web/snapshot_mailbox.h"
#include "web/web_server.h"

class QThread;

namespace velmar {

class WebModule : public Module {
  public:
    WebModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
              ConfigModule& config, HeatingModule& heating);
    ~WebModule() override;

    // The device names are copied for the page at each rebuild of the tables.
    void tablesBuilt() override;
    // "web.cfg" and "web.token" are read and the server starts on its own thread.
    void started() override;
    QString stop() override;

    // The MQTT link's state for the page ("off" when not set); called on the web thread, so it
    // must be thread-safe. Set before started().
    std::function<QString()> mqttState;

    // The port listened on, 0 while not listening (any thread).
    std::uint16_t port() const;
    // The most device snapshots that ever waited in the mailbox at once.
    std::size_t mailboxPeak() const { return mailbox_.peak(); }

  private:
    template <typename F>
    void guarded(F&& f);
    void statusAccepted(const StatusChange& change);
    std::vector<WebTableEntry> table() const;
    // Main thread: an event submitted through the API.
    WebServer::Submitted submitEvent(const QString& device, const QString& event);

    Runtime& rt_;
    BusModule& bus_;
    DevicesModule& devices_;
    ConfigModule& config_;
    HeatingModule& heating_;
    EventSubmission submission_;

    SnapshotMailbox mailbox_;
    // Receiver of the calls the web thread makes into the main thread.
    QObject mainContext_;
    QThread* thread_ = nullptr;
    WebServer* server_ = nullptr;
    std::int64_t startedMs_;
};

}  // namespace velmar
