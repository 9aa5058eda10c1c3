#pragma once

#include "admin/admin_tools.h"
#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "events/events_module.h"
#include "log/runtime.h"

namespace velmar {

// The administration tools and their maintenance requests. With "/admin": "AdminMTest",
// "AdminLoopTest", "AdminUart <speed> <parity>", "AdminAddress <h> <l>", "AdminAddressAny <h>
// <l>", "AdminSNFlash SN|SN2 <m>", "AdminSNClear <m>"; with "/superadmin": "AdminOLConfig
// direct|drivers <mode> <key>" (the key "-" for none) and "AdminHCS <nr> <mode>". Each runs on
// the named device as its button would; without its switch it is refused.
class AdminModule : public Module {
  public:
    AdminModule(Runtime& rt, BusModule& bus, EventsModule& events, ConfigModule& config);

    Runtime& rt;
    AdminTools tools;
};

}  // namespace velmar
