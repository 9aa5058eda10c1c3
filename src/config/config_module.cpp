#include "config/config_module.h"

#include <QTimer>

#include "base/log_text.h"
#include "config/profiles.h"

namespace velmar {

ConfigModule::ConfigModule(Runtime& runtime, BusModule& bus, DevicesModule& devices,
                           EventsModule& events)
    : rt(runtime),
      engine(runtime, bus.port, bus.messages),
      model(runtime, bus, devices, events, engine),
      irTimings(runtime, model, engine),
      irCodes(runtime, bus.port, engine, model),
      irCapture(runtime, bus.port, events.commands, model, irTimings.table.rows(),
                [this](const IrTiming& row) { return irTimings.table.learn(row); }),
      parts(irCodes),
      alarmDevices(runtime, bus.port),
      senselMasks(runtime, bus.port, events.commands, engine, model, &devices.registry),
      radioRemotes(runtime, bus.port, bus.messages, events.commands, engine, model, remoteLists),
      remoteActions(runtime, bus.port, engine, model, remoteLists),
      accessRights(runtime, bus.port, events.commands, engine, model) {
    model.parts = &parts;
    parts.sensels = &senselMasks;
    parts.radio = &radioRemotes;
    parts.actions = &remoteActions;
    parts.access = &accessRights;
    // The Sensel zones are the zones a remote's keys can switch to; a remote picked shows its
    // actions.
    senselMasks.onZones = [this](const QStringList& zones) { remoteActions.setZones(zones); };
    radioRemotes.onSelect = [this](int k) { remoteActions.showRemote(k); };
    addSenselRequests(*this, senselMasks);
    addRadioRemoteRequests(*this, radioRemotes);
    addRemoteActionRequests(*this, remoteActions);
    addAccessRightsRequests(*this, accessRights);
    parts.onLoadIrTimings = [this] {
        if (!rt.flags.linkel_companion)
            irTimings.load();
    };
    bus.messages.subscribe<msg::IrCode>([this](const msg::IrCode& m) { irCapture.ired(m); });
    // A captured code goes to the list of the button that captured it.
    QObject::connect(&irCapture, &IrCapture::codeStored, &irCodes,
                     [this](IrCapture::Button b, const QString& code) {
                         if (b == IrCapture::Button::UserFunctions) {
                             irCodes.storeUserCode(code);
                             return;
                         }
                         (b == IrCapture::Button::ExternalCodes ? irCodes.capturedCode
                                                                : irCodes.buttonCode) = code;
                         emit irCodes.changed();
                     });
    addDeviceRequest(QStringLiteral("QLSaveCfg"), 0, [this](const QStringList&) {
        model.saveSettingsAndUpdate();
        return QString();
    });
    addDeviceRequest(QStringLiteral("QLUpdateIrCodes"), 0, [this](const QStringList&) {
        irCodes.updateCodes();
        return QString();
    });
    // Every check of the firmware runs before the controller is told to erase itself; the
    // upgrade logs its own refusals.
    addDeviceRequest(QStringLiteral("QuartelFlash"), 0, [this](const QStringList&) {
        model.upgradeFirmware();
        return QString();
    });
    // Captures mean nothing while a controller is taking new firmware.
    irCapture.firmwareUploadRunning = [this] { return engine.firmwareRunning(); };
    addDeviceRequest(QStringLiteral("QLUpdateIrTimings"), 0, [this](const QStringList&) {
        irTimings.updateRemoteTimings();
        return QString();
    });
    // The programs log their own refusals.
    addDeviceRequest(QStringLiteral("QLUpdateProfiles"), 0, [this](const QStringList&) {
        model.profiles().updateProfiles();
        return QString();
    });
    addDeviceRequest(QStringLiteral("QLDownloadProfiles"), 0, [this](const QStringList&) {
        model.profiles().downloadProfiles();
        return QString();
    });
    // The dialog's actions on one of its devices, as its file stands.
    const auto dialogRequest = [this](const char* command, bool (AlarmDevices::*act)(),
                                      const char* failed) {
        addNamedRequest(QLatin1String(command), 0,
                        [this, act, failed](const QString& device, const QStringList&) -> QString {
                            if (alarmDevices.show)
                                alarmDevices.show();
                            alarmDevices.open();
                            const int k = alarmDevices.indexOf(device);
                            if (k < 0)
                                return QStringLiteral("not a device of Device Settings");
                            if (!alarmDevices.showDevice(k))
                                return QStringLiteral("its file cannot be read");
                            return (alarmDevices.*act)() ? QString() : QLatin1String(failed);
                        });
    };
    dialogRequest("DSSave", &AlarmDevices::save, "not saved or not sent");
    dialogRequest("DSReset", &AlarmDevices::reset, "not sent");
    dialogRequest("DSDisable", &AlarmDevices::disable, "not sent");
    dialogRequest("DSEnable", &AlarmDevices::enable, "not sent");
}

void ConfigModule::addDeviceRequest(const QString& command, Arguments arguments,
                                    DeviceRequest action) {
    addRequest(command, arguments, true,
               [action](const QString&, const QStringList& args) { return action(args); });
}

void ConfigModule::addNamedRequest(const QString& command, Arguments arguments,
                                   NamedRequest action) {
    addRequest(command, arguments, false, std::move(action));
}

void ConfigModule::addRequest(const QString& command, Arguments arguments, bool pick,
                              NamedRequest action) {
    auto refused = [this, command](const QString& device, const QStringList& args,
                                   const QString& reason) {
        rt.log.admem(QLatin1String("Maintenance request refused: ") + logText(device) +
                     QLatin1String(" - ") +
                     logText((QStringList(command) + args).join(QLatin1String("; "))) +
                     QLatin1String(" -> ") + reason);
    };
    rt.actions.add(
        command,
        [this, command, arguments, pick, action, refused](const QStringList& request) {
            const QString device = request.value(0);
            const QStringList args = request.mid(1);
            if (args.size() < arguments.min || args.size() > arguments.max) {
                const QString count =
                    arguments.min == arguments.max
                        ? QString::number(arguments.min)
                        : QStringLiteral("%1 to %2").arg(arguments.min).arg(arguments.max);
                refused(device, args,
                        arguments.max == 0 ? QStringLiteral("it takes no argument")
                                           : QStringLiteral("it takes %1 argument%2")
                                                 .arg(count)
                                                 .arg(arguments.max == 1 ? "" : "s"));
                return false;
            }
            if (pick && model.show)
                model.show();
            QTimer::singleShot(1000, &engine, [this, device, command, args, pick, action, refused] {
                if (pick && !model.pick(device)) {
                    rt.log.admem(QLatin1String("Maintenance request for an unknown device: ") +
                                 logText(device) + QLatin1String(" - ") + command);
                    return;
                }
                const QString reason = action(device, args);
                if (!reason.isEmpty())
                    refused(device, args, reason);
            });
            return true;
        },
        ActionTable::Request::Device);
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
