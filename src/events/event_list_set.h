#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "base/data_root.h"
#include "log/log_files.h"

namespace velmar {

// A device's event lists: the four line-parallel files of its event set, "events\<type>\<H>-<L>"
// + ".iev", ".lev", ".nev", ".sev"; line j of each describes the same event.
struct EventListSet {
    QStringList iev;  // signal identifiers
    QStringList lev;  // event names
    QStringList nev;  // signal names
    QStringList sev;  // signal states
};

// One file of a set: its relative name and the list it fills.
struct EventListFile {
    QString name;
    QStringList EventListSet::*list;
};
// The four files, in the order they are read.
using EventListFiles = std::array<EventListFile, 4>;
// stem + ".iev", ".lev", ".nev", ".sev", read in this order.
EventListFiles eventListFiles(const QString& stem);

struct EventListRead {
    enum class Result {
        Read,
        Missing,     // one of the files is missing: nothing read, nothing logged
        Unreadable,  // a file could not be read (logged by LogFiles::readLines)
        Unequal,     // the line counts differ, as after a write cut short (not logged here)
    };
    Result result = Result::Missing;
    EventListSet lists;  // empty unless Read
};

// After a file that cannot be read: stop, or read the others too (each failure logged).
enum class AfterUnreadable { Stop, ReadOn };

// Reads a set all or nothing: the four lists when every file exists, can be read and has the
// same number of lines.
EventListRead readEventListSet(const DataRoot& root, LogFiles& files, const EventListFiles& set,
                               AfterUnreadable after = AfterUnreadable::Stop);

}  // namespace velmar
