/*
 * Connects the main thread's device data to a `WebServer` running on its own "web" thread. Status
 * listeners put snapshots into the shared `SnapshotMailbox`, but only while a server exists, and
 * `tablesBuilt` queues the device table to the server. Commands posted by clients travel from the
 * server thread through `mainContext_`, `submitEvent` runs on the main thread, and the outcome
 * goes back through the `done` callback. `started` makes the thread and the server once, when
 * "web.cfg" allows it. `stop` shuts the server down on its own thread, moves it back to the main
 * thread and then deletes both.
 */
#include "web/web_module.h"

#include <QDeadlineTimer>
#include <QThread>
#include <exception>

#include "base/log_text.h"

namespace velmar {

WebModule::WebModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
                     ConfigModule& config, HeatingModule& heating)
    : rt_(rt),
      bus_(bus),
      devices_(devices),
      config_(config),
      heating_(heating),
      submission_(rt, events.names, events.files),
      startedMs_(rt.clock.monotonicMs()) {
    // Added after the heating module's listener: the Thermel's temperatures are current here.
    devices_.status.addListener(
        [this](const StatusChange& c) { guarded([&] { statusAccepted(c); }); });
    devices_.linkelStatus.addListener([this](const ethan& linkel) {
        guarded([&] {
            // `server_` is checked first, so no snapshot is built while there is no server.
            if (server_)
                mailbox_.put(snapshotOf(linkel, rt_.clock.now(), rt_.clock.monotonicMs()));
        });
    });
}

template <typename F>
void WebModule::guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        rt_.log.admem(QLatin1String("Web server error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        rt_.log.admem(QStringLiteral("Web server error: unknown exception"));
    }
}

WebModule::~WebModule() {
    stop();
}

void WebModule::statusAccepted(const StatusChange& c) {
    // Nothing is copied while there is no server.
    if (!server_)
        return;
    // The server takes the snapshots when a page or the API asks: no wake-up per frame.
    if (auto s = heating_.status.snapshot(c))
        mailbox_.put(std::move(*s));
}

std::vector<WebTableEntry> WebModule::table() const {
    const DeviceRegistry& r = devices_.registry;
    std::vector<WebTableEntry> out;
    // The loop is bounded by both the device count and `kMaxDeviceFiles`; slots without a name are
    // skipped.
    for (int i = 0; i < r.devstateCount && i < DeviceRegistry::kMaxDeviceFiles; ++i) {
        const an& d = r.devstate[static_cast<std::size_t>(i)];
        if (d.devname.isEmpty())
            continue;
        WebTableEntry e;
        e.address = {d.adrh, d.adrl};
        e.name = d.devname;
        e.type = snapshotType(e.address, d);
        e.names = deviceNames(d);
        out.push_back(std::move(e));
    }
    // The Linkel is added last, at its fixed address, and only when its index is in range and it
    // has a name; its `names` stay empty.
    const int linkel = r.linkelIndex;
    if (linkel >= 0 && linkel < static_cast<int>(r.ethstate.size()) &&
        !r.ethstate[static_cast<std::size_t>(linkel)].devname.isEmpty()) {
        WebTableEntry e;
        e.address = {DeviceRegistry::kLinkelAdrh, DeviceRegistry::kLinkelAdrl};
        e.name = r.ethstate[static_cast<std::size_t>(linkel)].devname;
        e.type = DeviceSnapshot::Type::Linkel;
        out.push_back(std::move(e));
    }
    return out;
}

void WebModule::tablesBuilt() {
    if (!server_)
        return;
    WebServer* server = server_;
    // `table()` is built here on the main thread and captured by value; only `setTable` runs on
    // the server thread.
    QMetaObject::invokeMethod(
        server, [server, t = table()]() mutable { server->setTable(std::move(t)); },
        Qt::QueuedConnection);
}

WebServer::Submitted WebModule::submitEvent(const QString& device, const QString& event) {
    const QString refusal = submission_.submit(device, event);
    if (!refusal.isEmpty()) {
        // Only these two refusal texts are the client's fault; any other refusal is answered as
        // Unavailable.
        const bool unknown =
            refusal == QLatin1String("unknown device") || refusal == QLatin1String("unknown event");
        rt_.log.admem(QStringLiteral("Web command refused: ") + logText(device) +
                      QStringLiteral("; ") + logText(event) + QStringLiteral(" -> ") +
                      (unknown ? refusal : QStringLiteral("not written")));
        // A request that could not be written is the server's fault, not the client's.
        return unknown ? WebServer::Submitted::Unknown : WebServer::Submitted::Unavailable;
    }
    rt_.log.admem(QStringLiteral("Web command: ") + logText(device) + QStringLiteral("; ") +
                  logText(event));
    return WebServer::Submitted::Accepted;
}

void WebModule::started() {
    // `thread_` doubles as the "already started" flag, so a second call does nothing.
    if (thread_)
        return;
    const WebConfig config = readWebConfig(rt_.root, rt_.log);
    if (!config.enabled)
        return;
    const WebToken token = loadWebToken(rt_.root, rt_.log);

    WebServer::Submit submit = [this](const QString& device, const QString& event,
                                      std::function<void(WebServer::Submitted)> done) {
        // The server calls this on its own thread; queuing onto `mainContext_` makes `submitEvent`
        // run on the main thread.
        QMetaObject::invokeMethod(
            &mainContext_,
            [this, device, event, done = std::move(done)] {
                // The default stands when `submitEvent` throws, and `done` is always called, so
                // the client always gets an answer.
                WebServer::Submitted outcome = WebServer::Submitted::Unavailable;
                try {
                    outcome = submitEvent(device, event);
                } catch (const std::exception& e) {
                    rt_.log.admem(QLatin1String("Web command refused: ") + logText(device) +
                                  QStringLiteral("; ") + logText(event) + QStringLiteral(" -> ") +
                                  QString::fromLocal8Bit(e.what()));
                }
                done(outcome);
            },
            Qt::QueuedConnection);
    };

    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("web"));
    server_ = new WebServer(rt_, mailbox_,
                            {.config = config,
                             .token = token,
                             .startedMs = startedMs_,
                             .mqttState = mqttState,
                             .submit = std::move(submit)});
    // `setTable` is called directly because the server still lives on the main thread at this
    // point; `start` is queued after the move, so it runs on the web thread.
    server_->setTable(table());
    server_->moveToThread(thread_);
    thread_->start();
    WebServer* server = server_;
    QMetaObject::invokeMethod(
        server, [server] { server->start(); }, Qt::QueuedConnection);
}

std::uint16_t WebModule::port() const {
    // The result is 0 while there is no server.
    return server_ ? server_->port() : 0;
}

QString WebModule::stop() {
    if (!thread_)
        return {};
    WebServer* server = server_;
    QThread* home = mainContext_.thread();
    // Blocks the main thread until `shutdown` has run on the web thread and the server is back on
    // the thread that owns `mainContext_`, where it can be deleted. This call must not come from
    // the web thread itself.
    QMetaObject::invokeMethod(
        server,
        [server, home] {
            server->shutdown();
            server->moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    QString error;
    // If the thread has not ended within 10 s, neither the server nor the thread is deleted and
    // the error text is returned.
    if (thread_->wait(QDeadlineTimer(10000))) {
        delete server;
        delete thread_;
    } else {
        error = QStringLiteral("the web thread did not end");
    }
    // The pointers are cleared in both cases, so a later `stop`, such as the destructor's, returns
    // at once.
    server_ = nullptr;
    thread_ = nullptr;
    return error;
}

}  // namespace velmar
