// The Events Manager's uploads of the controllers' timed events: one device, the current
// record's device, every device in turn, and the device that announced a restart.
#include <algorithm>

#include "base/log_text.h"
#include "devices/registry.h"
#include "event_tools/event_table.h"
#include "event_tools/events_manager.h"
#include "events/event_definitions.h"

namespace velmar {

namespace {

// Appears only in log texts as the source of an upload.
const QString kTable = QStringLiteral("db\\events.db");

// Only these two device types get an upload; uploadDevice returns false for any other type.
bool uploadable(const QString& type) {
    return type == QLatin1String("Quartel") || type == QLatin1String("Alarm");
}

}  // namespace

// Starts from the blocks clear_events_ram gives for the address and kind, keeping 7 for an alarm
// device and 11 otherwise. Each accepted record writes one byte per block at the same position,
// starting at 4 and ending at 39 (alarm) or 200. That allows at most 36 or 197 records; the counts
// report how many records were taken, refused for range, or refused past the end.
SchedulerTables fillSchedulerTables(const std::vector<const EventRecord*>& records, int adrh,
                                    int adrl, bool alarm) {
    const auto tables = clear_events_ram(adrh, adrl, alarm);
    SchedulerTables out;
    const int count = alarm ? 7 : 11;
    out.blocks.assign(tables.begin(), tables.begin() + count);
    const int last = alarm ? 39 : 200;
    int position = 4;
    for (const EventRecord* r : records) {
        // A minute outside 0..59 becomes 60 and an hour outside 0..23 becomes 24; negative day,
        // weekday, month and year become 0. For example, Mi -1 and Ho 30 give 60 and 24. The codes
        // and arguments are not mapped.
        const int values[11] = {r->Mi < 0 || r->Mi >= 60 ? 60 : r->Mi,
                                r->Ho < 0 || r->Ho > 23 ? 24 : r->Ho,
                                std::max(r->DOM, 0),
                                std::max(r->DOW, 0),
                                std::max(r->Mo, 0),
                                std::max(r->Ye, 0),
                                r->Event_ID,
                                r->Arg1,
                                r->Arg2,
                                r->Arg3,
                                r->Arg4};
        // A value that does not fit its byte would reach the controller as another one.
        if (std::any_of(std::begin(values), std::end(values),
                        [](int v) { return v < 0 || v > 255; })) {
            // A refused record takes no position, so the next record gets it.
            ++out.outOfRange;
            continue;
        }
        // The range test comes first, so a record that is both out of range and past the end is
        // counted only as out of range.
        if (position > last) {
            ++out.pastEnd;
            continue;
        }
        // An alarm device keeps seven tables: minute .. event code.
        for (int t = 0; t < count; ++t)
            out.blocks[static_cast<std::size_t>(t)][position] = static_cast<char>(values[t]);
        ++position;
        ++out.taken;
    }
    return out;
}

// Collects pointers into the table's records, which stay valid only while the table is unchanged
// during this call. Returns false when the device has no records, an invalid address, or nothing
// to upload; otherwise it returns whether the engine started the job.
bool EventsManager::update_events(const QString& device, bool alarm) {
    std::vector<const EventRecord*> records;
    for (const EventRecord& r : table_.records()) {
        if (r.Device_Name == device)
            records.push_back(&r);
    }
    if (records.empty())
        return false;
    // Order 0 sorts by year, month, day, hour, minute, then device and event name, all ascending,
    // so the records reach the controller in date order.
    const auto& order = sortOrders()[0];
    std::sort(records.begin(), records.end(), [&](const EventRecord* a, const EventRecord* b) {
        return sortsBefore(*a, *b, order);
    });
    // The address comes from the first record in date order only; the other records' addresses are
    // not compared with it.
    const int adrh = records.front()->AdrH;
    const int adrl = records.front()->AdrL;
    if (adrh < 0 || adrh > 255 || adrl < 0 || adrl > 255) {
        rt_.log.admem(QLatin1String("Upload refused: ") + kTable + QLatin1String(" -> ") +
                      logText(device) + QLatin1String(": address (") + QString::number(adrh) +
                      QLatin1Char(',') + QString::number(adrl) +
                      QLatin1String(") is not on the bus"));
        return false;
    }
    const SchedulerTables t = fillSchedulerTables(records, adrh, adrl, alarm);
    if (t.pastEnd > 0)
        rt_.log.admem(QLatin1String("Left out of the upload: ") + kTable + QLatin1String(" -> ") +
                      logText(device) + QLatin1String(": ") + QString::number(t.pastEnd) +
                      QLatin1String(" records past the table's end"));
    if (t.outOfRange > 0)
        rt_.log.admem(QLatin1String("Left out of the upload: ") + kTable + QLatin1String(" -> ") +
                      logText(device) + QLatin1String(": ") + QString::number(t.outOfRange) +
                      QLatin1String(" records with values outside 0..255"));
    // When no record was taken, no job is started, and the log lines above say why.
    if (t.taken == 0)
        return false;
    UploadJob job;
    job.kind = UploadJob::Kind::FlashEvents;
    job.device = device;
    job.blocks = t.blocks;
    return engine_.start(std::move(job));
}

bool EventsManager::uploadDevice(const QString& device, const QString& type) {
    if (!uploadable(type))
        return false;
    // The alarm flag selects the 7-block layout in fillSchedulerTables.
    return update_events(device, type == QLatin1String("Alarm"));
}

bool EventsManager::updateToCurrentDevice() {
    rt_.log.admem(QStringLiteral("Update Events for Device"));
    // The hook is set by the module and forwards to the configuration's helper timer.
    if (restartHelperTimer)
        restartHelperTimer(60000);
    // The bus stays quiet up to the upload, which holds it itself; without one the query cycle
    // goes on.
    const BusHold hold(port_.time, BusReason::Preparation);
    bool started = false;
    if (open()) {
        // The current key is read before expandMacros changes the table.
        const std::int64_t idx = currentIdx_;
        expandMacros();
        // A key of 0 means the view had no current record.
        const EventRecord* r = idx ? table_.find(idx) : nullptr;
        if (r)
            started = uploadDevice(r->Device_Name, r->Device_Type);
    }
    return started;
}

bool EventsManager::updateDevice(const QString& device) {
    if (!open())
        return false;
    // Clears any filter first, so every record of the table is searched. The first row for the
    // device in the current sort order becomes the current one.
    setFilterField(0);
    for (int i = 0; i < static_cast<int>(view_.size()); ++i) {
        if (view_[static_cast<std::size_t>(i)]->Device_Name == device) {
            setCurrent(i);
            return updateToCurrentDevice();
        }
    }
    rt_.log.admem(QLatin1String("Maintenance request refused: ") + logText(device) +
                  QLatin1String(" - EventsUpdate -> no event records for the device"));
    port_.time.resume(BusReason::Preparation);
    return false;
}

bool EventsManager::updateToAllDevices() {
    // A running SendTimer means an upload to all devices is still going through its list.
    if (SendTimer.isActive()) {
        rt_.log.admem(QStringLiteral(
            "Update Events to all devices refused: the upload to all devices is running"));
        return false;
    }
    if (restartHelperTimer)
        restartHelperTimer(60000);
    // The window is hidden again in endAll only if it was not shown before this call.
    hideAfterAll_ = !shown_;
    if (!show(false))
        return false;
    expandMacros();
    // The bus stays held from device to device, up to the end of the last one.
    port_.time.hold(BusReason::EventsToAll);
    // Field 1 is "Device Name" with an empty mask, so the view stays unfiltered. filterMasks()
    // returns "*" followed by each distinct device name in table order. For records of A, B, A,
    // the list is "*", A, B, and mid(1) leaves A, B.
    sortOrder_ = 0;
    filterField_ = 1;
    filterMask_.clear();
    rebuildView(0);
    sendDevices_ = filterMasks().mid(1);
    sendNext_ = 0;
    // With no devices, endAll releases the bus hold taken above and restores the window.
    if (sendDevices_.isEmpty()) {
        endAll();
        return false;
    }
    // Each interval of kSendIntervalMs calls sendTick, which handles at most one device.
    SendTimer.start();
    return true;
}

void EventsManager::sendTick() {
    // The next device only when the previous one's programming has ended.
    if (!engine_.sent_all_bytes())
        return;
    // The list is finished only on a tick after the last device's programming has ended, so endAll
    // never cuts off an upload.
    if (sendNext_ >= sendDevices_.size()) {
        endAll();
        return;
    }
    const QString device = sendDevices_[sendNext_++];
    // With the filter field on "Device Name", the mask narrows the view to this device. Its type
    // is taken from the first record of that view; a device that is not uploadable is passed over.
    setFilterMask(device);
    const EventRecord* first = view_.empty() ? nullptr : view_.front();
    if (first)
        uploadDevice(device, first->Device_Type);
}

// Undoes updateToAllDevices: it removes the expanded macro records, clears the filter, and
// releases the EventsToAll hold.
void EventsManager::endAll() {
    SendTimer.stop();
    sendDevices_.clear();
    sendNext_ = 0;
    removeMacros();
    filterField_ = 0;
    filterMask_.clear();
    rebuildView(0);
    port_.time.release(BusReason::EventsToAll);
    if (hideAfterAll_) {
        hideAfterAll_ = false;
        shown_ = false;
        if (setVisible)
            setVisible(false);
    }
}

// Maps a bus address to a registry device, then takes the type from that device's first record in
// table order. Unlike uploadDevice, it does not check the type: anything other than "Alarm" gets
// the 11-block upload, and an address not in the registry starts nothing.
bool EventsManager::updateeventstodev(int adrh, int adrl) {
    const bool wasShown = shown_;
    if (!show(false))
        return false;
    const BusHold hold(port_.time, BusReason::Preparation);
    bool started = false;
    const int i = registry_.pollIndexOf(adrh, adrl);
    if (i >= 0) {
        const QString device = registry_.rms[static_cast<std::size_t>(i)].name;
        QString type;
        for (const EventRecord& r : table_.records()) {
            if (r.Device_Name == device) {
                type = r.Device_Type;
                break;
            }
        }
        started = update_events(device, type == QLatin1String("Alarm"));
    }
    // A window that was hidden before the call is hidden again.
    if (!wasShown) {
        shown_ = false;
        if (setVisible)
            setVisible(false);
    }
    return started;
}

// Ignores uploads of other kinds. While SendTimer runs, sendTick sets the next device's filter;
// otherwise the filter is cleared and the current record is kept.
void EventsManager::uploadFinished(const UploadJob& job, bool) {
    if (job.kind != UploadJob::Kind::FlashEvents && job.kind != UploadJob::Kind::RamEvents)
        return;
    if (SendTimer.isActive())
        return;  // the next device's filter follows
    filterField_ = 0;
    filterMask_.clear();
    rebuildView(currentIdx_);
}

}  // namespace velmar
