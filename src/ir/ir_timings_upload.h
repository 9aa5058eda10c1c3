#pragma once

#include "config/configuration.h"
#include "config/upload_engine.h"
#include "ir/ir_timing.h"
#include "ir/ir_timing_table.h"
#include "log/runtime.h"

namespace velmar {

// The IR timing table of the program and "Update Remote Timings" (the maintenance request
// "QLUpdateIrTimings"): the loaded device's timing image written into its flash zone "t".
// Main thread only.
class IrTimings {
  public:
    IrTimings(Runtime& rt, Configuration& model, UploadEngine& engine);

    // Start-up: the table is created when missing and loaded (`updateirtimeings`).
    void load();

    // "Update Remote Timings" for the device loaded in the model: the processor's timing
    // factors (kept in the model), the table loaded again, and the image sent as zone "t".
    // False when the upload did not start (logged).
    bool updateRemoteTimings();
    // The upload job of the loaded device, the steps above short of starting it.
    UploadJob remoteTimingsJob();

    IrTimingTable table;

  private:
    Runtime& rt_;
    Configuration& model_;
    UploadEngine& engine_;
};

}  // namespace velmar
