#pragma once

// config/: the controllers' configuration: device files, settings, the configuration image, the
// EEPROM programs, firmware, the alarm devices' dialog, the upload engine that carries every
// block upload, the dispatcher of the controllers' maintenance requests and the configuration
// window. May include every folder up to events/ (and panels/'s level-mates never); ir/,
// security/ and the folders above include it.

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/alarm_devices.h"
#include "config/configuration.h"
#include "config/configuration_parts.h"
#include "config/device_requests.h"
#include "config/upload_engine.h"
#include "devices/devices_module.h"
#include "events/events_module.h"
#include "log/runtime.h"

namespace velmar {

// The configuration of the running program: the upload engine (fed by the bus's block written
// and refused messages), the configuration window's model, the alarm devices' dialog and the
// request dispatcher. Registers the maintenance requests "QLSaveCfg" ("Save Settings and
// Update" of the named device), "QuartelFlash" (the firmware), "QLUpdateProfiles" and
// "QLDownloadProfiles" (the EEPROM programs), and the dialog's "DSSave" (the device saved and
// sent as its file stands), "DSReset", "DSDisable" and "DSEnable".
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
    // The one `ConfigurationParts` of the model; the modules above fill its slots.
    ConfigurationPartsHub parts;
    // The "Device Settings" dialog's model: alarm devices and the PC entry.
    AlarmDevices alarmDevices;
    // The controllers' maintenance requests: each folder hands its table to it.
    DeviceRequests requests;

  private:
    DeviceRequestTable ownRequests();
};

}  // namespace velmar
