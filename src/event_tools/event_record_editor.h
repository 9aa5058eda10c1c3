#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <optional>
#include <vector>

#include "config/device_files.h"
#include "event_tools/event_list_files.h"
#include "event_tools/event_record.h"
#include "event_tools/event_schedule.h"
#include "log/runtime.h"

namespace velmar {

class DeviceRegistry;

// A limit field: the entries it offers, the selected one (-1: none) and its text.
struct LimitField {
    QStringList items;
    int index = -1;
    QString text;
    bool selected() const { return index >= 0; }
};

// The model of the "Set Execution Date" window: it edits a copy of one record of the event
// table (which device, which of its events, the limits of an analogue event, when it runs) and
// hands the finished record back through `commit` on "Update" and "Browse File" only. It reads
// a device's calibration from the registry and never touches the configuration window or the
// bus. Whatever the window does goes through here. Main thread only.
class EventRecordEditor {
  public:
    static constexpr const char* kNotAllFieldsSet = "Not all obligatory fields set";

    EventRecordEditor(Runtime& rt, const DeviceRegistry& registry);
    // The runtime its windows read their language files through.
    Runtime& runtime() { return rt_; }

    // The device list: "devices aliases\*.dev" (lines 1-4: name, type, address high and low,
    // each address 1..255 else 55), then "PC". Built by the constructor.
    void reloadDevices();
    const std::vector<EditorDevice>& devices() const { return devices_; }
    // The locale number that names the PC's event names file (the user's by default).
    void setLocaleNumber(int number) { locale_ = number; }

    // Shows the window for a record: a copy to edit, the schedule mode its "Dat" and "Tim"
    // tell, the lists of the record's device and its event and limits selected.
    void edit(const EventRecord& record);
    // The record as edited so far.
    const EventRecord& record() const { return s_.rec; }
    // Called with the finished record by a successful `update` and by `browseFile`; its result
    // is theirs (false: the record was not stored).
    std::function<bool(const EventRecord&)> commit;

    // The device. False when no device of the list has that name (the lists are empty then).
    bool selectDevice(const QString& name);
    int deviceIndex() const { return s_.device; }
    // "Adr=(H,L)" of the selected bus device; empty when the label is hidden.
    QString addressLabel() const;
    // "Browse File" is offered for the PC only.
    bool browseEnabled() const { return s_.browse; }

    // The event, by its position in the lists or its name: the schedule of the selected mode is
    // stored, the signal columns follow the event, the limit fields get their lists and presets.
    // False (nothing changes) for a position or name not in the lists.
    bool selectEvent(int position);
    bool selectEvent(const QString& name);
    const EventLists& events() const { return s_.lists; }
    int eventPosition() const { return s_.position; }

    // The limit fields of an analogue event (the light, temperature or voltage list).
    bool limitsShown() const { return s_.limitsShown; }
    const LimitField& minimum() const { return s_.min; }
    const LimitField& maximum() const { return s_.max; }
    // Changing a limit, by entry (an index outside the list selects none) or by typed text: the
    // event goes back to its placeholder "(Min;Max)" until "Update" fills it in again.
    void setMinimum(int index);
    void setMaximum(int index);
    void setMinimumText(const QString& text);
    void setMaximumText(const QString& text);
    // The percentage labels of a voltage threshold ("(24.93%)"); empty while hidden.
    QString minimumPercent() const;
    QString maximumPercent() const;

    // The schedule groups.
    ScheduleMode mode() const { return s_.mode; }
    void setMode(ScheduleMode mode) { s_.mode = mode; }
    QDate onceDate() const { return s_.onceDate; }
    QTime onceTime() const { return s_.onceTime; }
    // The calendar's range is 2001..2255; seconds are dropped.
    void setOnce(const QDate& date, const QTime& time);
    const MultiSchedule& multiple() const { return s_.multi; }
    void setMultiple(const MultiSchedule& m) { s_.multi = m; }

    // "Update": stores the schedule, checks the obligatory fields, fills an analogue event's
    // limits into its name and state (and into the device's ".lev" and ".sev"), sets the event
    // code and commits the record. False with `message()` when a check failed: the copy then
    // holds only the new schedule.
    bool update();
    const QString& message() const { return s_.message; }

    // "Browse File": the PC runs a program file; the record is committed at once. False when not
    // offered (a bus device is selected).
    bool browseFile(const QString& path);

    // A batch macro's line: a new record with the macro's schedule columns, the device's type
    // and address, the event's signal columns and code, "Options" 1. Nothing for an unknown
    // device or event (or an event whose limits or state do not check). Writes no file; the
    // record being edited stays as it is.
    std::optional<EventRecord> expandMacroLine(const EventRecord& macro, const QString& device,
                                               const QString& event);

  private:
    struct State {
        EventRecord rec;
        int device = -1;
        EventLists lists;
        int position = -1;
        ThresholdLists thresholds;
        bool browse = false;
        bool addressShown = false;
        bool limitsShown = false;
        bool percentShown = false;
        LimitField min, max;
        ScheduleMode mode = ScheduleMode::Once;
        QDate onceDate;
        QTime onceTime;
        MultiSchedule multi;
        QString message;
    };

    int deviceNamed(const QString& name) const;
    void useDevice(int device);
    void clearLists();
    void showLimits(const QString& signalId);
    void chooseEvent(int position);
    void limitChanged(LimitField& field);
    void storeSchedule();
    bool obligatoryFieldsSet() const;
    std::optional<EventRecord> complete(bool withLists);

    Runtime& rt_;
    const DeviceRegistry& registry_;
    std::vector<EditorDevice> devices_;
    int locale_;
    State s_;
};

}  // namespace velmar
