/*
 * Builds the security pages and wires them to the configuration module and to each other. The
 * initializer list hands every model its bus, command, upload-engine and configuration objects.
 * The constructor body fills the configuration's load callbacks, passes the Sensel zone list and
 * the remote selection on to the remote actions, and registers each model's maintenance requests.
 */
#include "security/security_module.h"

namespace velmar {

// `remoteLists` is declared before `radioRemotes` and `remoteActions`, so it is constructed before
// both members that take a reference to it.
SecurityModule::SecurityModule(Runtime& rt, BusModule& bus, DevicesModule& devices,
                               EventsModule& events, ConfigModule& config)
    : senselMasks(rt, bus.port, events.commands, config.engine, config.model, &devices.registry),
      radioRemotes(rt, bus, events.commands, config.engine, config.model, remoteLists),
      remoteActions(rt, bus.port, config.engine, config.model, remoteLists),
      accessRights(rt, bus.port, events.commands, config.engine, config.model) {
    ConfigurationPartsHub& parts = config.parts;
    parts.onLoadRadioAndAccess = [this](const DeviceSettings& s) {
        // Radio remotes are loaded only when the device's `CheckBox2` is set. Remote actions and
        // access rights are loaded at every pick.
        if (s.CheckBox2)
            radioRemotes.load();
        remoteActions.load();
        accessRights.load();
    };
    parts.onExternalPrograms = [this](const DeviceSettings&) {
        return remoteActions.externalPrograms();
    };
    parts.onPrepareSenselPage = [this] { senselMasks.load(); };
    // The Sensel zones are the zones a remote's keys can switch to; a remote picked shows its
    // actions.
    senselMasks.onZones = [this](const QStringList& zones) { remoteActions.setZones(zones); };
    radioRemotes.onSelect = [this](int k) { remoteActions.showRemote(k); };
    config.requests.add(senselRequests(senselMasks, config.model));
    config.requests.add(radioRemoteRequests(radioRemotes));
    config.requests.add(remoteActionRequests(remoteActions));
    config.requests.add(accessRightsRequests(accessRights));
}

}  // namespace velmar
