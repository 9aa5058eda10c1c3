#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <utility>

#include "events/event_files.h"
#include "events/event_names.h"
#include "events/schedule_text.h"
#include "log/runtime.h"

namespace velmar {

// The file scheduler: an event request with a schedule becomes one direct event file per
// occurrence in "emails\schedule\", dated with the occurrence's time; once a minute the due
// files move into "emails\", where the event-file step runs them. Nothing is ever run from
// "emails\schedule\" itself.
//
// The files waiting there are known by an index of their due times, so a minute's run costs
// nothing when no file is due, however many wait. The folder is listed again only when
// another hand changed it: after each of our own writes and moves (and each listing) the
// folder's modification time is set one nanosecond back and recorded; any later change by
// anyone sets it to the clock's time again, which differs from the recorded one even within the
// same tick of the file system's clock. Where the folder's time cannot be set (a folder owned by
// somebody else) the run after one of our changes lists it. A file re-dated in place leaves the
// folder as it was: it keeps its indexed time until the folder changes (a later time is seen
// all the same, since each due file is looked at before it moves). Only regular "*.run" files
// count: links, folders and the writers' temporary files are passed over.
//
// Due files that piled up (the program was not running, the clock jumped) do not all run in a
// burst: of the due files of one device and event (the file name before its date, less trailing
// "_") only the latest run (two requests' files of the same time both), the older ones go to
// "emails\schedule\missed\" under free names, with one log line per device and event.
class Scheduler {
  public:
    // The most files one request writes (four years of an hourly event fit).
    static constexpr int kMaxOccurrences = 40000;

    Scheduler(Runtime& rt, EventNames& names, EventFiles& files);

    // Writes the files of one scheduled request: event `event` of registry entry k (`device`'s),
    // one file per occurrence of `schedule`, titled `title` (the request's line). An unknown
    // device or event, a schedule without occurrence and failed writes are logged.
    void encodeschedule(const QString& device, const QString& event, int k, const QString& schedule,
                        const QString& title);
    // Moves the due files into "emails\" (replacing a file of the same name), the superseded
    // ones into "emails\schedule\missed\". A file that cannot be moved is tried again at the
    // next run.
    void ExecScheduledEvents();

    // The number of files the index knows (for tests and benchmarks).
    int waiting() const { return static_cast<int>(due_.size()); }

  private:
    // The folder as a stat() shows it: the same folder, not changed since.
    struct Stamp {
        std::uint64_t dev = 0;
        std::uint64_t ino = 0;
        timespec mtime{};
        bool operator==(const Stamp& o) const;
    };
    std::optional<Stamp> folderStamp() const;
    // Records the folder's stamp, after marking it (see above).
    void markFolder();
    // Runs one change of ours to the folder; a change by anyone else before it makes the index
    // stale.
    template <typename Change>
    void ownChange(Change&& change);
    void relist();
    void index(const QString& name, std::int64_t dueMs);
    void forget(const QString& name);
    void execDue(std::int64_t nowMs);
    void runFile(const QString& name);
    void moveMissed(const QString& key, const QStringList& names);
    // Logs a moving error once for as long as it stays the same.
    void moveError(const QString& name, const QString& cause);

    Runtime& rt_;
    EventNames& names_;
    EventFiles& files_;
    QString folder_;  // "emails\schedule" as a path, for the run in progress
    // The index: due time (ms since the epoch) by file name, and the names by due time.
    QHash<QString, std::int64_t> due_;
    std::set<std::pair<std::int64_t, QString>> byDue_;
    // Files found superseded whose move to "missed" failed: they are never run.
    QSet<QString> superseded_;
    // The last moving error per file.
    QHash<QString, QString> failed_;
    QString folderError_;         // the last trouble with the folder, logged once
    QString missedError_;         // the same for "missed"
    std::optional<Stamp> stamp_;  // the folder's stamp as our last look or change left it
    bool listed_ = false;
    bool stale_ = false;     // somebody else changed the folder: the index is not to be trusted
    bool unmarked_ = false;  // the last stamp could not be marked and is too fresh to trust
};

}  // namespace velmar
