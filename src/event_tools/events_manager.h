#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bus/bus_port.h"
#include "config/upload_engine.h"
#include "event_tools/event_record.h"
#include "log/runtime.h"

namespace velmar {

class DeviceRegistry;
class EventTable;

// The orderings of the "Sort By:" list, by their position.
struct SortKey {
    int column;  // index into eventColumns()
    bool descending;
};
const std::vector<std::vector<SortKey>>& sortOrders();
// `a` goes before `b` in the ordering (their "Idx" breaks ties).
bool sortsBefore(const EventRecord& a, const EventRecord& b, const std::vector<SortKey>& order);
// The text of column `column` of a record as the grid and the filter compare it.
QString columnText(const EventRecord& r, int column);

// "Remove Obsolete Events": the last moment a record's schedule can still occur; nothing for a
// record that is not scheduled ("N/A").
std::optional<QDateTime> lastOccurrence(const EventRecord& r);

// The 22 scheduler tables of one device filled with its records (in their order), as the event
// upload sends them: positions 4..200 of each table (4..39 for an alarm device). Records past
// the end, and records whose values do not fit a byte, are left out and counted.
struct SchedulerTables {
    std::vector<QByteArray> blocks;  // the flash tables to send: 11, or 7 for an alarm device
    int taken = 0;
    int pastEnd = 0;
    int outOfRange = 0;
};
SchedulerTables fillSchedulerTables(const std::vector<const EventRecord*>& records, int adrh,
                                    int adrl, bool alarm);

// The model of the "Events Manager" window: the event table seen through a sort order and a
// filter, the current record, the backup of the table, the batch macros and the uploads of
// the controllers' timed events. Whatever the window does goes through here; headless the
// same model runs the requests. Main thread only.
class EventsManager : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSendIntervalMs = 1000;

    EventsManager(Runtime& rt, BusPort& port, const DeviceRegistry& registry, UploadEngine& engine,
                  EventTable& table, QObject* parent = nullptr);
    // The runtime its windows read their language files through.
    Runtime& runtime() { return rt_; }

    // Opens the table (rebuilt from the backup when missing); true when it is open.
    bool open();
    // The window is shown (`byUser`: by the operator, not for an upload): the language texts,
    // the table, the first sort order and no filter, the macro records gone.
    bool show(bool byUser = true);
    // The window closes: the backup written, the PC's scheduled events reloaded.
    void close();
    bool shown() const { return shown_; }
    // At shutdown: the backup written (when the table opened).
    void shutdown();

    // The view.
    const std::vector<const EventRecord*>& view() const { return view_; }
    void setSortOrder(int order);
    int sortOrder() const { return sortOrder_; }
    // Filter field 0..6 ("None", "Device_Name", "Device_Type", "Event_Name", "Ye", "Mo",
    // "Signal_Name"); the mask list is "*" and the column's distinct values in table order.
    void setFilterField(int field);
    int filterField() const { return filterField_; }
    QStringList filterMasks() const;
    // "*" (or an empty text) removes the filter.
    void setFilterMask(const QString& mask);
    QString filterMask() const { return filterMask_; }
    void refresh();

    // The current record (an index into the view, -1 when the view is empty).
    int current() const { return current_; }
    const EventRecord* currentRecord() const;
    void setCurrent(int row);
    // Makes the record with this key current (false when the view does not show it).
    bool select(std::int64_t idx);
    // Stores a record the editor finished (a new one when its "Idx" is 0) and makes it current.
    bool store(const EventRecord& record);
    // Deletes the current record.
    bool removeCurrent();

    // "Recover Events Database", "Remove Obsolete Events" (the count removed, -1 on failure).
    bool recover();
    int removeObsolete();

    // Batch macros: temporary records made from the PC's macro records ("Options" bit 0), and
    // their removal. `expand` turns a macro line's device and event into such a record.
    std::function<std::optional<EventRecord>(const EventRecord& macro, const QString& device,
                                             const QString& event)>
        expand;
    int expandMacros();
    int removeMacros();

    // `update_events`: the records of device `device` uploaded into its scheduler memory;
    // false when nothing went out.
    bool update_events(const QString& device, bool alarm);
    // "Update Events to current device", "Update Events to all devices", `updateeventstodev`.
    bool updateToCurrentDevice();
    bool updateToAllDevices();
    bool updateeventstodev(int adrh, int adrl);
    // The first record of `device` becomes current, then "to current device".
    bool updateDevice(const QString& device);
    bool uploadingAll() const { return SendTimer.isActive(); }
    // One tick of the send timer (tests drive it).
    void sendTick();
    // An upload of the engine ended.
    void uploadFinished(const UploadJob& job, bool written);

    // "lang\<locale>.evg/.evo/.evn/.evf": written with their defaults when missing, then read.
    void loadTexts();
    QStringList columnTitles;  // title, width, title, width, ...
    QStringList sortNames;
    QStringList navigatorHints;
    QStringList filterNames;

    // The backup "events\All\events.dbs", in the sort order; never from a table that failed to
    // open.
    bool writeBackup();

    // The helper supervision's timer (60 s after each upload request); the window's visibility.
    std::function<void(int ms)> restartHelperTimer;
    std::function<void(bool visible)> setVisible;
    // The PC's scheduled events follow every change of the table.
    std::function<void()> reloadPcEvents;

    QTimer SendTimer;

  signals:
    void changed();

  private:
    void rebuildView(std::int64_t keep);
    void tableChanged();
    bool uploadDevice(const QString& device, const QString& type);
    void endAll();

    Runtime& rt_;
    BusPort& port_;
    const DeviceRegistry& registry_;
    UploadEngine& engine_;
    EventTable& table_;
    // Pointers into the table's records: rebuilt after every change of the table, which may
    // move them. The current record is also kept by its key, which a change leaves valid.
    std::vector<const EventRecord*> view_;
    std::int64_t currentIdx_ = 0;
    int sortOrder_ = 0;
    int filterField_ = 0;
    QString filterMask_;
    int current_ = -1;
    bool shown_ = false;
    bool shownByUser_ = false;
    bool textsLoaded_ = false;
    QByteArray lastBackup_;
    bool backupKnown_ = false;
    // "... to all devices": the devices in turn and the next one.
    QStringList sendDevices_;
    int sendNext_ = 0;
    bool hideAfterAll_ = false;
    bool uploading_ = false;
};

}  // namespace velmar
