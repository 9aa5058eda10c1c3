#include "config/config_module.h"

#include <QTimer>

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
    addDeviceRequest(QStringLiteral("QLSaveCfg"), [this] { model.saveSettingsAndUpdate(); });
    addDeviceRequest(QStringLiteral("QLUpdateIrCodes"), [this] { irCodes.updateCodes(); });
    addDeviceRequest(QStringLiteral("QLUpdateIrTimings"),
                     [this] { irTimings.updateRemoteTimings(); });
}

void ConfigModule::addDeviceRequest(const QString& command, std::function<void()> action) {
    rt.actions.add(command, [this, command, action](const QStringList& args) {
        const QString device = args.value(0);
        if (model.show)
            model.show();
        QTimer::singleShot(1000, &engine, [this, device, command, action] {
            if (!model.pick(device)) {
                rt.log.admem(QLatin1String("Maintenance request for an unknown device: ") + device +
                             QLatin1String(" - ") + command);
                return;
            }
            action();
        });
        return true;
    });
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
