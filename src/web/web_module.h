#pragma once

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "events/events_module.h"
#include "heating/heating_module.h"
#include "log/runtime.h"

namespace velmar {

class WebModule : public Module {
  public:
    WebModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
               ConfigModule& config, HeatingModule& heating);

  private:
    Runtime& rt_;
    BusModule& bus_;
    DevicesModule& devices_;
    EventsModule& events_;
    ConfigModule& config_;
    HeatingModule& heating_;
};

}  // namespace velmar
