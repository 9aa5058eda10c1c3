/*
 * Builds the threshold lists: the voltage list for every input, with temperature curves from the
 * state's RCAL and vcc for input 2 and, when flagged, input 3.
 */
#include "config/threshold_lists.h"

#include "config/device_settings.h"
#include "devices/device_state.h"

namespace velmar {

ThresholdLists thresholdListsFor(const an* state, bool input3Temperature) {
    ThresholdLists lists;
    lists.fill(valueLists().voltage);
    lists[1] = state ? temperatureCurve(state->RCAL[1], state->vcc) : QStringList();
    if (input3Temperature)
        lists[2] = state ? temperatureCurve(state->RCAL[2], state->vcc) : QStringList();
    return lists;
}

}  // namespace velmar
