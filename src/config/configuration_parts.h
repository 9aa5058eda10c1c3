#pragma once

#include <functional>

#include "config/configuration.h"
#include "config/ir_codes.h"

namespace velmar {
class SenselMasks;
class RadioRemotes;
class RemoteActions;
class AccessRights;
}  // namespace velmar

namespace velmar {

// The one object behind `Configuration::parts`: each hook goes to the part that owns it. The IR
// code lists and the security pages are parts of config/ and are called directly; what modules
// above config/ add (the IR timing table's loader, the helper supervision's timer, the mobile
// export) they put into a slot when they load. An empty slot does nothing, as does every hook no
// part owns yet.
class ConfigurationPartsHub : public ConfigurationParts {
  public:
    explicit ConfigurationPartsHub(IrCodeLists& ir) : ir_(ir) {}

    void loadIrLists(const DeviceSettings& s) override;
    void saveIrCodes(const DeviceSettings& s) override;
    void loadIrTimings() override;
    // The Outrel's pages (remotes, their actions, external events) and any controller's cards.
    void loadRadioAndAccess(const DeviceSettings& s) override;
    QStringList externalPrograms(const DeviceSettings& s) override;
    void prepareSenselPage() override;
    void restartHelperTimer(int ms) override;
    void writeMobileConfiguration(const DeviceSettings& s) override;

    // The slots.
    std::function<void()> onLoadIrTimings;
    std::function<void(int ms)> onRestartHelperTimer;
    std::function<void(const DeviceSettings&)> onWriteMobileConfiguration;
    // The parts of config/ behind the security pages; set by the configuration module.
    SenselMasks* sensels = nullptr;
    RadioRemotes* radio = nullptr;
    RemoteActions* actions = nullptr;
    AccessRights* access = nullptr;

  private:
    IrCodeLists& ir_;
};

}  // namespace velmar
