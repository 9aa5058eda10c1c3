#include "config/configuration_parts.h"

namespace velmar {

void ConfigurationPartsHub::loadIrLists(const DeviceSettings& s) {
    ir_.load(s.DName);
}

void ConfigurationPartsHub::saveIrCodes(const DeviceSettings& s) {
    ir_.saveircodes(s.DName);
}

void ConfigurationPartsHub::loadIrTimings() {
    if (onLoadIrTimings)
        onLoadIrTimings();
}

void ConfigurationPartsHub::restartHelperTimer(int ms) {
    if (onRestartHelperTimer)
        onRestartHelperTimer(ms);
}

void ConfigurationPartsHub::writeMobileConfiguration(const DeviceSettings& s) {
    if (onWriteMobileConfiguration)
        onWriteMobileConfiguration(s);
}

}  // namespace velmar
