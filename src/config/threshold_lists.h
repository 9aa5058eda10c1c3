#pragma once

#include "config/device_files.h"

namespace velmar {

struct an;

// The lists of the thresholds of a device's analogue inputs 1..8 for its calibration: the
// voltage list for every input, but a temperature curve from the device's state record for
// input 2, and for input 3 when it measures temperature. Without a state record input 2 (and a
// temperature input 3) has no list, so a stored text stays as it is. Loads nothing.
ThresholdLists thresholdListsFor(const an* state, bool input3Temperature);

}  // namespace velmar
