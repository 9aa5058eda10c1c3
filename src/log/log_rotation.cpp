#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "base/text_file.h"
#include "log/event_log.h"
#include "log/event_log_files.h"

// The event log's copies, rotations and backups: the ".log" copy refreshed in full, a ".logs"
// file over the size limit moved to "backup-logs\", the oldest backups deleted.
namespace velmar {

using event_log_detail::errnoText;
using event_log_detail::kRotatedLogs;

namespace {

// Backup removals told one by one after a rotation; the rest are summed up in one line.
constexpr int kMaxBackupNotes = 16;

// "2026-12-09 10_11_12-all.logs": the time stamp of a rotation (with "_" added while the name
// was taken), "-", the log's name.
bool isBackupName(const QByteArray& name) {
    static const char pattern[] = "dddd-dd-dd dd_dd_dd";
    const qsizetype n = sizeof pattern - 1;
    if (name.size() <= n + 1)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (pattern[i] == 'd' ? !digit : name[i] != pattern[i])
            return false;
    }
    qsizetype i = n;
    while (i < name.size() && name[i] == '_')
        ++i;
    return i + 1 < name.size() && name[i] == '-';
}

// Copies `source` over `target` through a temporary file renamed into place, so a reader of
// the ".log" copy never sees it half written. Copies inside the kernel where it can. Returns
// the copy opened for appending, or -1.
int copyAtomic(const QByteArray& source, const QString& target, QString* error) {
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = errnoText();
        return -1;
    }
    struct stat st {};
    ::fstat(in, &st);
    const int slash = static_cast<int>(target.lastIndexOf(QLatin1Char('/')));
    const QByteArray tmp =
        QFile::encodeName(target.left(slash + 1) + QLatin1String(kTempPrefix) +
                          QString::number(::getpid()) + QLatin1String("-log.tmp"));
    const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        *error = errnoText();
        ::close(in);
        return -1;
    }
    bool ok = true;
    off_t left = st.st_size;
    bool kernelCopy = true;
    char buf[65536];
    while (left > 0 && ok) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            n = ::read(in, buf, sizeof buf);
            if (n > 0 && !writeAll(out, buf, n))
                n = -1;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else if (n == 0) {
            break;  // the source shrank meanwhile; the next line sees the sizes differ
        } else {
            left -= n;
        }
    }
    if (!ok)
        *error = errnoText();
    ::close(in);
    // Lines from now on are appended to the copy the rename puts in place.
    const int flags = ::fcntl(out, F_GETFL);
    if (ok && (flags < 0 || ::fcntl(out, F_SETFL, flags | O_APPEND) != 0)) {
        ok = false;
        *error = errnoText();
    }
    if (!ok) {
        ::close(out);
        ::unlink(tmp.constData());
        return -1;
    }
    QString why;
    if (!replaceWith(tmp, QFile::encodeName(target), &why, target)) {
        ::close(out);
        *error = why;
        return -1;
    }
    return out;
}

}  // namespace

QString EventLog::refreshCopy(LogFile& f) {
    if (f.copyFd >= 0) {
        ::close(f.copyFd);
        f.copyFd = -1;
    }
    QString copy = QFile::decodeName(f.logsPath);
    copy.chop(1);  // "x.logs" -> "x.log"
    f.copyPath = QFile::encodeName(copy);
    QString error;
    const int fd = copyAtomic(f.logsPath, copy, &error);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) {
            error = errnoText();
            ::close(fd);
        }
        return copy + QLatin1String(": ") + error;
    }
    f.copyFd = fd;
    f.copyDev = st.st_dev;
    f.copyIno = st.st_ino;
    f.inStep = true;
    return {};
}

void EventLog::rotateLocked(const QDateTime& now, QStringList& notes) {
    for (const char* name : kRotatedLogs)
        rotateFile(file(name), now, notes);
}

