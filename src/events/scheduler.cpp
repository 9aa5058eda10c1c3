#include "events/scheduler.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "base/log_text.h"
#include "base/text_file.h"
#include "events/direct_events.h"

namespace velmar {

namespace {

// Paths relative to the data root, resolved through rt_.root.path. The missed folder lies inside
// the schedule folder, so creating it changes the schedule folder.
const QString kEmails = QStringLiteral("emails");
const QString kSchedule = QStringLiteral("emails\\schedule");
const QString kMissed = QStringLiteral("emails\\schedule\\missed");
const QLatin1String kWriteError("Error writing scheduler event: ");
const QLatin1String kMoveError("Error quering scheduler events: ");
// A folder time this old cannot be shared by a later change.
constexpr std::int64_t kSettledNs = 1000000000;

// Reads errno at the moment of the call, so callers that make other system calls first save errno
// and restore it before calling this.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Modification time in whole milliseconds, with nanoseconds truncated: 1000 s and 999999999 ns
// give 1000999. relist and execDue use this value as a file's due time.
std::int64_t mtimeMs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The device and event of a scheduled file: its name before the date, less trailing "_".
QString deviceAndEvent(const QString& name) {
    // Matches the date and time in the form encodeschedule writes into file names, with ", " in
    // place of the colons, anchored at the end of the name.
    static const QRegularExpression date(
        QStringLiteral(" \\d{4}-\\d{2}-\\d{2} \\d{2}, \\d{2}, \\d{2}$"));
    QString s = name;
    if (s.endsWith(QLatin1String(".run"), Qt::CaseInsensitive))
        s.chop(4);
    // Example: "Kitchen, Lights On 2030-01-01 08, 00, 00.run" gives "Kitchen, Lights On", the key
    // execDue groups files by.
    const QRegularExpressionMatch m = date.match(s);
    if (m.hasMatch())
        s.truncate(m.capturedStart());
    while (s.endsWith(QLatin1Char('_')))
        s.chop(1);
    return s;
}

// Only names ending in ".run", in any letter case, count as scheduled files; names starting with
// kTempPrefix are passed over.
bool isRunName(const QString& name) {
    return name.endsWith(QLatin1String(".run"), Qt::CaseInsensitive) &&
           !name.startsWith(QLatin1String(kTempPrefix));
}

}  // namespace

// Two stamps are equal only with the same device, inode and modification time to the nanosecond,
// so a folder replaced by another folder also compares unequal.
bool Scheduler::Stamp::operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
}

Scheduler::Scheduler(Runtime& rt, EventNames& names, EventFiles& files)
    : rt_(rt), names_(names), files_(files) {}

// Uses lstat, not stat: a missing path, a symbolic link (even to a folder) or any non-folder gives
// no stamp.
std::optional<Scheduler::Stamp> Scheduler::folderStamp() const {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder_).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    Stamp s;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.mtime = st.st_mtim;
    return s;
}

// The file system dates a change with a clock that ticks every few milliseconds: a change by
// another hand right after one of ours could leave the folder's time as we recorded it. A time
// the clock never gives (one nanosecond before the last change) is one that no later change
// leaves in place.
void Scheduler::markFolder() {
    stamp_ = folderStamp();
    unmarked_ = false;
    if (!stamp_)
        return;
    // times[0] is the access time, left unchanged by UTIME_OMIT. times[1] is the modification time
    // moved one nanosecond back, borrowing from the seconds when the nanoseconds are 0 (100 s 0 ns
    // becomes 99 s 999999999 ns).
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = stamp_->mtime;
    if (times[1].tv_nsec > 0) {
        --times[1].tv_nsec;
    } else {
        --times[1].tv_sec;
        times[1].tv_nsec = 999999999;
    }
    const QByteArray native = QFile::encodeName(folder_);
    if (::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) == 0) {
        // The stamp now holds the time just written, so the next folderStamp comparison matches
        // until something changes the folder.
        stamp_->mtime = times[1];
        return;
    }
    // Not ours to mark: a time older than a few ticks of that clock is safe all the same.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t ageNs =
        (static_cast<std::int64_t>(now.tv_sec) - stamp_->mtime.tv_sec) * 1000000000 +
        (now.tv_nsec - stamp_->mtime.tv_nsec);
    // While unmarked_ is true, ExecScheduledEvents relists on every call, which lasts while the
    // folder's time is under a second old. A time in the future gives a negative age and also
    // counts as unmarked.
    unmarked_ = ageNs < kSettledNs;
}

