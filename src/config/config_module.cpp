/*
 * Wires together the configuration engine, its model, the Device Settings model and the request
 * table that maintenance commands are looked up in. The constructor gives the model the parts and
 * registers the module's own requests. Firmware, profile and save requests go to the model; "DS"
 * requests drive AlarmDevices exactly as the dialog would, on the named device's file as it
 * stands.
 */
#include "config/config_module.h"

#include "config/profiles.h"

namespace velmar {

ConfigModule::ConfigModule(Runtime& runtime, BusModule& bus, DevicesModule& devices,
                           EventsModule& events)
    : rt(runtime),
      engine(runtime, bus.port, bus.messages),
      model(runtime, bus, devices, events, engine),
      alarmDevices(runtime, bus.port),
      requests(runtime, model, engine) {
    // The model is handed the parts it reaches through this pointer.
    model.parts = &parts;
    requests.add(ownRequests());
}

DeviceRequestTable ConfigModule::ownRequests() {
    using Action = DeviceRequest::Action;
    DeviceRequestTable table{
        {QStringLiteral("QLSaveCfg"), 0, Action([this](const QStringList&) {
             model.saveSettingsAndUpdate();
             return QString();
         })},
        // Every check of the firmware runs before the controller is told to erase itself; the
        // upgrade logs its own refusals.
        {QStringLiteral("QuartelFlash"), 0, Action([this](const QStringList&) {
             model.upgradeFirmware();
             return QString();
         })},
        // The programs log their own refusals.
        {QStringLiteral("QLUpdateProfiles"), 0, Action([this](const QStringList&) {
             model.profiles().updateProfiles();
             return QString();
         })},
        {QStringLiteral("QLDownloadProfiles"), 0, Action([this](const QStringList&) {
             model.profiles().downloadProfiles();
             return QString();
         })},
    };
    // The dialog's actions on one of its devices, as its file stands.
    const auto dialogRequest = [this](const char* command, bool (AlarmDevices::*act)(),
                                      const char* failed) {
        return DeviceRequest(
            QLatin1String(command), 0,
            DeviceRequest::NamedAction(
                [this, act, failed](const QString& device, const QStringList&) -> QString {
                    // The dialog is shown first when a window is attached, so the request runs
                    // with it visible.
                    if (alarmDevices.show)
                        alarmDevices.show();
                    // The lists are read afresh so the request sees the files as they stand now,
                    // not a stale list.
                    alarmDevices.open();
                    const int k = alarmDevices.indexOf(device);
                    // Each failure returns a short reason; an empty string means the action
                    // succeeded.
                    if (k < 0)
                        return QStringLiteral("not a device of Device Settings");
                    if (!alarmDevices.showDevice(k))
                        return QStringLiteral("its file cannot be read");
                    // The member pointer lets save, reset, disable and enable share this one
                    // lookup path.
                    return (alarmDevices.*act)() ? QString() : QLatin1String(failed);
                }));
    };
    // save() fails both when refused and when the frame did not go out, hence the joined reason.
    table.push_back(dialogRequest("DSSave", &AlarmDevices::save, "not saved or not sent"));
    table.push_back(dialogRequest("DSReset", &AlarmDevices::reset, "not sent"));
    table.push_back(dialogRequest("DSDisable", &AlarmDevices::disable, "not sent"));
    table.push_back(dialogRequest("DSEnable", &AlarmDevices::enable, "not sent"));
    return table;
}

void ConfigModule::started() {
    model.create();
}

void ConfigModule::initialWork() {
    model.doinitialstuff();
}

void ConfigModule::stopTimers() {
    engine.stop();
}

}  // namespace velmar
