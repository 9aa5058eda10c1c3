/*
 * Assembles the event tools and connects them to the rest of the runtime. The constructor builds
 * the table, the record editor, the Events Manager and the run-event model, giving them the shared
 * bus port, device registry, upload engine and event files. It then fills the manager's hooks:
 * macro lines expand through the editor, the editor commits through the manager, and finished
 * uploads come back to the manager. Finally it registers the operator actions and the device and
 * PC maintenance requests in the runtime's action table.
 */
#include "event_tools/event_tools_module.h"

#include <QTimer>

#include "base/chkint.h"
#include "base/log_text.h"

namespace velmar {

namespace {

// A request's action runs one second after its file was taken, as the operator's would.
constexpr int kRequestDelayMs = 1000;

}  // namespace

EventToolsModule::EventToolsModule(Runtime& runtime, BusModule& bus, DevicesModule& devices,
                                   EventsModule& events, ConfigModule& config)
    : rt(runtime),
      table(runtime),
      editor(runtime, devices.registry),
      manager(runtime, bus.port, devices.registry, config.engine, table),
      runEvent(runtime, bus.port, events.names, events.files) {
    // The manager's expandMacros skips every macro line while this hook is empty, so without it no
    // macro records are made.
    manager.expand = [this](const EventRecord& macro, const QString& device, const QString& event) {
        return editor.expandMacroLine(macro, device, event);
    };
    manager.restartHelperTimer = [&config](int ms) { config.model.parts->restartHelperTimer(ms); };
    manager.reloadPcEvents = [&events] { events.pcEvents.update_pc_events(); };
    // Stores go through the manager, which also selects the stored record in its view.
    editor.commit = [this](const EventRecord& r) { return manager.store(r); };
    config.engine.onFinished(
        [this](const UploadJob& job, bool written) { manager.uploadFinished(job, written); });

    ActionTable& actions = rt.actions;
    actions.add(QStringLiteral("ShowEventsManager"), [this](const QStringList&) {
        manager.show(true);
        return true;
    });
    actions.add(QStringLiteral("UploadEvents"), [this](const QStringList& a) {
        // The two arguments are the device's high and low address, which updateeventstodev looks
        // up in the registry.
        manager.updateeventstodev(chkint(a.value(0), 0, 255, 0), chkint(a.value(1), 0, 255, 0));
        return true;
    });
    // Refused while an upload to all devices runs: the manager says so.
    actions.add(QStringLiteral("AutoEvent"), [this](const QStringList&) {
        manager.updateToAllDevices();
        return true;
    });
    actions.add(QStringLiteral("ReloadScheduledEvents"), [this, &events](const QStringList&) {
        // The table is reopened and the view rebuilt before the PC's event lists are updated from
        // it.
        manager.open();
        events.pcEvents.update_pc_events();
        return true;
    });
    // A request for the device "Batch": the macro is submitted as the window's "Run" would.
    actions.add(QStringLiteral("Batch"), [this](const QStringList& a) {
        runEvent.runMacro(a.value(0));
        return true;  // a macro that cannot be read is logged by the model
    });
    actions.add(
        QStringLiteral("EventsUpdate"),
        [this](const QStringList& a) {
            const QString device = a.value(0);
            // The device name is copied into the delayed call because the argument list no longer
            // exists when it runs. With the manager as context, the call is dropped if the manager
            // is gone by then.
            QTimer::singleShot(kRequestDelayMs, &manager,
                               [this, device] { manager.updateDevice(device); });
            return true;
        },
        ActionTable::Request::Device);
    actions.add(
        QStringLiteral("EventsUpdateAll"),
        [this](const QStringList&) {
            QTimer::singleShot(kRequestDelayMs, &manager, [this] { manager.updateToAllDevices(); });
            return true;
        },
        ActionTable::Request::Pc);
    actions.add(
        QStringLiteral("EventsRecover"),
        [this](const QStringList&) {
            // The record count is read after recovery, so it is what the recovered table holds.
            if (manager.recover())
                rt.log.admem(QLatin1String("Events database recovered: ") +
                             QString::number(table.records().size()) + QLatin1String(" records"));
            return true;
        },
        ActionTable::Request::Pc);
    actions.add(
        QStringLiteral("EventsRemoveObsolete"),
        [this](const QStringList&) {
            const int n = manager.removeObsolete();
            // A negative count means the table could not be opened, and then nothing is logged.
            if (n >= 0)
                rt.log.admem(QLatin1String("Obsolete events removed: ") + QString::number(n));
            return true;
        },
        ActionTable::Request::Pc);
}

void EventToolsModule::load() {
    createPcEventLists(rt);
    runEvent.loadLanguage();
}

void EventToolsModule::stopTimers() {
    // After this, neither the upload to all devices nor the run model gets another timer tick.
    manager.SendTimer.stop();
    runEvent.RunTimer.stop();
}

QString EventToolsModule::stop() {
    manager.shutdown();
    return {};
}

}  // namespace velmar
