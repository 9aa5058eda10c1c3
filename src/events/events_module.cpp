/*
 * Wires the event engine together. The constructor builds the members, registers actions, routes
 * bus messages and commands to them, and hooks the query cycle to the bus timer and the update
 * sequence to the main window's timer. The Module hooks drive it after that: load registers
 * "Secu", tablesBuilt registers the polled controllers, writes maintenance files and restarts the
 * rotation, and minuteTick asks for scheduled events and the PC's events.
 */
#include "events/events_module.h"

#include <algorithm>

#include "base/chkint.h"
#include "events/event_submission.h"

namespace velmar {

// Members are built in the header's declaration order. cycle is declared before files, queryCycle
// and confirmations, so it exists before they take a reference to it.
EventsModule::EventsModule(Runtime& runtime, BusModule& busModule, DevicesModule& devicesModule,
                           const StartupOptions& options, QTimer& UpdateAfterReset)
    : rt(runtime),
      bus(busModule),
      devices(devicesModule),
      names(runtime.root, runtime.log, runtime.logFiles),
      commands(runtime, busModule.port),
      files(runtime, busModule.port, names, cycle),
      scheduler(runtime, names, files),
      queryCycle(runtime, busModule.port, devicesModule.registry, commands, files, cycle),
      update(runtime, busModule.port, commands, devicesModule.registry, UpdateAfterReset, options),
      afterRestart(runtime, busModule.port, commands, options),
      confirmations(runtime, busModule.port, cycle, devicesModule.registry),
      bluetooth(runtime),
      pcEvents(runtime, busModule.port, commands) {
    pcEvents.serialOpen = [this] { return bus.serial.isOpen(); };
    pcEvents.open = openWithAssociatedProgram;
    // An event request with a schedule: device, event, registry entry, schedule, request line.
    rt.actions.add(QStringLiteral("Schedule"), [this](const QStringList& a) {
        // QStringList::value gives an empty string for a missing argument, so a short list never
        // indexes past its end; the action reports true whatever happens.
        scheduler.encodeschedule(a.value(0), a.value(1),
                                 chkint(a.value(2), 0, EventNames::capacity, 0), a.value(3),
                                 a.value(4));
        return true;
    });
    registerEventSubmission(rt, names, files);
    rt.actions.add(QStringLiteral("RunScheduledEvents"), [this](const QStringList&) {
        scheduler.ExecScheduledEvents();
        return true;
    });
    rt.actions.add(QStringLiteral("ReloadScheduledEvents"), [this](const QStringList&) {
        pcEvents.update_pc_events();
        return true;
    });
    // Bus replies and the Sensel status share this handler, so both send through the same
    // Commands.
    const auto runCommand = [this](DeviceAddress to, const QByteArray& text) {
        commands.run_command(to, text);
    };
    bus.receive.runCommand = runCommand;
    devices.status.sensel.setRunCommand(runCommand);
    MessageDispatcher& messages = bus.messages;
    messages.subscribe<msg::Text>([this](const msg::Text& m) { confirmations.onText(m); });
    messages.subscribe<msg::Bluetooth>(
        [this](const msg::Bluetooth& m) { bluetooth.onCommands(m); });
    messages.subscribe<msg::ExternalEvent>([this](const msg::ExternalEvent& m) {
        rt.log.admem(m.line);
        // The event is logged in every case but executed only when it names a target.
        if (m.target)
            files.execeventextern(*m.target, m.event);
    });
    messages.subscribe<msg::RestartNotice>(
        [this](const msg::RestartNotice& m) { afterRestart.onRestartNotice(m.from); });
    // The query cycle's tick and the update sequence's: the bus's timer and the main window's.
    bus.port.time.onTick([this] { queryCycle.tick(); });
    // Using the timer as context ends the connection when the timer is destroyed.
    QObject::connect(&UpdateAfterReset, &QTimer::timeout, &UpdateAfterReset,
                     [this] { update.tick(); });
}

void EventsModule::load() {
    names.load_mem_secu();
}

void EventsModule::tablesBuilt() {
    registerPolledControllers(names, devices.registry);
    const DeviceRegistry& registry = devices.registry;
    for (const QString& name : registry.scannedNames) {
        // Only the first alarm_max slots of alrm are searched; a scanned name found there gets the
        // alarm device's extra maintenance files.
        const auto alarm =
            std::find_if(registry.alrm.begin(), registry.alrm.begin() + registry.alarm_max,
                         [&name](const deviceadr& d) { return d.name == name; });
        files.createmaintanance(name, alarm != registry.alrm.begin() + registry.alarm_max);
    }
    // Assigning resets the shared state in place, so the references files, queryCycle and
    // confirmations hold stay valid.
    cycle = QueryCycleState{};
    queryCycle.restart();
}

void EventsModule::minuteTick() {
    queryCycle.requestScheduled();
    pcEvents.local_events();
}

void EventsModule::cancelled() {
    // Delays the bus timer by kAfterCancelMs, tagged with the reason Cancel.
    bus.port.time.pace(kAfterCancelMs, BusReason::Cancel);
}

void EventsModule::stopTimers() {
    afterRestart.timer.stop();
    bluetooth.disablbluetooth.stop();
}

}  // namespace velmar
