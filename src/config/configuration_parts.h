#pragma once

#include <functional>

#include "config/configuration.h"

namespace velmar {

// The one object behind `Configuration::parts`: each hook goes to the slot of the folder that
// owns it. The folders above config/ (the IR code lists and the IR timing table, the Outrel's
// security pages, the helper supervision, the mobile export) fill their slots when their
// modules are built. An empty slot does nothing.
class ConfigurationPartsHub : public ConfigurationParts {
  public:
    void loadIrLists(const DeviceSettings& s) override;
    void saveIrCodes(const DeviceSettings& s) override;
    void loadIrTimings() override;
    void loadRadioAndAccess(const DeviceSettings& s) override;
    QStringList externalPrograms(const DeviceSettings& s) override;
    void prepareSenselPage() override;
    void restartHelperTimer(int ms) override;
    void writeMobileConfiguration(const DeviceSettings& s) override;

    // The slots.
    std::function<void(const DeviceSettings&)> onLoadIrLists;
    std::function<void(const DeviceSettings&)> onSaveIrCodes;
    std::function<void()> onLoadIrTimings;
    std::function<void(const DeviceSettings&)> onLoadRadioAndAccess;
    std::function<QStringList(const DeviceSettings&)> onExternalPrograms;
    std::function<void()> onPrepareSenselPage;
    std::function<void(int ms)> onRestartHelperTimer;
    std::function<void(const DeviceSettings&)> onWriteMobileConfiguration;
};

}  // namespace velmar
