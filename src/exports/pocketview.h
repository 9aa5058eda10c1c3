#pragma once

#include <QStringList>

#include "config/device_settings.h"
#include "devices/registry.h"
#include "exports/export_files.h"

namespace velmar {

// The mobile remote control program's set: "Pocketview\AlarmSensors.txt" (the names of input
// expanders 1-3) and "Pocketview\devs\" + name + ".dev" of the device being saved.
class Pocketview {
  public:
    Pocketview(ExportFiles& files, const DeviceRegistry& registry)
        : files_(files), registry_(registry) {}

    // Both files, from the settings as they are saved (H and L from the address fields).
    void write(const DeviceSettings& s);

    // The device file's lines: name, H, L, the type line where one applies ("TL" at 1,1, "OL" at
    // 2,<5, "QL" above 2), the 8 analogue captions, 8 empty lines, outputs 1-35, the digital and
    // the fast inputs.
    static QStringList deviceLines(const DeviceSettings& s);
    // Expanders 1, 2, 3: the 39 input names, then "40".
    QStringList alarmSensorLines() const;

  private:
    ExportFiles& files_;
    const DeviceRegistry& registry_;
};

}  // namespace velmar
