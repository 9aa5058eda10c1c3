#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/device_address.h"
#include "devices/device_state.h"
#include "devices/status_change.h"

namespace velmar {

// A copy of one controller's decoded state, taken on the main thread after an accepted frame
// and handed to the threads that publish it (MQTT, the status page). Raw values only: the texts
// are made on those threads by `snapshotItems`.
struct DeviceSnapshot {
    enum class Type { Room, Outrel, Thermel, Linkel };

    DeviceAddress address;
    Type type = Type::Room;
    QString name;
    // When the frame was accepted (wall clock for display, monotonic for the 240 s rule).
    QDateTime seen;
    std::int64_t seenMs = 0;

    // Room, external and heating controllers: outputs 1..32 (Thermel 1..24), digital inputs
    // 1..8, fast inputs 1..8, channels 1..8 in % of full scale, the channels' temperatures.
    std::array<bool, 35> out{};
    std::array<bool, 8> in{};
    std::array<bool, 8> fast{};
    std::array<double, 8> channel{};
    std::array<double, 8> temperature{};
    // Channel 3 measures temperature (".dev" line 243 "ON").
    bool channel3Temperature = false;
    std::int32_t program = 0;
    // External controller: zone and the expanders' alarm text ("" for none).
    std::int32_t zone = 0;
    QString alarm;
    // Heating controller: the 16 temperatures (`HADC`).
    std::array<double, 16> heating{};

    // Linkel: its named outputs and inputs with their states, and the inputs in alarm.
    struct Named {
        QString name;
        bool on = false;
        bool alarm = false;
    };
    std::vector<Named> linkelOutputs;
    std::vector<Named> linkelInputs;
};

// One published value of a snapshot: its item path below the device ("output/3",
// "temperature/2", "input/Door/alarm"), the payload text ("ON", "26.9") and the display name
// of the element ("Pump"; empty when the element has none).
struct SnapshotItem {
    QString item;
    QString payload;
    QString name;
};

// Every item of a snapshot, in a fixed order: outputs, inputs, fast inputs, channels,
// temperatures, program, zone, alarm (Linkel: outputs then inputs with their alarms).
// `names` gives the element names the registry holds for the device (may be empty).
struct DeviceNames {
    std::array<QString, 35> outputs;
    std::array<QString, 8> inputs;
    std::array<QString, 8> fast;
    std::array<QString, 8> channels;
    // Heating controller: the labels of its 16 temperatures.
    std::array<QString, 16> heating;
};
std::vector<SnapshotItem> snapshotItems(const DeviceSnapshot& s, const DeviceNames& names = {});

// The snapshot of a controller after an accepted frame (its state record as the change left
// it), taken at `seen` / `seenMs`; nothing for a sender without a device file. The heating
// controller's temperatures are not in the record: its owner fills `heating`.
std::optional<DeviceSnapshot> snapshotOf(const StatusChange& change, const QDateTime& seen,
                                         std::int64_t seenMs);
// The snapshot of the Linkel's own record: its named outputs and inputs (names marked "@" and
// empty ones are left out).
DeviceSnapshot snapshotOf(const ethan& linkel, const QDateTime& seen, std::int64_t seenMs);
// The element names of a controller's state record (the heating controller's temperatures are
// "Temperature 1".."Temperature 16").
DeviceNames deviceNames(const an& state);
// The type of a controller by its address and state record.
DeviceSnapshot::Type snapshotType(DeviceAddress address, const an& state);

// "Quartel", "Outrel", "Thermel", "Linkel".
QString snapshotTypeName(DeviceSnapshot::Type t);

}  // namespace velmar
