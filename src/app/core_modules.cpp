#include "app/core_modules.h"

#include <QTimer>

#include "app/manager.h"
#include "base/chkint.h"

namespace velmar {

CoreModules::CoreModules(Runtime& rt, Manager& manager)
    : bus(rt, manager.AutoQuery),
      devices(rt, bus),
      events(rt, bus, devices, manager.options(), manager.UpdateAfterReset),
      panels(rt, bus, devices, events),
      config(rt, bus, devices, events),
      heating(rt, bus, devices, events, config),
      dialogs(rt, bus, devices, events, config),
      admin(rt, bus, events, config),
      media(rt, bus),
      helpers(rt, config),
      exports(rt, devices, events, config),
      mqtt(rt, devices, events, heating),
      web(rt, bus, devices, events, config, heating),
      modules_{&bus,   &devices, &events,  &panels,  &config, &heating, &dialogs,
               &admin, &media,   &helpers, &exports, &mqtt,   &web} {
    // Exports and the dialogs sit on one level: the "Execute Event" model writes each listed
    // device's mobile files through the exports, and "MobileExport" is the model's activation.
    dialogs.runEvent.exportMobileEvents = [this](const QString& device) {
        exports.exportMobileEvents(device);
    };
    exports.activateRunEvent = [this] { dialogs.runEvent.activate(); };
    web.mqttState = [this] { return mqtt.stateText(); };
    // "ApplicationReboot" is the program's own shutdown.
    rt.actions.add(
        QStringLiteral("ApplicationReboot"),
        [&manager](const QStringList&) {
            QTimer::singleShot(0, &manager, [&manager] { manager.shutdown(); });
            return true;
        },
        ActionTable::Request::Pc);
    // "RestartSmsTimer" {ms}: the start of helper supervision comes `ms` from now. Only before
    // that start or while supervision runs: not under "/offline" or after shutdown began.
    rt.actions.add(QStringLiteral("RestartSmsTimer"), [this, &manager](const QStringList& args) {
        const auto ms = parseInt32(args.value(0));
        if (!ms || *ms <= 0)
            return false;
        if (manager.smstimer.isActive() || helpers.supervising())
            manager.smstimer.start(*ms);
        return true;
    });
}

CoreModules::~CoreModules() {
    bus.joinThreads(1000);
}

void CoreModules::loadModules() {
    for (Module* m : modules_)
        m->load();
}

void CoreModules::buildDeviceTables() {
    devices.scan();
    for (Module* m : modules_)
        m->tablesBuilt();
}

void CoreModules::startSerialThread() {
    bus.startSerialThread();
}

void CoreModules::createConfigurationWindow() {
    for (Module* m : modules_)
        m->started();
}

void CoreModules::startHelperSupervision() {
    helpers.startSupervision();
}

void CoreModules::startPanelServer() {
    for (Module* m : modules_)
        m->run();
}

void CoreModules::configWindowInitialWork() {
    for (Module* m : modules_)
        m->initialWork();
}

bool CoreModules::updateAfterResetTick() {
    events.update.tick();
    return true;
}

bool CoreModules::queryCycleTick() {
    events.queryCycle.tick();
    return true;
}

void CoreModules::minuteClock() {
    for (Module* m : modules_)
        m->minuteTick();
}

void CoreModules::stopConfigurationTimers() {
    for (Module* m : modules_)
        m->stopTimers();
}

void CoreModules::closeSerialPort() {
    bus.stop();
}

// The modules above the bus close what they serve; the first error is the one reported.
QString CoreModules::stopPanelServer() {
    QString error;
    for (Module* m : modules_) {
        if (m == &bus)
            continue;
        const QString e = m->stop();
        if (error.isEmpty())
            error = e;
    }
    return error;
}

void CoreModules::joinThreads(int waitMs) {
    bus.joinThreads(waitMs);
}

}  // namespace velmar
