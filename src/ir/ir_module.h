#pragma once

// ir/: infrared learning: the capture of remote controls through a room controller and its
// analysis, the IR timing table and its flash-zone upload, the room controllers' IR code lists
// and their memory blocks, and the "Remote Control" page. May include every folder up to
// config/ (never security/, its level-mate); heating/ and the folders above include it.

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "events/events_module.h"
#include "ir/ir_capture.h"
#include "ir/ir_codes.h"
#include "ir/ir_timings_upload.h"
#include "log/runtime.h"

namespace velmar {

// The infrared side of the running program. Fills the configuration's IR slots (the lists at
// every pick, the codes kept at every save, the timing table at the initial work), takes the
// bus's IR captures, and registers the maintenance requests "QLUpdateIrCodes" ("Update Codes")
// and "QLUpdateIrTimings" ("Update Remote Timings").
class IrModule : public Module {
  public:
    IrModule(Runtime& rt, BusModule& bus, EventsModule& events, ConfigModule& config);

    Runtime& rt;
    IrTimings timings;
    // The IR code lists ("Update Codes").
    IrCodeLists codes;
    // Captures of remote controls through a room controller ("eIRSCAN"), and learning.
    IrCapture capture;
};

}  // namespace velmar
