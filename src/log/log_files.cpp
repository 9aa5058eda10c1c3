/*
 * Reads and writes files under the data root by relative name, resolving each name through the
 * DataRoot and reporting failures to the event log with admem unless the caller asks for the error
 * text. Whole files go through writeFileAtomic, and updateLines skips the write when fileHolds
 * reports the same bytes already there. WriteLog and copygraph keep the per-view history:
 * copygraph walks the view folders, wraps each view's changes in a ".blk" flag and finally raises
 * a ".stp" flag named after the last view handled. crfile keeps a mutex-guarded map of flag
 * stamps, so a flag it already knows costs one lstat.
 */
#include "log/log_files.h"

#include <sys/stat.h>

#include <QFile>
#include <optional>

#include "base/cp1250.h"
#include "base/dir_listing.h"
#include "base/names.h"
#include "base/text_file.h"
#include "log/event_log.h"

namespace velmar {

LogFiles::LogFiles(const DataRoot& root, EventLog& log, const Clock& clock)
    : root_(root), log_(log), clock_(clock) {}

QString LogFiles::readError(const QString& name, const QString& cause) {
    return QLatin1String("Error reading file: ") + name + QLatin1String(" -> ") + cause;
}

QString LogFiles::writeError(const QString& name, const QString& cause) {
    return QLatin1String("Error writing file: ") + name + QLatin1String(" -> ") + cause;
}

// With Missing::Silent the resolver reports whether the file exists, and a missing file returns
// nothing without a log line; with Missing::Logged `exists` stays true, the read is attempted and
// any failure is logged with its cause.
std::optional<QStringList> LogFiles::readLines(const QString& name, Missing missing) {
    bool exists = true;
    const QString path = missing == Missing::Silent ? root_.path(name, &exists) : root_.path(name);
    if (!exists)
        return std::nullopt;
    QString cause;
    const auto bytes = readFile(path, &cause);
    if (!bytes) {
        log_.admem(readError(name, cause));
        return std::nullopt;
    }
    return splitLines(*bytes);
}

bool LogFiles::writeBytes(const QString& name, const QByteArray& bytes, QString* error) {
    return writeAt(name, root_.path(name), bytes, error);
}

// `path`: `name` as the data root resolves it (once: resolving is the dearest part of a small
// write).
bool LogFiles::writeAt(const QString& name, const QString& path, const QByteArray& bytes,
                       QString* error) {
    QString cause;
    if (writeFileAtomic(path, bytes, &cause))
        return true;
    // A caller that passes `error` gets the cause and nothing is logged here, so that caller must
    // report the failure itself.
    if (error)
        *error = cause;
    else
        log_.admem(writeError(name, cause));
    return false;
}

bool LogFiles::writeLines(const QString& name, const QStringList& lines, QString* error) {
    return writeBytes(name, joinLines(lines), error);
}

bool LogFiles::updateLines(const QString& name, const QStringList& lines, QString* error) {
    const QByteArray bytes = joinLines(lines);
    const QString path = root_.path(name);
    // The path is resolved once and used for both the comparison and the write; when fileHolds is
    // true the write is skipped and `error` is left untouched.
    return fileHolds(path, bytes) || writeAt(name, path, bytes, error);
}

void LogFiles::WriteLog(const QString& filename, const QString& devn, const QString& commn,
                        const QString& views, const QString& /*shortcommand*/) {
    // For devn "55-1" and commn "ON" the stamped text is "55-1 ->    ON".
    const QString line =
        EventLog::formatLine(clock_.now(), devn + QLatin1String(" ->    ") + commn);
    QString error;
    // A failed append is logged, but the status file below is still written.
    if (!appendFile(root_.path(QLatin1String("logs\\") + filename), toCp1250(line) + "\r\n",
                    &error)) {
        log_.admem(QLatin1String("Error writing log file: ") + filename + QLatin1String(" -> ") +
                   error);
    }
    if (views.isEmpty())
        return;
    // The status file is replaced whole by one line, for the example above "55-1 - ON".
    if (!writeLinesAtomic(root_.path(QLatin1String("status\\") + filename),
                          {devn + QLatin1String(" - ") + commn}, &error)) {
        log_.admem(QLatin1String("Error writing  file: status\\") + filename +
                   QLatin1String(" -> ") + error);
    }
}

void LogFiles::copygraph(const QString& devname, const QString& command,
                         const QString& shortcommand) {
    // For devname "55-1" and shortcommand "ON" the picture is "55-1 - ON.asc"; both it and
    // "55-1.log" must pass isValidName before any file is touched.
    const QString picture = devname + QLatin1String(" - ") + shortcommand + QLatin1String(".asc");
    if (!isValidName(picture) || !isValidName(devname + QLatin1String(".log"))) {
        log_.admem(QLatin1String("Error copygraph: invalid name \"") + picture + QLatin1Char('"'));
        return;
    }
    // Views are the sub-folders of "all graphics" without an extension; a folder such as
    // "hall.old" is a copy put aside, not a view.
    bool haveGraphics = false;
    // When "all graphics" is absent, `views` stays empty and the loop is skipped.
    const QString graphics = root_.path(QStringLiteral("all graphics"), &haveGraphics);
    const QStringList views =
        haveGraphics ? listDir(graphics, QStringLiteral("*."), EntryKind::Dirs) : QStringList();
    QString last;
    for (const QString& v : views) {
        if (!isValidName(v)) {
            log_.admem(QLatin1String("Error copygraph: invalid view name \"") + v +
                       QLatin1Char('"'));
            continue;
        }
        // ftime_ is cleared only after the loop, so on the first call every view gets its folders
        // made, and on later calls none do.
        if (ftime_) {
            for (const QString& dir :
                 {QStringLiteral("logs"), QStringLiteral("status"), QStringLiteral("views"),
                  QLatin1String("logs\\") + v, QLatin1String("status\\") + v}) {
                root_.makeDir(dir);
            }
            root_.makeDir(QLatin1String("views\\") + v);
        }
        // The ".blk" flag stands while this view's picture and logs change and is removed once
        // both log lines are written.
        crfile(v + QLatin1String(".blk"));
        const QString source = QLatin1String("all graphics\\") + v + QLatin1Char('\\') + picture;
        const QString target = QLatin1String("views\\") + v + QLatin1Char('\\') + picture;
        // The picture is copied only when the source exists and the target does not, and only a
        // successful copy adds a line to the view's own log, such as "hall\hall.log"; the device's
        // log in the view is written every time.
        if (root_.exists(source) && !root_.exists(target) && cp(source, target, true)) {
            WriteLog(v + QLatin1Char('\\') + v + QLatin1String(".log"), devname, command, v,
                     shortcommand);
        }
        WriteLog(v + QLatin1Char('\\') + devname + QLatin1String(".log"), devname, command, v,
                 shortcommand);
        delfile(v + QLatin1String(".blk"));
        last = v;
    }
    ftime_ = false;
    // The ".stp" flag takes the name of the last view the loop reached.
    crfile(last + QLatin1String(".stp"));
}

// lstat does not follow a symbolic link, and anything that is not a regular file gives no stamp;
// for tv_sec 10 and tv_nsec 5 the stamp's time is 10000000005 ns.
std::optional<LogFiles::FlagStamp> LogFiles::flagStamp(const QByteArray& native) {
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FlagStamp{static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size)};
}

