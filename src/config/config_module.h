#pragma once

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/access_rights.h"
#include "config/alarm_devices.h"
#include "config/configuration.h"
#include "config/configuration_parts.h"
#include "config/ir_capture.h"
#include "config/ir_codes.h"
#include "config/ir_timings_upload.h"
#include "config/radio_remotes.h"
#include "config/remote_actions.h"
#include "config/remote_lists.h"
#include "config/sensel_masks.h"
#include "config/upload_engine.h"
#include "devices/devices_module.h"
#include "events/events_module.h"
#include "log/runtime.h"

namespace velmar {

// The configuration of the running program: the upload engine (fed by the bus's block written
// and refused messages) and the configuration window's model. Registers the maintenance action
// "QLSaveCfg" ("Save Settings and Update" of the named device), "QLUpdateIrCodes" ("Update
// Codes") and "QLUpdateIrTimings" ("Update Remote Timings").
class ConfigModule : public Module {
  public:
    ConfigModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events);

    // The configuration window is created: the device list and its first device.
    void started() override;
    // `doinitialstuff` (the IR timing table with it, unless the program is the Linkel's
    // companion).
    void initialWork() override;
    // `stopConfigurationTimers`: `SendCfg` and `TimeOut`.
    void stopTimers() override;

    Runtime& rt;
    UploadEngine engine;
    Configuration model;
    IrTimings irTimings;
    // The IR code lists ("Update Codes": the maintenance action "QLUpdateIrCodes").
    IrCodeLists irCodes;
    // Captures of remote controls through a room controller ("eIRSCAN"), and learning.
    IrCapture irCapture;
    // The one `ConfigurationParts` of the model; modules above fill its slots when they load.
    ConfigurationPartsHub parts;
    // The "Device Settings" dialog's model: alarm devices and the PC entry. Registers "DSSave"
    // (save the device as its file stands), "DSReset", "DSDisable" and "DSEnable".
    AlarmDevices alarmDevices;
    // The Outrel's security pages: Sensel masks and zones ("SNProgram", "SNZone"), radio remotes
    // ("QLUpdateRfCodes") and what their keys and the external events do ("OLUpdatePrograms",
    // "QLCreateMifareCard"); any controller's access cards ("QLUpdateAccessRights",
    // "QLInitCardReader", "CardCreate").
    SenselMasks senselMasks;
    RemoteLists remoteLists;
    RadioRemotes radioRemotes;
    RemoteActions remoteActions;
    AccessRights accessRights;

    // A controller's maintenance request "PC; <device>; <command>[; <argument>..]", run as the
    // operator would: the window shown, one second later the device picked and the action run
    // with the request's arguments (without the device). It takes exactly `arguments` of them;
    // another count is refused at once. The action returns why it refused, empty when it ran.
    // Refusals log "Maintenance request refused: <device> - <command> -> <reason>". The event
    // scan has paused the query cycle meanwhile; nothing here blocks.
    using DeviceRequest = std::function<QString(const QStringList& args)>;
    // How many arguments a request takes: exactly n, or from `min` to `max`.
    struct Arguments {
        Arguments(int n) : min(n), max(n) {}  // NOLINT: a plain count reads best at the call
        Arguments(int lo, int hi) : min(lo), max(hi) {}
        int min;
        int max;
    };
    void addDeviceRequest(const QString& command, Arguments arguments, DeviceRequest action);
    // The same for a device the configuration window does not hold (an alarm device, the PC
    // entry): nothing is shown or picked; the action gets the device's name.
    using NamedRequest = std::function<QString(const QString& device, const QStringList& args)>;
    void addNamedRequest(const QString& command, Arguments arguments, NamedRequest action);

  private:
    void addRequest(const QString& command, Arguments arguments, bool pick, NamedRequest action);
};

}  // namespace velmar