template <typename Change>
void Scheduler::ownChange(Change&& change) {
    // A stamp that already differs before this change means another hand changed the folder since
    // the last mark. stale_ keeps that fact for the next relist check, because markFolder below
    // replaces the stamp.
    if (!stale_ && folderStamp() != stamp_)
        stale_ = true;
    change();
    markFolder();
}

// due_ maps each name to its due time, and byDue_ holds the same pairs ordered by (time, name), so
// byDue_.begin() is the earliest. The old pair is erased before the new one is inserted, which
// keeps one entry per name in each structure.
void Scheduler::index(const QString& name, std::int64_t dueMs) {
    const auto it = due_.find(name);
    if (it != due_.end()) {
        if (it.value() == dueMs)
            return;
        byDue_.erase({it.value(), name});
        it.value() = dueMs;
    } else {
        due_.insert(name, dueMs);
    }
    byDue_.insert({dueMs, name});
}

// Drops every record of a file that is gone or moved, including its superseded mark and its last
// logged move error.
void Scheduler::forget(const QString& name) {
    const auto it = due_.find(name);
    if (it != due_.end()) {
        byDue_.erase({it.value(), name});
        due_.erase(it);
    }
    superseded_.remove(name);
    failed_.remove(name);
}

void Scheduler::encodeschedule(const QString& device, const QString& event, int k,
                               const QString& schedule, const QString& title) {
    EventLog& log = rt_.log;
    try {
        // The device and the event are looked up once, not for every occurrence.
        if (!names_.entry(k)) {
            log.admem(QLatin1String("Unknown device in event request: ") + logText(title));
            return;
        }
        QString error;
        const auto e = files_.resolveEvent(k, event, title, &error);
        if (!e) {
            log.admem((error.isEmpty() ? QStringLiteral("Unknown event in event request")
                                       : QStringLiteral("Error in event definition (") +
                                             logText(error) + QLatin1Char(')')) +
                      QLatin1String(": ") + logText(title));
            return;
        }
        // Occurrences are computed from the clock's current time; if the list is empty, nothing is
        // written.
        const ScheduleOccurrences occurrences =
            scheduleOccurrences(schedule, rt_.clock.now(), kMaxOccurrences);
        if (occurrences.list.isEmpty()) {
            log.admem(QLatin1String("Scheduled event has no occurrence: ") + logText(title));
            return;
        }
        const DataRoot& root = rt_.root;
        // folder_ must name the schedule folder before ownChange runs, because its stamp
        // comparison and markFolder act on folder_. Creating the folders therefore counts as the
        // scheduler's own change and does not trigger a relist.
        folder_ = root.path(kSchedule);
        ownChange([&] {
            root.makeDir(kEmails);
            root.makeDir(kSchedule);
        });
        folder_ = root.path(kSchedule);
        // makeDir's result is not checked; this lstat-based test catches a folder that is missing
        // or has a file or link in its place.
        if (!folderStamp()) {
            log.admem(kWriteError + folder_ + QLatin1String(": not a folder"));
            return;
        }

        // Every occurrence file gets the same content; only the name and the time passed with it
        // differ.
        const QByteArray content = joinLines(directEventLines(*e));
        const QString stem = eventFileStem(device + QLatin1String(", ") + event);
        // The length of folder_ plus its separator, so mid(prefix) reduces the returned path to
        // the bare file name, the same key relist uses.
        const qsizetype prefix = folder_.size() + 1;
        int failed = 0;
        for (const ScheduleOccurrence& o : occurrences.list) {
            // " 2030-01-01 08:00:00" in its file-name form: " 2030-01-01 08, 00, 00".
            const QString when =
                eventFileStem(QString::asprintf(" %04d-%02d-%02d %02d:%02d:%02d", o.date.year(),
                                                o.date.month(), o.date.day(), o.time.hour(),
                                                o.time.minute(), o.time.second())) +
                QLatin1String(".run");
            std::optional<QString> path;
            ownChange(
                [&] { path = createUnique(folder_, stem, when, content, &error, 1000, o.ms); });
            // Only the first failure is logged with its cause; the others are counted and reported
            // once after the loop.
            if (path)
                index(path->mid(prefix), o.ms);
            else if (++failed == 1)
                log.admem(kWriteError + logText(error));
        }
        if (failed > 1)
            log.admem(kWriteError + QString::number(failed) +
                      QLatin1String(" occurrences not written: ") + logText(title));
        if (occurrences.more)
            log.admem(kWriteError + QLatin1String("more than ") + QString::number(kMaxOccurrences) +
                      QLatin1String(" occurrences: ") + logText(title));
    } catch (const std::exception& ex) {
        log.admem(kWriteError + QString::fromLocal8Bit(ex.what()));
    }
}

