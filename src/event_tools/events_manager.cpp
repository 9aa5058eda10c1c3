/*
 * Keeps the Events Manager's view of the event table: a filtered, sorted list of pointers into the
 * table's records. The current row is tracked both by position and by "Idx", so each rebuild can
 * keep the selection. open() (re)opens the table and reads the last backup once. show and close
 * handle the window's texts and visibility. Edits go through the table, whose change hook rebuilds
 * the view, writes the backup and reloads the PC events. The backup holds the records for which
 * temporary() is false and is rewritten only when its encoded bytes differ. expandMacros adds
 * records read from ".mac" files with Options bit 1 set, and removeMacros takes out every
 * temporary() record again.
 */
#include "event_tools/events_manager.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

#include "base/text_file.h"
#include "event_tools/event_backup.h"
#include "event_tools/event_table.h"
#include "lang/locale_number.h"

namespace velmar {

namespace {

// The backup path is taken relative to the data root.
const QString kBackup = QStringLiteral("events\\All\\events.dbs");

// The enum numbers follow the order in which fromRow reads the columns, from cIdx 0 to cOptions
// 24.
enum Column {
    cIdx,
    cTim,
    cDat,
    cEvent_Name,
    cMi,
    cHo,
    cDOM,
    cDOW,
    cMo,
    cYe,
    cSignal_State,
    cSignal_ID,
    cSignal_Name,
    cUnder,
    cOver,
    cDevice_Name,
    cAdrH,
    cAdrL,
    cDevice_Type,
    cEvent_ID,
    cArg1,
    cArg2,
    cArg3,
    cArg4,
    cOptions
};

// Numbers compare as numbers; the rest as text.
std::optional<double> numberOf(const EventRecord& r, int column) {
    switch (column) {
        case cIdx:
            return static_cast<double>(r.Idx);
        case cMi:
            return r.Mi;
        case cHo:
            return r.Ho;
        case cDOM:
            return r.DOM;
        case cDOW:
            return r.DOW;
        case cMo:
            return r.Mo;
        case cYe:
            return r.Ye;
        case cUnder:
            return r.Under;
        case cOver:
            return r.Over;
        case cAdrH:
            return r.AdrH;
        case cAdrL:
            return r.AdrL;
        case cEvent_ID:
            return r.Event_ID;
        case cArg1:
            return r.Arg1;
        case cArg2:
            return r.Arg2;
        case cArg3:
            return r.Arg3;
        case cArg4:
            return r.Arg4;
        case cOptions:
            return r.Options;
        default:
            return std::nullopt;
    }
}

// These are the defaults that loadTexts replaces from the language file. Position n names
// sortOrders()[n], in pairs: date, device, event, device type and signal, each ascending then
// descending.
const QStringList kSortNames = {"Date/Time, Device Name, Event Name (A..Z)",
                                "Date/Time, Device Name, Event Name (Z..A)",
                                "Device Name, Date/Time (A..Z)",
                                "Device Name, Date/Time (Z..A)",
                                "Event Name, Date/Time (A..Z)",
                                "Event Name, Date/Time (Z..A)",
                                "Device Type, Date /Time  (A..Z)",
                                "Device Type, Date /Time (Z..A)",
                                "Signal Name, Date /Time (A..Z)",
                                "Signal Name, Date /Time (Z..A)"};
const QStringList kColumnTitles = {"Date",       "60",  "Time",  "30", "Device Name", "200",
                                   "Event Name", "300", "Under", "50", "Over",        "50"};
const QStringList kNavigatorHints = {"First record",  "Prior record",  "Next record", "Last record",
                                     "Insert record", "Delete record", "Edit record", "Post edit",
                                     "Cancel edit",   "Refresh data"};
// These share positions with kFilterColumns, and position 0 means no filter.
const QStringList kFilterNames = {"None", "Device Name", "Device Type", "Event Name",
                                  "Year", "Month",       "Signal Name"};
// The filter fields' columns, by the filter list's position (0: none).
const int kFilterColumns[] = {-1, cDevice_Name, cDevice_Type, cEvent_Name, cYe, cMo, cSignal_Name};

}  // namespace

// Built once. Each order applies one direction to every key, so "Z..A" reverses the date keys too.
// There are 10 orders: the two date-first orders, then an ascending and a descending order for
// each of device, event, device type and signal name, each followed by the date.
const std::vector<std::vector<SortKey>>& sortOrders() {
    static const std::vector<std::vector<SortKey>> orders = [] {
        const std::vector<int> date = {cYe, cMo, cDOM, cHo, cMi};
        auto make = [&](std::vector<int> first, std::vector<int> then, bool desc) {
            std::vector<SortKey> keys;
            for (int c : first)
                keys.push_back({c, desc});
            for (int c : then)
                keys.push_back({c, desc});
            return keys;
        };
        std::vector<std::vector<SortKey>> o;
        o.push_back(make(date, {cDevice_Name, cEvent_Name}, false));
        o.push_back(make(date, {cDevice_Name, cEvent_Name}, true));
        for (int c : {cDevice_Name, cEvent_Name, cDevice_Type, cSignal_Name}) {
            o.push_back(make({c}, date, false));
            o.push_back(make({c}, date, true));
        }
        return o;
    }();
    return orders;
}

// Used by the filters and for text sorting. Under and Over use up to 15 significant digits, and
// other numeric columns become integer text, e.g. a year of 0 gives "0".
QString columnText(const EventRecord& r, int column) {
    switch (column) {
        case cTim:
            return r.Tim;
        case cDat:
            return r.Dat;
        case cEvent_Name:
            return r.Event_Name;
        case cSignal_State:
            return r.Signal_State;
        case cSignal_ID:
            return r.Signal_ID;
        case cSignal_Name:
            return r.Signal_Name;
        case cDevice_Name:
            return r.Device_Name;
        case cDevice_Type:
            return r.Device_Type;
        case cUnder:
            return QString::number(r.Under, 'g', 15);
        case cOver:
            return QString::number(r.Over, 'g', 15);
        default: {
            const auto n = numberOf(r, column);
            return n ? QString::number(static_cast<qint64>(*n)) : QString();
        }
    }
}

bool sortsBefore(const EventRecord& a, const EventRecord& b, const std::vector<SortKey>& order) {
    for (const SortKey& k : order) {
        int c = 0;
        const auto na = numberOf(a, k.column);
        if (na) {
            // The column's kind is the same for both records, so `b` also has a number here.
            const double nb = *numberOf(b, k.column);
            c = *na < nb ? -1 : (*na > nb ? 1 : 0);
        } else {
            // This comparison is case-sensitive and goes by character code.
            c = columnText(a, k.column).compare(columnText(b, k.column));
        }
        if (c != 0)
            return k.descending ? c > 0 : c < 0;
    }
    return a.Idx < b.Idx;
}

// Gives the latest date and time the record's fields allow; removeObsolete drops a record once the
// clock is past it. A "N/A" time gives nothing, so such records are never obsolete. A year of 0
// becomes 2500, which stays ahead of any current date. For example, Ye 24, Mo 2, DOM 31, Ho 25, Mi
// 60 gives 2024-02-29 23:59:59.
std::optional<QDateTime> lastOccurrence(const EventRecord& r) {
    if (r.Tim == QLatin1String("N/A"))
        return std::nullopt;
    const int year = r.Ye == 0 ? 2500 : r.Ye + 2000;
    const int month = r.Mo == 0 ? 12 : std::clamp(r.Mo, 1, 12);
    // Any day of the month, or a day the month does not have: its last day.
    const int days = QDate(year, month, 1).daysInMonth();
    const int day = r.DOM <= 0 || r.DOM > days ? days : r.DOM;
    const int hour = r.Ho > 23 || r.Ho < 0 ? 23 : r.Ho;
    const int minute = r.Mi >= 60 || r.Mi < 0 ? 59 : r.Mi;
    // Second 59 makes the record obsolete only after its whole last minute.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, 59));
}

EventsManager::EventsManager(Runtime& rt, BusPort& port, const DeviceRegistry& registry,
                             UploadEngine& engine, EventTable& table, QObject* parent)
    : QObject(parent),
      columnTitles(kColumnTitles),
      sortNames(kSortNames),
      navigatorHints(kNavigatorHints),
      filterNames(kFilterNames),
      rt_(rt),
      port_(port),
      registry_(registry),
      engine_(engine),
      table_(table) {
    // Sets the pace of the upload to all devices; sendTick also waits for the engine between
    // devices.
    SendTimer.setInterval(kSendIntervalMs);
    connect(&SendTimer, &QTimer::timeout, this, &EventsManager::sendTick);
    // Every table change rebuilds the view, writes the backup and reloads the PC events.
    table_.changed = [this] { tableChanged(); };
}

bool EventsManager::open() {
    // A table file deleted under the open table (by hand, to have it rebuilt) is opened anew:
    // changes would go to the deleted file.
    if (table_.isOpen() && !rt_.root.exists(QStringLiteral("db\\events.db")))
        table_.close();
    // Returns false only when a closed table cannot be opened.
    if (!table_.isOpen() && !table_.open())
        return false;
    if (!backupKnown_) {
        // What the backup holds now: a change that leaves it as it is does not rewrite it.
        backupKnown_ = true;
        // A backup that cannot be read counts as empty, so the first change writes it.
        lastBackup_ = readFile(rt_.root.path(kBackup)).value_or(QByteArray());
    }
    rebuildView(currentIdx_);
    return true;
}

// Runs once per manager. For locale number 1033, it reads "lang\1033.evg", ".evo", ".evn" and
// ".evf" into the four text lists.
void EventsManager::loadTexts() {
    if (textsLoaded_)
        return;
    textsLoaded_ = true;
    const QString base = QLatin1String("lang\\") + QString::number(localeNumber());
    struct Text {
        const char* ext;
        QStringList* list;
        const QStringList* defaults;
    } texts[] = {{".evg", &columnTitles, &kColumnTitles},
                 {".evo", &sortNames, &kSortNames},
                 {".evn", &navigatorHints, &kNavigatorHints},
                 {".evf", &filterNames, &kFilterNames}};
    rt_.root.makeDir(QStringLiteral("lang"));
    for (const Text& t : texts) {
        const QString name = base + QLatin1String(t.ext);
        const QString path = rt_.root.path(name);
        // A missing file is first written with the defaults and then read like any other.
        if (!rt_.root.exists(name))
            rt_.logFiles.writeLines(name, *t.defaults);
        const auto lines = readLines(path);
        // A file short of lines keeps the defaults for the rest.
        QStringList list = *t.defaults;
        // Lines beyond the defaults' count are ignored, and an unreadable file keeps all the
        // defaults.
        for (int i = 0; lines && i < lines->size() && i < list.size(); ++i)
            list[i] = lines->at(i);
        *t.list = list;
    }
}

bool EventsManager::show(bool byUser) {
    loadTexts();
    rt_.root.makeDir(QStringLiteral("db"));
    // Only the first show resets the sort order and filter; a repeat show keeps them.
    const bool first = !shown_;
    if (first) {
        shownByUser_ = byUser;
        sortOrder_ = 0;
        filterField_ = 0;
        filterMask_.clear();
    }
    shown_ = true;
    if (!open())
        return false;
    // A window opened anew shows the table from its first record.
    if (first)
        rebuildView(0);
    if (byUser) {
        shownByUser_ = true;
        // An operator's show takes out the macro records an upload expanded.
        removeMacros();
    }
    if (setVisible)
        setVisible(true);
    return true;
}

void EventsManager::close() {
    // Before the window hides, the backup is brought up to date and the PC events are reloaded.
    writeBackup();
    if (reloadPcEvents)
        reloadPcEvents();
    shown_ = false;
    shownByUser_ = false;
    if (setVisible)
        setVisible(false);
}

void EventsManager::shutdown() {
    SendTimer.stop();
    writeBackup();
}

// Collects the records for which temporary() is false, in the current sort order, and encodes
// them. It skips the write, returning true, when the bytes equal what the backup is known to hold.
// lastBackup_ changes only after a successful write.
bool EventsManager::writeBackup() {
    if (!table_.isOpen())
        return false;
    std::vector<EventRecord> records;
    for (const EventRecord& r : table_.records()) {
        if (!r.temporary())
            records.push_back(r);
    }
    const auto& order = sortOrders()[static_cast<std::size_t>(sortOrder_)];
    std::sort(records.begin(), records.end(),
              [&](const EventRecord& a, const EventRecord& b) { return sortsBefore(a, b, order); });
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(records.size()) * kEventRecordBytes);
    for (const EventRecord& r : records)
        bytes += encodeEventRecord(r);
    if (backupKnown_ && bytes == lastBackup_)
        return true;
    QString error;
    if (!writeEventBackup(rt_.root.path(kBackup), records, &error)) {
        rt_.log.admem(QLatin1String("Error writing the event backup: ") + kBackup +
                      QLatin1String(" -> ") + error);
        return false;
    }
    lastBackup_ = bytes;
    backupKnown_ = true;
    return true;
}

