#include "config/configuration_parts.h"

#include "config/access_rights.h"
#include "config/radio_remotes.h"
#include "config/remote_actions.h"
#include "config/sensel_masks.h"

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

void ConfigurationPartsHub::loadRadioAndAccess(const DeviceSettings& s) {
    if (radio && s.CheckBox2)
        radio->load();
    if (actions)
        actions->load();
    if (access)
        access->load();
}

QStringList ConfigurationPartsHub::externalPrograms(const DeviceSettings&) {
    return actions ? actions->externalPrograms() : QStringList();
}

void ConfigurationPartsHub::prepareSenselPage() {
    if (sensels)
        sensels->load();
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
