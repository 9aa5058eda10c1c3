#pragma once

// siblings/: the sibling programs the manager keeps alive. The presence registry tells which of
// them runs: one file per program title under the data root's folder "presence", holding the
// program's PID.

#include <sys/types.h>
#include <unistd.h>

#include <QString>
#include <functional>
#include <optional>

namespace velmar {

struct Runtime;

// "presence\<title>.pid": one line, the PID in decimal (CR LF; readers take line 1). An entry
// counts only while its PID is above 1 and names a live process that is not a zombie, runs as
// the manager's effective user and started no later than one second after the file was written;
// any other entry is stale and is removed when looked at, so a PID the system has since handed
// to an unrelated process is never signalled. Titles are path components and must pass
// isValidName().
//
// Every call works on the files alone (no state is kept), so the registry may be used from any
// thread.
class PresenceRegistry {
  public:
    // Sends signal `sig` to `pid`; 0 on success, else -1 with errno set (the contract of kill()).
    using SignalSender = std::function<int(pid_t pid, int sig)>;

    static constexpr const char* kFolder = "presence";
    // A process may start at most this long after its entry was written.
    static constexpr qint64 kStartSlackNs = 1000000000;

    // `procRoot`: where the process table is mounted; `send` delivers the signals; `euid`: the
    // user whose processes the manager may vouch for.
    explicit PresenceRegistry(Runtime& rt, QString procRoot = QStringLiteral("/proc"),
                              SignalSender send = {}, uid_t euid = ::geteuid());

    // Creates the folder "presence" (owner only, 0700); an existing folder is narrowed to 0700.
    // A failure is logged.
    bool prepare();
    // Writes the entry for `title` (replacing any), creating the folder when missing.
    bool add(const QString& title, qint64 pid);
    // Removes the entry; true when it is gone afterwards (also when there was none).
    bool remove(const QString& title);
    // Removes the entry only while it still names `pid` (a later owner's entry stays).
    bool removeIfOwn(const QString& title, qint64 pid);

    // The entry's PID while the entry holds (see above); a stale entry is removed.
    std::optional<qint64> exists(const QString& title);

    // SIGTERM, SIGINT and SIGKILL to the PID that exists() vouches for in the same call; false
    // (nothing sent) when the entry does not hold or the signal could not be sent.
    bool close(const QString& title);
    bool quit(const QString& title);
    bool terminate(const QString& title);

    // The entry's full path.
    QString entryPath(const QString& title) const;

  private:
    // Why an entry is not to be trusted; empty when it holds.
    QString staleReason(qint64 pid, qint64 fileMtimeNs) const;
    bool signal(const QString& title, int sig);
    void debugLog(const QString& text);

    Runtime& rt_;
    QString procRoot_;
    SignalSender send_;
    uid_t euid_;
};

}  // namespace velmar
