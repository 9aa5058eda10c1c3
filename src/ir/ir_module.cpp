/*
 * Wires the IR parts into the running program. It builds the timing table, the code lists and the
 * capture, then gives the capture its learning and firmware-check callbacks and fills the
 * configuration's IR hooks. It also routes the bus's IR messages to the capture and stored
 * captures to the code lists, and registers the two maintenance requests.
 */
#include "ir/ir_module.h"

namespace velmar {

// Members are initialised in declaration order, with timings before capture, so the capture
// receives the rows of a timing table that already exists.
IrModule::IrModule(Runtime& runtime, BusModule& bus, EventsModule& events, ConfigModule& config)
    : rt(runtime),
      timings(runtime, config.model, config.engine),
      codes(runtime, bus.port, config.engine, config.model),
      capture(runtime, bus.port, events.commands, config.model, timings.table.rows()) {
    capture.learn = [this](const IrTiming& row) { return timings.table.learn(row); };
    // Captures mean nothing while a controller is taking new firmware.
    capture.firmwareUploadRunning = [&config] { return config.engine.firmwareRunning(); };
    ConfigurationPartsHub& parts = config.parts;
    parts.onLoadIrLists = [this](const DeviceSettings& s) { codes.load(s.DName); };
    parts.onSaveIrCodes = [this](const DeviceSettings& s) { codes.saveircodes(s.DName); };
    parts.onLoadIrTimings = [this] {
        // When the companion flag is set, the initial work leaves the timing table unloaded.
        if (!rt.flags.linkel_companion)
            timings.load();
    };
    bus.messages.subscribe<msg::IrCode>([this](const msg::IrCode& m) { capture.ired(m); });
    // A captured code goes to the list of the button that captured it.
    QObject::connect(
        &capture, &IrCapture::codeStored, &codes, [this](IrCapture::Button b, const QString& code) {
            if (b == IrCapture::Button::UserFunctions) {
                codes.storeUserCode(code);
                return;
            }
            (b == IrCapture::Button::ExternalCodes ? codes.capturedCode : codes.buttonCode) = code;
            emit codes.changed();
        });
    using Action = DeviceRequest::Action;
    config.requests.add({
        {QStringLiteral("QLUpdateIrCodes"), 0, Action([this](const QStringList&) {
             codes.updateCodes();
             return QString();
         })},
        {QStringLiteral("QLUpdateIrTimings"), 0, Action([this](const QStringList&) {
             timings.updateRemoteTimings();
             return QString();
         })},
    });
}

}  // namespace velmar
