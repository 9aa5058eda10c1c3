#include "app/core_modules.h"

#include <QTimer>

#include "app/manager.h"
#include "base/chkint.h"

namespace velmar {

CoreModules::CoreModules(Runtime& rt, Manager& manager)
    : bus(rt),
      devices(rt, bus),
      events(rt, bus, devices, manager.options(), manager.UpdateAfterReset),
      panels(rt, bus, devices, events),
      config(rt, bus, devices, events),
      ir(rt, bus, events, config),
      security(rt, bus, devices, events, config),
      heating(rt, bus, devices, events, config),
      eventTools(rt, bus, devices, events, config),
      admin(rt, bus, events, config),
      media(rt, bus),
      siblings(rt, config),
      exports(rt, devices, events, config),
      mqtt(rt, devices, events, heating),
      web(rt, bus, devices, events, config, heating),
      modules_{&bus,        &devices, &events, &panels,   &config,  &ir,   &security, &heating,
               &eventTools, &admin,   &media,  &siblings, &exports, &mqtt, &web} {
    // Exports and the dialogs sit on one level: the "Execute Event" model writes each listed
    // device's mobile files through the exports, and "MobileExport" is the model's activation.
    eventTools.runEvent.exportMobileEvents = [this](const QString& device) {
        exports.exportMobileEvents(device);
    };
    exports.activateRunEvent = [this] { eventTools.runEvent.activate(); };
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
        if (manager.smstimer.isActive() || siblings.supervising())
            manager.smstimer.start(*ms);
        return true;
    });
    manager.setModules(modules_);
}

CoreModules::~CoreModules() {
    bus.joinThreads(1000);
}

}  // namespace velmar