// Moves a ".logs" file over the size limit to "backup-logs\<time stamp>-<name>", adding "_"
// to the time stamp until the name is free. Only when it can be neither moved nor copied is it
// deleted, so that it cannot grow without bound.
void EventLog::rotateFile(LogFile& f, const QDateTime& now, QStringList& notes, std::int64_t size) {
    if (logSize_ <= 0)
        return;
    const QString name = QLatin1String(f.name);
    const QString file = root_.path(QLatin1String("logs/") + name);
    const QByteArray source = QFile::encodeName(file);
    if (size < 0) {
        struct stat st {};
        if (::stat(source.constData(), &st) != 0)
            return;
        size = st.st_size;
    }
    if (size <= logSize_)
        return;
    // The descriptors would follow the file into the backup folder.
    closeFile(f);
    root_.makeDir(QStringLiteral("backup-logs"));
    const QString dir = root_.path(QStringLiteral("backup-logs")) + QLatin1Char('/');
    QString stem = backupName(now, name);
    stem.chop(name.size());  // the free name is found by adding "_" to the time stamp
    bool moved = false;
    QString why;
    QByteArray made;  // the backup's name
    for (int i = 0; i < 100 && !moved; ++i, stem.insert(stem.size() - 1, QLatin1Char('_'))) {
        made = QFile::encodeName(stem + name);
        const QByteArray target = QFile::encodeName(dir + stem + name);
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            moved = true;
        } else if (errno == EEXIST) {
            continue;
        } else if (::access(target.constData(), F_OK) != 0 &&
                   ::rename(source.constData(), target.constData()) == 0) {
            moved = true;  // a file system without hard links
        } else {
            why = errnoText();
            QString copyError;
            if (copyFile(file, dir + stem + name, true, &copyError)) {
                ::unlink(source.constData());
                moved = true;
            }
            break;
        }
    }
    if (!moved) {
        ::unlink(source.constData());
        notes.append(QLatin1String("Error rotating log file: logs\\") + name +
                     QLatin1String(" -> ") +
                     (why.isEmpty() ? QStringLiteral("no free name") : why) +
                     QLatin1String("; the file was deleted"));
        return;
    }
    trimBackups(notes, made);
}

// Deletes the oldest backups until "backup-logs\" holds at most the limit. Backup names begin
// with the time stamp of their rotation, so the order of names is the order of age. Only such
// names are backups: other files in the folder are neither counted nor deleted. The backup just
// made is kept whatever its name says (a clock set back would make it the oldest). Each
// deletion is logged, up to kMaxBackupNotes of them; the rest are summed up in one line.
void EventLog::trimBackups(QStringList& notes, const QByteArray& justMade) {
    if (backupLimit_ <= 0)
        return;
    const QByteArray dir = QFile::encodeName(root_.path(QStringLiteral("backup-logs")));
    DIR* d = ::opendir(dir.constData());
    if (!d) {
        notes.append(QLatin1String("Error listing log backups: backup-logs -> ") + errnoText());
        return;
    }
    std::vector<std::pair<QByteArray, std::int64_t>> backups;
    std::int64_t total = 0;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray entry(e->d_name);
        if (!isBackupName(entry))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        backups.emplace_back(entry, st.st_size);
        total += st.st_size;
    }
    const int fd = ::dirfd(d);
    std::sort(backups.begin(), backups.end());
    int deleted = 0;
    std::int64_t unsaidFiles = 0;
    std::int64_t unsaidBytes = 0;
    for (const auto& [entry, bytes] : backups) {
        if (total <= backupLimit_)
            break;
        if (entry == justMade)
            continue;
        const QString shown = QLatin1String("backup-logs\\") + QFile::decodeName(entry);
        if (::unlinkat(fd, entry.constData(), 0) != 0) {
            notes.append(QLatin1String("Error deleting log backup: ") + shown +
                         QLatin1String(" -> ") + errnoText());
            continue;
        }
        total -= bytes;
        if (++deleted > kMaxBackupNotes) {
            ++unsaidFiles;
            unsaidBytes += bytes;
            continue;
        }
        notes.append(QLatin1String("Log backup deleted: ") + shown + QLatin1String(", ") +
                     QString::number(bytes) + QLatin1String(" bytes (backups kept within ") +
                     QString::number(backupLimit_) + QLatin1String(" bytes)"));
    }
    if (unsaidFiles > 0) {
        notes.append(QLatin1String("Log backups deleted: ") + QString::number(unsaidFiles) +
                     QLatin1String(" more, ") + QString::number(unsaidBytes) +
                     QLatin1String(" bytes (backups kept within ") + QString::number(backupLimit_) +
                     QLatin1String(" bytes)"));
    }
    ::closedir(d);
}

}  // namespace velmar
