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
      parts(irCodes) {
    model.parts = &parts;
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
}

void ConfigModule::addDeviceRequest(const QString& command, int arguments, DeviceRequest action) {
    auto refused = [this, command](const QString& device, const QStringList& args,
                                   const QString& reason) {
        rt.log.admem(QLatin1String("Maintenance request refused: ") + logText(device) +
                     QLatin1String(" - ") +
                     logText((QStringList(command) + args).join(QLatin1String("; "))) +
                     QLatin1String(" -> ") + reason);
    };
    rt.actions.add(
        command,
        [this, command, arguments, action, refused](const QStringList& request) {
            const QString device = request.value(0);
            const QStringList args = request.mid(1);
            if (args.size() != arguments) {
                refused(device, args,
                        arguments == 0 ? QStringLiteral("it takes no argument")
                                       : QStringLiteral("it takes %1 argument%2")
                                             .arg(arguments)
                                             .arg(arguments == 1 ? "" : "s"));
                return false;
            }
            if (model.show)
                model.show();
            QTimer::singleShot(1000, &engine, [this, device, command, args, action, refused] {
                if (!model.pick(device)) {
                    rt.log.admem(QLatin1String("Maintenance request for an unknown device: ") +
                                 logText(device) + QLatin1String(" - ") + command);
                    return;
                }
                const QString reason = action(args);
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
