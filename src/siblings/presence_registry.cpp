/*
 * Implements the presence registry with plain POSIX calls. Each title maps to a file under the
 * data root's presence folder that holds a PID, and exists() decides from the process table
 * whether that PID still belongs to a live program of this user. Entries are read through
 * readRegularFile with a size cap. Every removal first checks with lstat that the file is still
 * the one just read, so an entry rewritten in between survives. signal() sends only to a PID that
 * exists() has just accepted, and close, quit and terminate differ only in the signal they send.
 */
#include "siblings/presence_registry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "log/runtime.h"

namespace velmar {

namespace {

// An entry holds one short line; anything larger is not an entry.
constexpr std::int64_t kMaxEntryBytes = 4096;
// The process table's files are small; more than this is not read.
constexpr qsizetype kMaxProcBytes = 65536;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QString folderName() {
    return QLatin1String(PresenceRegistry::kFolder);
}

// An entry's relative name.
QString entryName(const QString& title) {
    // Builds the relative name "presence\<title>.pid", which rt_.root.path() resolves under the
    // data root.
    return folderName() + QLatin1Char('\\') + title + QLatin1String(".pid");
}

QString shownEntry(const QString& title) {
    // Same name as entryName, with the title passed through logText for log lines.
    return folderName() + QLatin1Char('\\') + logText(title) + QLatin1String(".pid");
}

// Reads a file of the process table (its size is not known beforehand); nothing when it cannot
// be opened.
std::optional<QByteArray> readProcFile(const QString& path) {
    // O_NOFOLLOW refuses a symbolic link as the final component; O_CLOEXEC keeps the descriptor
    // out of programs started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // Stops at end of file or when the next chunk would pass the cap, and returns what was
        // read so far. A file larger than 65536 bytes yields its first 16 chunks of 4096 bytes.
        if (n == 0 || out.size() + n > kMaxProcBytes)
            break;
        out.append(buf, n);
    }
    ::close(fd);
    return out;
}

// Line 1 of an entry as a PID: decimal digits only (blanks around are allowed), above 1 and
// within the range of a PID. Nothing otherwise: a negative number would address a process group.
std::optional<qint64> parsePid(const QByteArray& bytes) {
    const QStringList lines = splitLines(bytes);
    const QString line = lines.value(0).trimmed();
    // At most 10 characters of digits only, so a sign is refused and toLongLong cannot overflow;
    // INT_MAX (2147483647) has 10 digits.
    if (line.isEmpty() || line.size() > 10)
        return std::nullopt;
    for (const QChar c : line) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const qint64 pid = line.toLongLong();
    // PID 0 would address the caller's own process group and PID 1 is the init process, so both
    // are refused.
    if (pid <= 1 || pid > INT_MAX)
        return std::nullopt;
    return pid;
}

std::optional<FileFacts> lstatFacts(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    FileFacts f;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.mode = st.st_mode;
    f.size = st.st_size;
    // Example: 5 s and 250 ns give 5000000250 ns.
    f.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

// The first number after `key` at the start of a line of `text` ("Uid:", "btime").
std::optional<qint64> numberAfter(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key))
            continue;
        // The rest of the line is collapsed to single blanks and its first field taken, so
        // "Uid:\t1000\t1000..." gives 1000.
        const QList<QByteArray> fields = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 value = fields.value(0).toLongLong(&ok);
        if (ok)
            return value;
        // The first line with the key decides; when its first field is not a number, later lines
        // are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

PresenceRegistry::PresenceRegistry(Runtime& rt, QString procRoot, SignalSender send, uid_t euid)
    : rt_(rt), procRoot_(std::move(procRoot)), send_(std::move(send)), euid_(euid) {
    if (!send_)
        send_ = [](pid_t pid, int sig) { return ::kill(pid, sig); };
    // The trailing slash is dropped so joined paths carry exactly one separator.
    if (procRoot_.endsWith(QLatin1Char('/')))
        procRoot_.chop(1);
}

QString PresenceRegistry::entryPath(const QString& title) const {
    return rt_.root.path(entryName(title));
}

void PresenceRegistry::debugLog(const QString& text) {
    // Written only while the debugtimer flag is set.
    if (rt_.flags.debugtimer)
        rt_.log.admem(text);
}

bool PresenceRegistry::prepare() {
    const QString dir = rt_.root.path(folderName());
    const QByteArray native = QFile::encodeName(dir);
    auto fail = [&](const QString& cause) {
        rt_.log.admem(QLatin1String("Error creating directory: ") + folderName() +
                      QLatin1String(" -> ") + cause);
        return false;
    };
    struct stat st {};
    // lstat does not follow a link. When the folder is missing it is created with 0700; EEXIST
    // from a concurrent creation is accepted, and the second lstat decides what is there.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(errnoText(errno));
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return fail(errnoText(errno));
        if (::lstat(native.constData(), &st) != 0)
            return fail(errnoText(errno));
    }
    // A link could lead the entries anywhere; only a real folder is taken.
    if (!S_ISDIR(st.st_mode))
        return fail(fileKindName(st.st_mode) + QLatin1String(" in the way"));
    // The mask takes in the setuid, setgid and sticky bits too, so any of them also triggers the
    // chmod.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(errnoText(errno));
    return true;
}