void Scheduler::relist() {
    // Marked first: whatever changes during the listing shows at the next run.
    markFolder();
    stale_ = false;
    // The index is rebuilt from nothing, and listed_ stays false unless the listing completes.
    due_.clear();
    byDue_.clear();
    listed_ = false;
    const QByteArray native = QFile::encodeName(folder_);
    DIR* d = ::opendir(native.constData());
    if (!d) {
        // A missing folder is not logged. Any other error is logged only when its text differs
        // from folderError_, so a lasting fault is reported once.
        if (errno != ENOENT) {
            const QString cause = kMoveError + folder_ + QLatin1String(": ") + errnoText();
            if (cause != folderError_)
                rt_.log.admem(cause);
            folderError_ = cause;
        }
        return;
    }
    const int fd = ::dirfd(d);
    QSet<QString> present;
    while (const dirent* e = ::readdir(d)) {
        // Links, folders and anything else are passed over without a look behind them.
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)
            continue;
        const QString name = QFile::decodeName(e->d_name);
        if (!isRunName(name))
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        index(name, mtimeMs(st));
        present.insert(name);
    }
    ::closedir(d);
    // Superseded marks and move errors are kept only for files that are still present.
    superseded_.intersect(present);
    for (auto it = failed_.begin(); it != failed_.end();)
        it = present.contains(it.key()) ? std::next(it) : failed_.erase(it);
    folderError_.clear();
    listed_ = true;
}

void Scheduler::ExecScheduledEvents() {
    try {
        folder_ = rt_.root.path(kSchedule);
        struct stat st {};
        if (::lstat(QFile::encodeName(folder_).constData(), &st) != 0) {
            // No folder, no files; whatever comes later changes the stamp.
            const int err = errno;
            due_.clear();
            byDue_.clear();
            superseded_.clear();
            failed_.clear();
            stamp_.reset();
            // With no folder, the empty index is accurate, so listed_ is true. No relist follows
            // until a folder appears, because its stamp will then differ from the reset stamp_.
            // Any other lstat error leaves listed_ false, so the listing starts over later.
            listed_ = err == ENOENT;
            stale_ = false;
            unmarked_ = false;
            if (err != ENOENT) {
                errno = err;
                const QString cause = kMoveError + folder_ + QLatin1String(": ") + errnoText();
                if (cause != folderError_)
                    rt_.log.admem(cause);
                folderError_ = cause;
            }
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Never followed: a link could lead anywhere.
            const QString cause = kMoveError + folder_ + QLatin1String(" is a ") +
                                  fileKindName(st.st_mode) + QLatin1String(", not a folder");
            if (cause != folderError_)
                rt_.log.admem(cause);
            folderError_ = cause;
            // With listed_ false, a relist follows as soon as a real folder stands there.
            listed_ = false;
            return;
        }
        // A relist happens on the first call, after another hand's change caught by ownChange,
        // while a recent folder time could not be marked, or when the stamp no longer equals the
        // last mark.
        if (!listed_ || stale_ || unmarked_ || folderStamp() != stamp_)
            relist();
        const std::int64_t nowMs = rt_.clock.now().toMSecsSinceEpoch();
        // Only the earliest entry is checked; execDue is entered when at least one file is due.
        if (!byDue_.empty() && byDue_.begin()->first <= nowMs)
            execDue(nowMs);
    } catch (const std::exception& ex) {
        rt_.log.admem(kMoveError + QString::fromLocal8Bit(ex.what()));
    }
}

