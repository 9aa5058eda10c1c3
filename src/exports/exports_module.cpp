#include "exports/exports_module.h"

namespace velmar {

ExportsModule::ExportsModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
                       ConfigModule& config, HeatingModule& heating)
    : rt_(rt), bus_(bus), devices_(devices), events_(events), config_(config), heating_(heating) {}

}  // namespace velmar