bool PresenceRegistry::add(const QString& title, qint64 pid) {
    // A bad name or a PID of 0, 1 or above INT_MAX is logged and refused before any file is
    // touched.
    if (!isValidName(title) || pid <= 1 || pid > INT_MAX) {
        rt_.log.admem(QLatin1String("Error registering program: ") + logText(title) +
                      QLatin1String(" -> ") +
                      (isValidName(title) ? QLatin1String("invalid PID ") + QString::number(pid)
                                          : QStringLiteral("invalid name")));
        return false;
    }
    if (!prepare())
        return false;
    // The log line shows the title as outside text is shown (logText), so it logs itself.
    QString error;
    if (!rt_.logFiles.writeLines(entryName(title), {QString::number(pid)}, &error)) {
        rt_.log.admem(LogFiles::writeError(shownEntry(title), error));
        return false;
    }
    return true;
}

bool PresenceRegistry::remove(const QString& title) {
    if (!isValidName(title))
        return false;
    // A missing entry (ENOENT) also counts as success, since the entry is gone afterwards.
    if (::unlink(QFile::encodeName(entryPath(title)).constData()) == 0 || errno == ENOENT)
        return true;
    rt_.log.admem(QLatin1String("Error removing file: ") + shownEntry(title) +
                  QLatin1String(" -> ") + errnoText(errno));
    return false;
}

bool PresenceRegistry::removeIfOwn(const QString& title, qint64 pid) {
    if (!isValidName(title))
        return false;
    const QString path = entryPath(title);
    const BoundedRead r = readRegularFile(path, kMaxEntryBytes);
    // A PID that cannot be parsed gives nothing, which never equals pid, so the entry stays.
    if (r.result != BoundedRead::Result::Read || parsePid(r.bytes) != pid)
        return false;
    // Another program may have taken the title meanwhile: only the file just read goes.
    const std::optional<FileFacts> now = lstatFacts(path);
    // The facts taken by lstat now are compared with those taken at the read.
    if (!now || !now->unchanged(r.facts))
        return false;
    return remove(title);
}

QString PresenceRegistry::staleReason(qint64 pid, qint64 fileMtimeNs) const {
    // The process's directory in the process table, such as /proc/1234.
    const QString base = procRoot_ + QLatin1Char('/') + QString::number(pid);
    const std::optional<QByteArray> stat = readProcFile(base + QLatin1String("/stat"));
    if (!stat)
        return QStringLiteral("process not running");
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields are
    // counted from the last ')'. Field 3 is the state, field 22 the start time.
    const qsizetype paren = stat->lastIndexOf(')');
    const QList<QByteArray> fields =
        paren < 0 ? QList<QByteArray>() : stat->mid(paren + 1).simplified().split(' ');
    if (fields.size() < 20)
        return QStringLiteral("unreadable process state");
    const QByteArray& state = fields[0];
    if (state == "Z")
        return QStringLiteral("zombie process");
    if (state == "X" || state == "x")
        return QStringLiteral("process not running");
    bool ok = false;
    // The start time in clock ticks since boot.
    const qulonglong startTicks = fields[19].toULongLong(&ok);
    if (!ok)
        return QStringLiteral("unreadable process state");

    std::optional<qint64> uid;
    // The UID comes from the status file, or else from the owner of the process's directory.
    if (const std::optional<QByteArray> status = readProcFile(base + QLatin1String("/status")))
        uid = numberAfter(*status, "Uid:");
    if (!uid) {
        struct stat st {};
        if (::stat(QFile::encodeName(base).constData(), &st) == 0)
            uid = st.st_uid;
    }
    if (!uid)
        return QStringLiteral("unreadable process owner");
    if (*uid != static_cast<qint64>(euid_))
        return QStringLiteral("another user's process");

    std::optional<qint64> bootSec;
    if (const std::optional<QByteArray> sys = readProcFile(procRoot_ + QLatin1String("/stat")))
        bootSec = numberAfter(*sys, "btime");
    if (!bootSec)
        return QStringLiteral("unknown boot time");
    // Example: btime 1000, 250 ticks and 100 ticks per second give 1000e9 + 2e9 + 0.5e9 = 1002.5e9
    // ns. Whole seconds and the remainder are converted separately to keep the fraction.
    long ticksPerSec = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSec <= 0)
        ticksPerSec = 100;
    const auto tps = static_cast<qulonglong>(ticksPerSec);
    const qint64 startNs = *bootSec * 1000000000 +
                           static_cast<qint64>(startTicks / tps) * 1000000000 +
                           static_cast<qint64>((startTicks % tps) * 1000000000 / tps);
    // A process that started more than one second after the entry's modification time is not the
    // one that wrote it.
    if (startNs > fileMtimeNs + kStartSlackNs)
        return QStringLiteral("process started after the entry");
    return {};
}

