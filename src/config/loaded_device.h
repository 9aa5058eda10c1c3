#pragma once

#include "config/device_files.h"
#include "config/device_settings.h"
#include "config/thermel_source.h"

namespace velmar {

// The device the configuration window has loaded, as the parts that work on it read it: its
// position in the device list (-1: none), the address it was loaded from, its fields, the
// threshold lists of its analogue inputs, and the heating controller's side (set by the heating
// module; nullptr: 1-1 is not saved).
struct LoadedDevice {
    DeviceSettings settings;
    int wasadrh = 55;
    int wasadrl = 55;
    int current = -1;
    ThresholdLists thresholds;
    ThermelSource* thermel = nullptr;
};

}  // namespace velmar