void Scheduler::execDue(std::int64_t nowMs) {
    struct Due {
        std::int64_t ms;
        QString name;
    };
    std::vector<Due> due;
    // The due entries are copied first because forget, index and the moves below change byDue_
    // during the pass.
    for (auto it = byDue_.begin(); it != byDue_.end() && it->first <= nowMs; ++it)
        due.push_back({it->first, it->second});
    // Grouped by device and event, each group's files as they are now.
    QMap<QString, std::vector<Due>> groups;
    for (Due& d : due) {
        struct stat st {};
        const QString path = folder_ + QLatin1Char('/') + d.name;
        // A file that is gone, or replaced by a non-regular entry, is dropped from the index
        // without being run.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            forget(d.name);
            continue;
        }
        // The file's time changed since it was indexed, so it is re-indexed; if the new time lies
        // in the future, the file waits for it.
        if (mtimeMs(st) != d.ms) {
            d.ms = mtimeMs(st);
            index(d.name, d.ms);
            if (d.ms > nowMs)
                continue;
        }
        // QMap orders the groups by their device-and-event key, and the groups are handled in that
        // order.
        groups[deviceAndEvent(d.name)].push_back(d);
    }
    for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
        // latest is the newest due time among the group's files that are not superseded; any tells
        // whether such a file exists.
        std::int64_t latest = 0;
        bool any = false;
        for (const Due& d : g.value()) {
            if (!superseded_.contains(d.name) && (!any || d.ms > latest)) {
                latest = d.ms;
                any = true;
            }
        }
        QStringList missed;
        for (const Due& d : g.value()) {
            // Example: one group's files due at 08:00, 08:05 and 08:10, all past, send 08:00 and
            // 08:05 to missed and run 08:10. In a group whose files are all superseded, none runs
            // and all are retried for the move.
            if (!any || d.ms < latest || superseded_.contains(d.name))
                missed << d.name;
        }
        if (!missed.isEmpty())
            moveMissed(g.key(), missed);
        // Every file that shares the latest time is run, so two files of one group with the same
        // due time both run.
        for (const Due& d : g.value()) {
            if (any && d.ms == latest && !superseded_.contains(d.name))
                runFile(d.name);
        }
    }
}

// A move failure is logged once per file and cause. The same cause stays quiet on later calls
// until forget or relist removes the record.
void Scheduler::moveError(const QString& name, const QString& cause) {
    const auto it = failed_.constFind(name);
    if (it != failed_.constEnd() && it.value() == cause)
        return;
    failed_.insert(name, cause);
    rt_.log.admem(kMoveError + cause);
}

// Into "emails\" in one step: the file is never in both folders, nor half there.
void Scheduler::runFile(const QString& name) {
    const DataRoot& root = rt_.root;
    root.makeDir(kEmails);
    const QString from = folder_ + QLatin1Char('/') + name;
    const QString to = root.path(kEmails) + QLatin1Char('/') + name;
    int rc = 0;
    int err = 0;
    ownChange([&] {
        // errno is saved inside the change because markFolder runs right after it and makes system
        // calls that can overwrite errno.
        rc = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
        err = errno;
    });
    if (rc == 0) {
        // On success the file leaves the index; on failure it stays due and is tried again on the
        // next call.
        forget(name);
        return;
    }
    errno = err;
    moveError(name, logText(from) + QLatin1String(" -> ") + logText(to) + QLatin1String(": ") +
                        errnoText());
}

void Scheduler::moveMissed(const QString& key, const QStringList& names) {
    const DataRoot& root = rt_.root;
    const QString dir = root.path(kMissed);
    // Only a real folder takes them.
    QString error;
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) {
        bool made = false;
        // The missed folder lies inside the schedule folder, so creating it changes that folder
        // and goes through ownChange.
        ownChange([&] { made = root.makeDir(kMissed); });
        if (!made)
            error = dir + QLatin1String(": cannot create the folder");
    } else if (!S_ISDIR(st.st_mode)) {
        error = dir + QLatin1String(" is a ") + fileKindName(st.st_mode) +
                QLatin1String(", not a folder");
    }
    // All names are marked superseded before any move, so a file that cannot be moved is not run,
    // even when it later becomes its group's latest.
    for (const QString& name : names)
        superseded_.insert(name);
    if (!error.isEmpty()) {
        // Once for the folder, not for every file; they are never run, and go when it can
        // take them.
        if (error != missedError_)
            rt_.log.admem(kMoveError + error);
        missedError_ = error;
        return;
    }
    missedError_.clear();
    int moved = 0;
    for (const QString& name : names) {
        std::optional<QString> to;
        QString why;
        ownChange([&] {
            // The name is split into its stem and its last four characters, the ".run" that
            // isRunName requires, and renameUnique receives them separately.
            to = renameUnique(folder_ + QLatin1Char('/') + name, dir, name.chopped(4),
                              name.right(4), &why);
        });
        if (to) {
            forget(name);
            ++moved;
        } else {
            moveError(name, logText(why));
        }
    }
    // One summary line per group gives the number of files moved.
    if (moved > 0)
        rt_.log.admem(QLatin1String("Missed scheduled events: ") + logText(key) +
                      QLatin1String(" (") + QString::number(moved) + QLatin1String("), moved to ") +
                      dir);
}

}  // namespace velmar