void EventsManager::tableChanged() {
    rebuildView(currentIdx_);
    writeBackup();
    if (reloadPcEvents)
        reloadPcEvents();
}

void EventsManager::rebuildView(std::int64_t keep) {
    view_.clear();
    const int column = kFilterColumns[filterField_];
    // An empty mask or "*" shows every record.
    const bool filtered =
        column >= 0 && !filterMask_.isEmpty() && filterMask_ != QLatin1String("*");
    for (const EventRecord& r : table_.records()) {
        if (filtered) {
            // The record's text in the filter column must equal the mask exactly.
            const QString text = columnText(r, column);
            // A year or month filter keeps the records of any year or month.
            const bool any = (column == cYe || column == cMo) && text == QLatin1String("0");
            if (text != filterMask_ && !any)
                continue;
        }
        view_.push_back(&r);
    }
    const auto& order = sortOrders()[static_cast<std::size_t>(sortOrder_)];
    std::stable_sort(view_.begin(), view_.end(), [&](const EventRecord* a, const EventRecord* b) {
        return sortsBefore(*a, *b, order);
    });
    current_ = view_.empty() ? -1 : 0;
    // With keep 0, or a key that is not in the view, the first row becomes current.
    for (int i = 0; keep != 0 && i < static_cast<int>(view_.size()); ++i) {
        if (view_[static_cast<std::size_t>(i)]->Idx == keep)
            current_ = i;
    }
    // When the view is empty, the current key becomes 0, which later rebuilds treat as "keep
    // nothing".
    currentIdx_ = current_ < 0 ? 0 : view_[static_cast<std::size_t>(current_)]->Idx;
    emit changed();
}

