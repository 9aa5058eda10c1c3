#pragma once

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "event_tools/event_record_editor.h"
#include "event_tools/event_table.h"
#include "event_tools/events_manager.h"
#include "event_tools/run_event_model.h"
#include "events/events_module.h"
#include "log/runtime.h"

namespace velmar {

// The operator's event tools: the event table, the Events Manager and its uploads, the
// "Set Execution Date" record editor. Registers the actions "ShowEventsManager",
// "UploadEvents" (address high, low), "AutoEvent", "ReloadScheduledEvents" and "Batch"
// (macro: the "Execute Event" window submits it), and the
// maintenance requests "EventsUpdate" (a room controller's), "EventsUpdateAll",
// "EventsRecover" and "EventsRemoveObsolete" (the PC's).
class EventToolsModule : public Module {
  public:
    EventToolsModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
                     ConfigModule& config);

    // The PC's event lists ("events\LocalPC\1033.*") when missing; the "Execute Event"
    // window's language file.
    void load() override;
    void stopTimers() override;
    // The backup of the table, as at every change.
    QString stop() override;

    Runtime& rt;
    EventTable table;
    EventRecordEditor editor;
    EventsManager manager;
    RunEventModel runEvent;
};

}  // namespace velmar
