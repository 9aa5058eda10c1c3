/*
 * Wires the export parts to the rest of the program. load() registers the Pocketview callback and
 * the GenerateLayers and MobileExport actions. Every export runs through guarded(), so an
 * exception in one is logged as "Error in <what>: <message>" instead of escaping from the callback
 * or action.
 */
#include "exports/exports_module.h"

#include <exception>

namespace velmar {

ExportsModule::ExportsModule(Runtime& rt, DevicesModule& devices, EventsModule& events,
                             ConfigModule& config)
    : files(rt),
      mobile(files, events.names),
      layers(files),
      pocketview(files, devices.registry),
      rt_(rt),
      config_(config) {}

void ExportsModule::guarded(const char* what, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        rt_.log.admem(QLatin1String("Error in ") + QLatin1String(what) + QLatin1String(": ") +
                      QString::fromLocal8Bit(e.what()));
    } catch (...) {
        rt_.log.admem(QLatin1String("Error in ") + QLatin1String(what) +
                      QLatin1String(": unknown failure"));
    }
}

void ExportsModule::load() {
    config_.parts.onWriteMobileConfiguration = [this](const DeviceSettings& s) {
        guarded("Pocketview export", [this, &s] { pocketview.write(s); });
    };
    rt_.actions.add(QStringLiteral("GenerateLayers"), [this](const QStringList&) {
        guarded("layer generation", [this] { layers.generate(); });
        return true;
    });
    rt_.actions.add(QStringLiteral("MobileExport"), [this](const QStringList&) {
        // MobileExport reports false only when activateRunEvent has not been set; an export that
        // fails inside guarded() still returns true.
        if (!activateRunEvent)
            return false;
        guarded("mobile export", [this] { activateRunEvent(); });
        return true;
    });
}

void ExportsModule::tablesBuilt() {
    // The mobile files are rebuilt after the tables only when the mobile flag is set.
    if (rt_.flags.mobile)
        guarded("mobile export", [this] { mobile.scandevs(); });
}

void ExportsModule::exportMobileEvents(const QString& deviceName) {
    guarded("mobile export", [this, &deviceName] { mobile.exportMobileEvents(deviceName); });
}

}  // namespace velmar