void EventsManager::setSortOrder(int order) {
    // Clamped to 0..9, the positions of sortOrders().
    sortOrder_ = std::clamp(order, 0, static_cast<int>(sortOrders().size()) - 1);
    rebuildView(currentIdx_);
}

void EventsManager::setFilterField(int field) {
    // Clamped to 0..6, the positions of kFilterColumns. The mask is cleared, so a new field starts
    // unfiltered.
    filterField_ = std::clamp(field, 0, 6);
    filterMask_.clear();
    rebuildView(currentIdx_);
}

QStringList EventsManager::filterMasks() const {
    const int column = kFilterColumns[filterField_];
    if (column < 0)
        return {};
    // "*" comes first, followed by each distinct text in table order, unsorted.
    QStringList masks{QStringLiteral("*")};
    for (const EventRecord& r : table_.records()) {
        const QString text = columnText(r, column);
        if (!masks.contains(text))
            masks << text;
    }
    return masks;
}

void EventsManager::setFilterMask(const QString& mask) {
    // "*" is stored as an empty mask, which rebuildView reads as no filter.
    filterMask_ = mask == QLatin1String("*") ? QString() : mask;
    rebuildView(currentIdx_);
}

void EventsManager::refresh() {
    rebuildView(currentIdx_);
}

const EventRecord* EventsManager::currentRecord() const {
    if (current_ < 0 || current_ >= static_cast<int>(view_.size()))
        return nullptr;
    return view_[static_cast<std::size_t>(current_)];
}

