#pragma once

#include <functional>

#include "base/module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "events/events_module.h"
#include "exports/export_files.h"
#include "exports/layers.h"
#include "exports/mobile_export.h"
#include "exports/pocketview.h"
#include "log/runtime.h"

namespace velmar {

// The exports of the running program. With `mobile` each build of the device tables writes the
// HTML pages and the mobile lists; every configuration save writes the Pocketview set. Registers
// "GenerateLayers" ("/cdr" and the hidden "Generate layers" button) and "MobileExport" (the
// run-event dialog's activation, through `activateRunEvent`).
class ExportsModule : public Module {
  public:
    ExportsModule(Runtime& rt, DevicesModule& devices, EventsModule& events, ConfigModule& config);

    // The actions and the configuration save's Pocketview slot.
    void load() override;
    // With `mobile`: the pages and lists of `scandevs`.
    void tablesBuilt() override;

    // The six mobile event files of one registered device (the run-event dialog's activation
    // calls it for every device it lists).
    void exportMobileEvents(const QString& deviceName);

    // The run-event dialog's activation; set by the application. "MobileExport" refuses while
    // it is unset.
    std::function<void()> activateRunEvent;

    ExportFiles files;
    MobileExports mobile;
    LayerExport layers;
    Pocketview pocketview;

  private:
    // Runs `work`, logging what escapes it instead of letting it reach the event loop.
    void guarded(const char* what, const std::function<void()>& work);

    Runtime& rt_;
    ConfigModule& config_;
};

}  // namespace velmar
