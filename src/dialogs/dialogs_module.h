#pragma once

#include "base/module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "events/events_module.h"
#include "log/runtime.h"

namespace velmar {

// The operator's event dialogs: the event table, the Events Manager and its uploads, the
// "Set Execution Date" record editor. Registers "ShowEventsManager", "UploadEvents",
// "AutoEvent", "ReloadScheduledEvents" and the maintenance requests of the event table.
class DialogsModule : public Module {
  public:
    DialogsModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
                  ConfigModule& config);

    Runtime& rt;
};

}  // namespace velmar