bool LogFiles::crfile(const QString& name) {
    std::lock_guard lock(flagsMutex_);
    // A flag this object wrote under the name as spelled, still in place: one look settles it.
    QString spelled = root_.root() + name;
    spelled.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (const auto known = flags_.constFind(spelled); known != flags_.constEnd()) {
        if (flagStamp(QFile::encodeName(spelled)) == *known)
            return true;
    }
    const QString path = root_.path(name);
    const QByteArray native = QFile::encodeName(path);
    // A file removed with delfile, replaced or changed gives no stamp or a different one, so the
    // stored stamp cannot vouch for it.
    const auto now = flagStamp(native);
    if (now && flags_.value(path) == *now)
        return true;
    // A flag already in place is left as it is: rewriting it would change the folder, and so
    // cost every look-up in it a new listing, once per message.
    QString error;
    if (!updateLinesAtomic(path, {QStringLiteral("1")}, &error)) {
        // The stored stamp is dropped so that a later call does not trust a flag whose write
        // failed.
        flags_.remove(path);
        log_.admem(QLatin1String("Error writing crfile: ") + name + QLatin1String(" ->") + error);
        return false;
    }
    // The stamp is taken after the write so the next call for this flag ends at the fast path.
    if (const auto written = flagStamp(native))
        flags_.insert(path, *written);
    return true;
}

bool LogFiles::delfile(const QString& name) {
    return QFile::remove(root_.path(name));
}

bool LogFiles::cp(const QString& source, const QString& target, bool failIfExists) {
    return copyFile(root_.path(source), root_.path(target), failIfExists);
}

}  // namespace velmar
