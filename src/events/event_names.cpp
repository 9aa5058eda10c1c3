/*
 * Keeps the event-name registry: entries are appended in registration order, never beyond
 * capacity, and are addressed by 1-based number, with 0 meaning none. Controllers are registered
 * through load_mem_events and "Secu" through load_mem_secu, both via add, which refuses a
 * duplicate name and logs a full registry. A controller's lists come from its event set files,
 * while "Secu" builds its lists from the lines of the zone file. reload clears an existing entry's
 * lists and reads them again.
 */
#include "events/event_names.h"

#include "devices/registry.h"

#include "base/cp1250.h"
#include "events/event_list_set.h"

namespace velmar {

namespace {

const QString kSecuFile = QStringLiteral("devices aliases\\Sensel zones.ext");
// The state letters run from "a" (97) up to the last byte value.
constexpr int kFirstStateCode = 97;
// 256 - 97 = 159 zones, so the last zone gets code 255, the highest single byte.
constexpr int kMaxSecuZones = 256 - kFirstStateCode;

}  // namespace

EventNames::EventNames(const DataRoot& root, EventLog& log, LogFiles& files)
    : root_(root), log_(log), files_(files) {
    // Because add refuses to go past capacity, the vector never reallocates, and pointers returned
    // by add and entry stay valid as more devices are registered.
    entries_.reserve(capacity);
}

EventNameEntry* EventNames::add(const QString& name, const QString& adrhText,
                                const QString& adrlText) {
    // A duplicate returns nullptr without logging; this matters for load_mem_secu, because
    // load_mem_events checks for duplicates first.
    if (devname_index(name) != 0)
        return nullptr;
    if (count() >= capacity) {
        log_.admem(QLatin1String("Event name registry full: ") + name + QLatin1String(" (") +
                   adrhText + QLatin1Char('-') + adrlText + QLatin1String(") not registered"));
        return nullptr;
    }
    entries_.push_back(EventNameEntry{name, adrhText, adrlText, {}, {}, {}, {}});
    return &entries_.back();
}

int EventNames::load_mem_events(const QString& name, const QString& adrhText,
                                const QString& adrlText) {
    if (const int k = devname_index(name); k != 0)
        return k;
    EventNameEntry* e = add(name, adrhText, adrlText);
    if (!e)
        return 0;
    loadLists(*e);
    // The new entry is the last one, so count() is its number; the third registration returns 3.
    // The entry counts even when its lists could not be read.
    return count();
}

void EventNames::loadLists(EventNameEntry& e) {
    const QString stem = QLatin1String("events\\Quartel\\") + e.adrh + QLatin1Char('-') + e.adrl;
    const EventListRead read = readEventListSet(root_, files_, eventListFiles(stem));
    // A set cut short by a failed write is no set.
    if (read.result == EventListRead::Result::Unequal)
        log_.admem(QLatin1String("Error in event definitions: ") + stem +
                   QLatin1String(" -> the files have different line counts"));
    // On any failure the entry stays registered with empty lists.
    if (read.result != EventListRead::Result::Read)
        return;
    e.EventIdlist = read.lists.iev;
    e.eventnamelist = read.lists.lev;
    e.signalnamelist = read.lists.nev;
    e.EventStatelist = read.lists.sev;
}

void EventNames::load_mem_secu() {
    auto read = files_.readLines(kSecuFile, LogFiles::Missing::Silent);
    if (!read)
        return;
    QStringList lines = std::move(*read);
    if (lines.size() > kMaxSecuZones) {
        log_.admem(QLatin1String("Too many zones: ") + kSecuFile +
                   QLatin1String(" -> lines after ") + QString::number(kMaxSecuZones) +
                   QLatin1String(" ignored"));
        lines = lines.mid(0, kMaxSecuZones);
    }
    EventNameEntry* e = add(QStringLiteral("Secu"), QStringLiteral("2"), QStringLiteral("1"));
    if (!e)
        return;
    for (int i = 0; i < lines.size(); ++i) {
        e->eventnamelist.append(lines[i]);
        e->signalnamelist.append(lines[i]);
        e->EventIdlist.append(QLatin1String("ZONE") + QString::number(i));
        // Zone i gets code 97 + i: zone 0 is "a" and zone 25 is "z". Codes above 127 become text
        // through CP1250.
        const char state = static_cast<char>(kFirstStateCode + i);
        e->EventStatelist.append(fromCp1250(QByteArrayView(&state, 1)));
    }
}

bool EventNames::reload(const QString& name) {
    EventNameEntry* e = entry(devname_index(name));
    if (!e)
        return false;
    // Clearing first matters because loadLists assigns only on a successful read; after a failed
    // reload the entry has no events rather than stale ones.
    e->EventIdlist.clear();
    e->eventnamelist.clear();
    e->signalnamelist.clear();
    e->EventStatelist.clear();
    loadLists(*e);
    return true;
}

int EventNames::devname_index(const QString& name) const {
    for (int i = 0; i < count(); ++i) {
        // Names are compared exactly, so "kitchen" does not find "Kitchen".
        if (entries_[static_cast<size_t>(i)].devname == name)
            return i + 1;
    }
    return 0;
}

const EventNameEntry* EventNames::entry(int k) const {
    if (k < 1 || k > count())
        return nullptr;
    return &entries_[static_cast<size_t>(k - 1)];
}

EventNameEntry* EventNames::entry(int k) {
    if (k < 1 || k > count())
        return nullptr;
    return &entries_[static_cast<size_t>(k - 1)];
}

void registerPolledControllers(EventNames& names, const DeviceRegistry& registry) {
    // Each rescan calls this again; load_mem_events returns the existing number for a known name,
    // so no device is registered twice.
    for (int i = 0; i < registry.quartel_max; ++i) {
        const deviceadr& e = registry.rms[static_cast<std::size_t>(i)];
        names.load_mem_events(e.name, QString::number(e.adrh), QString::number(e.adrl));
    }
}

}  // namespace velmar
