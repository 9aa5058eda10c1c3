#include "log/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/cp1250.h"
#include "base/text_file.h"
#include "log/event_log_files.h"

namespace velmar {

using event_log_detail::errnoText;
using event_log_detail::kRotatedLogs;

namespace {

struct LogClass {
    const char* keyword;
    const char* file;
};

// The classified log files, in the order lines are written to them.
constexpr LogClass kClasses[] = {
    {"TCP", "tcp.logs"},          {"ALARM", "alarms.logs"}, {"SECU", "secu.logs"},
    {"WARNING", "warnings.logs"}, {"ERROR", "errors.logs"},
};

// Failure texts tracked for the repeat summaries at most; past this the pending summaries are
// written and the table starts afresh.
constexpr qsizetype kMaxRepeats = 256;
// Notes (rotation, backup removals) written after one line at most.
constexpr int kMaxNotes = 64;

bool sameFile(const struct stat& st, dev_t dev, ino_t ino) {
    return st.st_dev == dev && st.st_ino == ino;
}

QString repeatedText(const QString& text, std::int64_t times) {
    return text + QLatin1String(" (repeated ") + QString::number(times) + QLatin1String(" times)");
}

}  // namespace

EventLog::EventLog(const DataRoot& root, const Clock& clock, RunCounters* counters)
    : root_(root), clock_(clock), counters_(counters) {
    for (std::size_t i = 0; i < files_.size(); ++i)
        files_[i].name = kRotatedLogs[i];
}

EventLog::~EventLog() {
    std::lock_guard lock(mutex_);
    // The clock, the counters and whatever the sink reaches may be gone by now: the summaries
    // go to the files only, stamped with the last time the log read the clock, uncounted.
    counters_ = nullptr;
    sink_ = nullptr;
    QStringList notes;
    flushLocked(last_, notes);
    writeNotes(notes, last_);
    for (LogFile& f : files_)
        closeFile(f);
}

EventLog::Moment EventLog::nowLocked() {
    last_ = {clock_.now(), clock_.monotonicMs()};
    return last_;
}

void EventLog::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void EventLog::toSink(const QString& text) {
    std::lock_guard lock(mutex_);
    if (sink_)
        sink_(text);
}

void EventLog::armCheck() {
    std::lock_guard lock(mutex_);
    armed_ = true;
}

bool EventLog::checkArmed() const {
    std::lock_guard lock(mutex_);
    return armed_;
}

void EventLog::setLogSize(std::int32_t bytes) {
    std::lock_guard lock(mutex_);
    logSize_ = bytes;
}

std::int32_t EventLog::logSize() const {
    std::lock_guard lock(mutex_);
    return logSize_;
}

void EventLog::setBackupLimit(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    backupLimit_ = bytes;
}

std::int64_t EventLog::backupLimit() const {
    std::lock_guard lock(mutex_);
    return backupLimit_;
}

void EventLog::setCounters(RunCounters* counters) {
    std::lock_guard lock(mutex_);
    counters_ = counters;
}

QString EventLog::formatLine(const QDateTime& when, const QString& text) {
    QString escaped = text;
    if (escaped.contains(QLatin1Char('\r')) || escaped.contains(QLatin1Char('\n')) ||
        escaped.contains(QChar(0))) {
        escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        escaped.replace(QChar(0), QLatin1String("\\0"));
    }
    return dateTimeText(when) + QLatin1String(" :    ") + escaped;
}

QString EventLog::backupName(const QDateTime& when, const QString& fileName) {
    QString stamp = dateTimeText(when);
    stamp.replace(QLatin1Char(':'), QLatin1Char('_'));
    return stamp + QLatin1Char('-') + fileName;
}

bool EventLog::isFailure(const QString& text) {
    const QString upper = text.toUpper();
    for (const char* word : {"ERROR", "WARNING", "FAIL", "EXCEPTION"}) {
        if (upper.contains(QLatin1String(word)))
            return true;
    }
    const QString start = upper.trimmed();
    return start.startsWith(QLatin1String("CANT")) || start.startsWith(QLatin1String("CAN'T"));
}

void EventLog::admem(const QString& text) {
    write(text, true);
}

void EventLog::admemEvent(const QString& text) {
    write(text, false);
}

void EventLog::write(const QString& text, bool foldRepeats) {
    std::lock_guard lock(mutex_);
    const Moment now = nowLocked();
    QStringList notes;
    if (armed_) {
        armed_ = false;
        rotateLocked(now.wall, notes);
    }
    if (foldRepeats)
        logLocked(text, false, now, notes);
    else
        emitLocked(text, false, now, notes);
    writeNotes(notes, now);
}

void EventLog::flushRepeats() {
    std::lock_guard lock(mutex_);
    const Moment now = nowLocked();
    QStringList notes;
    flushLocked(now, notes);
    writeNotes(notes, now);
}

void EventLog::close() {
    flushRepeats();
    std::lock_guard lock(mutex_);
    for (LogFile& f : files_)
        closeFile(f);
}

void EventLog::resync() {
    std::lock_guard lock(mutex_);
    for (LogFile& f : files_)
        f.inStep = false;
}

// Notes about rotations and backups follow the line that caused them, in their order; a note
// may bring notes of its own (a rotation while it is written), up to a bound.
void EventLog::writeNotes(QStringList& notes, const Moment& now) {
    for (int i = 0; i < notes.size() && i < kMaxNotes; ++i)
        logLocked(notes[i], false, now, notes);
    notes.clear();
}

void EventLog::logLocked(const QString& text, bool sinkOnly, const Moment& now,
                         QStringList& notes) {
    if (!isFailure(text)) {
        emitLocked(text, sinkOnly, now, notes);
        return;
    }
    Repeats& map = sinkOnly ? sinkRepeats_ : repeats_;
    auto it = map.find(text);
    if (it == map.end()) {
        if (map.size() >= kMaxRepeats) {
            flushMap(map, sinkOnly, now, notes);
            if (map.size() >= kMaxRepeats)
                map.clear();
        }
        map.insert(text, Repeat{now.mono, 0});
        emitLocked(text, sinkOnly, now, notes);
        return;
    }
    if (now.mono - it->sinceMs < kRepeatWindowMs) {
        ++it->pending;
        return;
    }
    const std::int64_t times = it->pending + 1;
    it->pending = 0;
    it->sinceMs = now.mono;
    emitLocked(times > 1 ? repeatedText(text, times) : text, sinkOnly, now, notes);
}

void EventLog::emitLocked(const QString& text, bool sinkOnly, const Moment& now,
                          QStringList& notes) {
    if (!sinkOnly) {
        writeLocked(text, now, notes);
    } else if (sink_) {
        sink_(formatLine(now.wall, text) + QLatin1Char('\n'));
    }
}

void EventLog::flushLocked(const Moment& now, QStringList& notes) {
    flushMap(repeats_, false, now, notes);
    flushMap(sinkRepeats_, true, now, notes);
}

void EventLog::flushMap(Repeats& map, bool sinkOnly, const Moment& now, QStringList& notes) {
    // Writing a summary never touches this table: a file line's failure notes go to the pane's
    // table, and the pane's notes are not written to files.
    for (auto it = map.begin(); it != map.end();) {
        if (it->pending > 0) {
            const QString text = it->pending > 1 ? repeatedText(it.key(), it->pending) : it.key();
            it->pending = 0;
            it->sinceMs = now.mono;
            emitLocked(text, sinkOnly, now, notes);
            ++it;
        } else if (now.mono - it->sinceMs >= kRepeatWindowMs) {
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

void EventLog::writeLocked(const QString& text, const Moment& now, QStringList& notes) {
    const QString line = formatLine(now.wall, text);
    const QByteArray bytes = toCp1250(line) + "\r\n";
    // Every file is checked against the size limit before it takes the line, so a busy log
    // never outgrows the limit while it waits for the periodic check.
    QString failure = append(file("all.logs"), bytes, now.wall, notes);
    if (sink_)
        sink_(line + QLatin1Char('\n'));
    const QString upper = line.toUpper();
    for (const LogClass& c : kClasses) {
        if (!upper.contains(QLatin1String(c.keyword)))
            continue;
        const QString error = append(file(c.file), bytes, now.wall, notes);
        if (failure.isEmpty())
            failure = error;
    }
    // A log that cannot be written never stops the program: the line is counted and the
    // Results pane is told why, under the repeat rule.
    if (!failure.isEmpty()) {
        if (counters_)
            counters_->logWriteFailures.fetch_add(1, std::memory_order_relaxed);
        logLocked(QLatin1String("Error writing log file: ") + failure, true, now, notes);
    }
}

EventLog::LogFile& EventLog::file(const char* name) {
    for (LogFile& f : files_) {
        if (std::strcmp(f.name, name) == 0)
            return f;
    }
    return files_[0];  // not reached: every class file is in the table
}

void EventLog::closeFile(LogFile& f) {
    if (f.logsFd >= 0)
        ::close(f.logsFd);
    if (f.copyFd >= 0)
        ::close(f.copyFd);
    f.logsFd = -1;
    f.copyFd = -1;
    f.inStep = false;
}

QString EventLog::append(LogFile& f, const QByteArray& bytes, const QDateTime& now,
                         QStringList& notes) {
    // The names are looked up again for every line: a file deleted, moved or replaced meanwhile
    // is opened afresh rather than written through a descriptor nobody can read.
    struct stat st {};
    std::int64_t size = 0;
    if (f.logsFd >= 0) {
        if (::stat(f.logsPath.constData(), &st) == 0 && sameFile(st, f.logsDev, f.logsIno))
            size = st.st_size;
        else
            closeFile(f);
    }
    if (f.logsFd < 0) {
        f.logsPath = QFile::encodeName(root_.path(QLatin1String("logs/") + QLatin1String(f.name)));
        size = ::stat(f.logsPath.constData(), &st) == 0 ? st.st_size : 0;
    }
    if (logSize_ > 0 && size > logSize_) {
        rotateFile(f, now, notes, size);
        size = 0;
    }
    if (f.logsFd < 0) {
        const int fd =
            ::open(f.logsPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const QString why = errnoText();
            if (fd >= 0)
                ::close(fd);
            return QFile::decodeName(f.logsPath) + QLatin1String(": ") + why;
        }
        f.logsFd = fd;
        f.logsDev = st.st_dev;
        f.logsIno = st.st_ino;
        f.inStep = false;
        size = st.st_size;
    }
    if (f.inStep && (::stat(f.copyPath.constData(), &st) != 0 ||
                     !sameFile(st, f.copyDev, f.copyIno) || st.st_size != size)) {
        f.inStep = false;  // the copy was deleted, replaced or changed by hand
    }
    if (!writeAll(f.logsFd, bytes.constData(), bytes.size())) {
        const QString why = errnoText();
        // A line the file took only in part is taken back, so that lines stay whole.
        [[maybe_unused]] const int ignored = ::ftruncate(f.logsFd, static_cast<off_t>(size));
        f.inStep = false;
        return QFile::decodeName(f.logsPath) + QLatin1String(": ") + why;
    }
    if (f.inStep) {
        if (writeAll(f.copyFd, bytes.constData(), bytes.size()))
            return {};
        f.inStep = false;  // the copy is refreshed in full at once
    }
    return refreshCopy(f);
}

}  // namespace velmar