std::optional<qint64> PresenceRegistry::exists(const QString& title) {
    if (!isValidName(title))
        return std::nullopt;
    const QString path = entryPath(title);
    const BoundedRead r = readRegularFile(path, kMaxEntryBytes);
    QString reason;
    // Missing and Failed end the lookup at once. Every other outcome sets a reason and falls
    // through to the removal below.
    switch (r.result) {
        case BoundedRead::Result::Missing:
            return std::nullopt;
        case BoundedRead::Result::Failed:
            rt_.log.admem(LogFiles::readError(shownEntry(title), r.error));
            return std::nullopt;
        case BoundedRead::Result::NotRegular:
            reason = fileKindName(r.facts.mode);
            break;
        case BoundedRead::Result::TooLarge:
            reason = QStringLiteral("entry too large");
            break;
        case BoundedRead::Result::Read:
            if (const std::optional<qint64> pid = parsePid(r.bytes)) {
                reason = staleReason(*pid, r.facts.mtimeNs);
                if (reason.isEmpty())
                    return pid;
            } else {
                reason = QStringLiteral("no valid PID");
            }
            break;
    }
    // The entry may have been written anew since it was read: only the stale file goes.
    const std::optional<FileFacts> now = lstatFacts(path);
    // When the file changed or vanished since it was read, it is left alone and nothing is
    // returned.
    if (!now || !now->unchanged(r.facts))
        return std::nullopt;
    // A directory is never unlinked; it is only noted in the debug log.
    if (S_ISDIR(now->mode)) {
        debugLog(QLatin1String("Presence entry ignored: ") + logText(title) + QLatin1String(" (") +
                 reason + QLatin1Char(')'));
        return std::nullopt;
    }
    // A failed unlink is logged; ENOENT means the file is already gone.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        rt_.log.admem(QLatin1String("Error removing file: ") + shownEntry(title) +
                      QLatin1String(" -> ") + errnoText(errno));
        return std::nullopt;
    }
    debugLog(QLatin1String("Presence entry removed: ") + logText(title) + QLatin1String(" (") +
             reason + QLatin1Char(')'));
    // A stale entry yields nothing once it has been removed.
    return std::nullopt;
}

bool PresenceRegistry::signal(const QString& title, int sig) {
    const std::optional<qint64> pid = exists(title);
    // A PID of 0 or 1 is never signalled.
    if (!pid || *pid <= 1)
        return false;
    if (send_(static_cast<pid_t>(*pid), sig) == 0)
        return true;
    const int err = errno;
    // A process that ended just now is not a failure: the entry goes at the next look.
    if (err != ESRCH) {
        rt_.log.admem(QLatin1String("Error signalling program: ") + logText(title) +
                      QLatin1String(" -> ") + errnoText(err));
    }
    return false;
}

bool PresenceRegistry::close(const QString& title) {
    return signal(title, SIGTERM);
}

bool PresenceRegistry::quit(const QString& title) {
    return signal(title, SIGINT);
}

bool PresenceRegistry::terminate(const QString& title) {
    return signal(title, SIGKILL);
}

}  // namespace velmar
