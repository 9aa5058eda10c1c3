/*
 * Sends each ConfigurationParts hook to the matching std::function slot, so other modules can
 * supply behaviour by setting a slot rather than subclassing. A call whose slot is empty does
 * nothing.
 */
#include "config/configuration_parts.h"

namespace velmar {

void ConfigurationPartsHub::loadIrLists(const DeviceSettings& s) {
    if (onLoadIrLists)
        onLoadIrLists(s);
}

void ConfigurationPartsHub::saveIrCodes(const DeviceSettings& s) {
    if (onSaveIrCodes)
        onSaveIrCodes(s);
}

void ConfigurationPartsHub::loadIrTimings() {
    if (onLoadIrTimings)
        onLoadIrTimings();
}

void ConfigurationPartsHub::loadRadioAndAccess(const DeviceSettings& s) {
    if (onLoadRadioAndAccess)
        onLoadRadioAndAccess(s);
}

QStringList ConfigurationPartsHub::externalPrograms(const DeviceSettings& s) {
    // With no slot set there are no external programs, which matches the base class's empty list.
    return onExternalPrograms ? onExternalPrograms(s) : QStringList();
}

void ConfigurationPartsHub::prepareSenselPage() {
    if (onPrepareSenselPage)
        onPrepareSenselPage();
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