// The row is clamped into the view, e.g. row 10 of a 3-row view becomes 2. An empty view gives -1
// and key 0.
void EventsManager::setCurrent(int row) {
    if (view_.empty())
        current_ = -1;
    else
        current_ = std::clamp(row, 0, static_cast<int>(view_.size()) - 1);
    currentIdx_ = current_ < 0 ? 0 : view_[static_cast<std::size_t>(current_)]->Idx;
    emit changed();
}

// Searches the view only, so a record hidden by the filter cannot be selected and this returns
// false.
bool EventsManager::select(std::int64_t idx) {
    for (int i = 0; i < static_cast<int>(view_.size()); ++i) {
        if (view_[static_cast<std::size_t>(i)]->Idx == idx) {
            setCurrent(i);
            return true;
        }
    }
    return false;
}

// Idx 0 inserts a new record; any other value updates that record. The result depends only on the
// table. The stored record becomes current when the view shows it, and store still succeeds when
// the filter hides it.
bool EventsManager::store(const EventRecord& record) {
    if (!open())
        return false;
    if (record.Idx == 0) {
        const auto idx = table_.insert(record);
        return idx && (select(*idx) || true);
    }
    return table_.update(record) && (select(record.Idx) || true);
}

bool EventsManager::removeCurrent() {
    const EventRecord* r = currentRecord();
    // Returns false when there is no current record.
    return r && table_.remove(r->Idx);
}

