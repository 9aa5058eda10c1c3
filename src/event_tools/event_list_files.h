#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "log/runtime.h"

namespace velmar {

// One entry of the record editor's device list: a device file's name, type and address (as
// decimal texts), or the PC itself (type "LocalPC", no address).
struct EditorDevice {
    QString name;
    QString type;
    QString adrh, adrl;
    QString file;  // "devices aliases\<file>"; empty for the PC
    bool pc = false;
};

// The device list: for each "devices aliases\*.dev" (directory order) lines 1-4: name, type,
// address high and low (each 1..255, else 55); then "PC" with the type "LocalPC".
std::vector<EditorDevice> readEditorDevices(Runtime& rt);

// Whether a device's analogue input 3 measures temperature (its device file says so).
bool input3MeasuresTemperature(Runtime& rt, const EditorDevice& device);

// A device's events: the four line-parallel lists of its ".lev", ".iev", ".nev", ".sev".
struct EventLists {
    QStringList names;        // event names
    QStringList ids;          // signal identifiers
    QStringList signalNames;  // signal names
    QStringList states;       // signal states
    int size() const { return static_cast<int>(names.size()); }
};

// A device's lists: "events\<type>\<H>-<L>.*"; for the PC "events\LocalPC\<locale>.lev" with
// "1033.iev", ".nev", ".sev", or all four "1033.*" when one of those is missing. Empty when a
// file is missing or the four differ in length (logged).
EventLists readDeviceEventLists(Runtime& rt, const EditorDevice& device, int localeNumber);

// Puts an analogue event's name and state with their limits into line `position` of the
// device's ".lev" and ".sev" (each replaced whole), while the four files have one length and
// that line is still the event's identifier; otherwise logs and writes nothing.
bool writeEventLimits(Runtime& rt, const EditorDevice& device, int position,
                      const QString& signalId, const QString& name, const QString& state);

// The PC's own event lists "events\LocalPC\1033.lev", ".iev", ".nev", ".sev" ("RESTART",
// "AUTOEVENT", "PROGRAMALL"), each written when missing. False (logged) when a write failed.
bool createPcEventLists(Runtime& rt);

}  // namespace velmar
