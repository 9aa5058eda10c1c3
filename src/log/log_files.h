#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/data_root.h"

namespace velmar {

class EventLog;

// The small file operations of the event log and the per-view history files, and the one reader
// and writer of data-root files. Names are data-root relative system names ("logs\x.log",
// "devices aliases\55-1.dev"); failures are logged and the work goes on.
class LogFiles {
  public:
    LogFiles(const DataRoot& root, EventLog& log, const Clock& clock);

    // Whether a missing file is a failure (logged) or simply not there (nothing, not logged).
    enum class Missing { Logged, Silent };
    // The lines of a text file (Windows-1250; CR LF, LF and a missing last line break read
    // alike). Nothing when it cannot be read, logged as readError(name, cause).
    std::optional<QStringList> readLines(const QString& name, Missing missing = Missing::Logged);
    // Puts a whole file in place: written under a temporary name in the same folder, then
    // renamed over the old file, which stays whole when the write fails. A failure is logged as
    // writeError(name, cause), or with `error` only handed to the caller, who reports it its own
    // way.
    bool writeBytes(const QString& name, const QByteArray& bytes, QString* error = nullptr);
    // The lines in Windows-1250, each followed by CR LF.
    bool writeLines(const QString& name, const QStringList& lines, QString* error = nullptr);
    // The same, but a file that already holds exactly these lines is left as it is.
    bool updateLines(const QString& name, const QStringList& lines, QString* error = nullptr);
    // The lines a failure is logged with: Error reading file: <name> -> <cause>, and Error
    // writing file: <name> -> <cause>. Also for the readers and writers of their own (a bounded
    // read, a name refused before anything is written).
    static QString readError(const QString& name, const QString& cause);
    static QString writeError(const QString& name, const QString& cause);

    // Appends devn + " ->    " + commn as a stamped line to "logs\" + filename; when `views`
    // is not empty also rewrites "status\" + filename with the line devn + " - " + commn.
    // `shortcommand` is not used.
    void WriteLog(const QString& filename, const QString& devn, const QString& commn,
                  const QString& views, const QString& shortcommand);
    // Updates every view in "all graphics\" for one device message.
    void copygraph(const QString& devname, const QString& command, const QString& shortcommand);
    // A flag file of the single line "1" / its removal.
    bool crfile(const QString& name);
    bool delfile(const QString& name);
    // Copies one relative name to another; with `failIfExists` an existing target is kept and
    // the result is false.
    bool cp(const QString& source, const QString& target, bool failIfExists);

  private:
    bool writeAt(const QString& name, const QString& path, const QByteArray& bytes, QString* error);

    const DataRoot& root_;
    EventLog& log_;
    const Clock& clock_;
    bool ftime_ = true;
    // Flag files this object wrote or found holding "1", by path, with the identity they had
    // then: one stat tells that such a flag is still in place, unchanged.
    struct FlagStamp {
        std::uint64_t inode = 0;
        std::int64_t mtimeNs = 0;
        std::int64_t size = 0;
        bool operator==(const FlagStamp&) const = default;
    };
    static std::optional<FlagStamp> flagStamp(const QByteArray& nativePath);
    std::mutex flagsMutex_;
    QHash<QString, FlagStamp> flags_;
};

}  // namespace velmar