bool EventsManager::recover() {
    if (!open())
        return false;
    return table_.recover();
}

// Returns -1 when the table cannot be opened; otherwise it returns the count removeIf reports.
int EventsManager::removeObsolete() {
    if (!open())
        return -1;
    const QDateTime now = rt_.clock.now();
    return table_.removeIf([&](const EventRecord& r) {
        const auto last = lastOccurrence(r);
        return last && now > *last;
    });
}

int EventsManager::removeMacros() {
    if (!table_.isOpen())
        return 0;
    // The table is not opened here: with it closed, there is nothing to remove and the result is
    // 0.
    return table_.removeIf([](const EventRecord& r) { return r.temporary(); });
}

// For each "LocalPC" record whose name contains ".mac", it reads the file and passes every
// "device;event" line to the expand hook. Each result is collected as a new temporary record, and
// the count inserted is returned. It returns 0 when the table cannot be opened, when nothing was
// made, or when the insert fails.
int EventsManager::expandMacros() {
    if (!open())
        return 0;
    // The macro records of an earlier expansion go first: they would be expanded twice.
    removeMacros();
    std::vector<EventRecord> made;
    for (const EventRecord& r : table_.records()) {
        if (r.Device_Type != QLatin1String("LocalPC") ||
            !r.Event_Name.contains(QLatin1String(".mac")))
            continue;
        // A macro named by its full path or by its place in the data root ("Batch\x.mac").
        const QString path =
            QFileInfo(r.Event_Name).isAbsolute() ? r.Event_Name : rt_.root.path(r.Event_Name);
        // Anything other than a complete read of the file skips that macro.
        const BoundedRead file = readRegularFile(path, 64 * 1024);
        if (file.result != BoundedRead::Result::Read)
            continue;
        for (const QString& line : splitLines(file.bytes)) {
            // The line splits at its first ';'. The device is trimmed, but the event loses only
            // one leading space. For example, "Hall ; Lights on" gives "Hall" and "Lights on",
            // while "Hall;  X" gives " X".
            const qsizetype sep = line.indexOf(QLatin1Char(';'));
            if (sep < 0)
                continue;
            const QString device = line.left(sep).trimmed();
            QString event = line.mid(sep + 1);
            if (event.startsWith(QLatin1Char(' ')))
                event.remove(0, 1);
            if (!expand)
                continue;
            if (auto e = expand(r, device, event)) {
                // Idx 0 lets the table assign a new key, and bit 1 of Options is set on each
                // expanded record.
                e->Idx = 0;
                e->Options |= 1;
                made.push_back(*e);
            }
        }
    }
    if (made.empty())
        return 0;
    // All expanded records are inserted in one call, and a failure counts as none made.
    if (!table_.insertAll(made))
        return 0;
    return static_cast<int>(made.size());
}

}  // namespace velmar
