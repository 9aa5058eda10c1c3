#pragma once

// heating/: the heating and ventilation controller (the Thermel): its labels and forwarding
// table, the decoding of its status frames into its state and files, the temperatures
// forwarded to it, and the model of the "Heating System" window (its programs, event list,
// tables and configuration). May include base/, log/, lang/, bus/, devices/, events/, panels/
// and config/; the folders above may include it.

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "events/events_module.h"
#include "heating/heating_system.h"
#include "heating/heating_tables.h"
#include "heating/thermel_status.h"
#include "log/runtime.h"

namespace velmar {

// Registers the maintenance requests of the "Heating System" window: "TLLoadEvents",
// "TLRunEvent; <event>", "TLSelectProgram; <name>", "TLAddProgram; <name>",
// "TLSaveProgram; <name>" and "TLDeleteProgram; <name>".
class HeatingModule : public Module {
  public:
    // Listens to every accepted status frame; the configuration takes the Thermel's settings
    // and programs from `system`.
    HeatingModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
                  ConfigModule& config);

    // The forwarding table ("temperatures.cfg"), the labels and channel names.
    void load() override;
    // The "Heating System" window is created (after the configuration window).
    void started() override;

    Runtime& rt;
    DevicesModule& devices;
    HeatingTables tables;
    ThermelStatus status;
    HeatingSystem system;
};

}  // namespace velmar
