#pragma once

// The sibling programs the manager keeps alive: their descriptions ("exec\*.runs") and the
// supervision of one tick (start the missing ones, close the ones that ran too long).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace velmar {

struct Runtime;

// One ".runs" file (record `execs`).
struct HelperProgram {
    QString appname;              // line 1: the title the program registers under
    QString appexe;               // line 2: the program file, relative to "bin"
    QString params;               // line 3
    std::int32_t activetm = 6;    // line 4 div 10: ticks the program may run
    std::int32_t inactivetm = 6;  // line 5 div 10: ticks the program may be missing
    std::int32_t counter = 0;
    std::int32_t inactivecounter = 0;
    // A failed start was reported; no further report until a start succeeds.
    bool startFailed = false;
};

inline constexpr int kMaxHelperPrograms = 10;

// Why line 1 and 2 of a ".runs" file are refused; empty when they are fine.
QString helperProgramFault(const QString& appname, const QString& appexe);

// `loadexeapps`: creates "exec", reads "exec\*.runs" in directory order into at most 10 entries.
// A refused file is logged ("Error in helper program file: exec\<file> -> <reason>") and takes
// no place.
std::vector<HelperProgram> loadexeapps(Runtime& rt);

// What the supervision needs of the platform: the presence registry, the program start and an
// interruptible wait. Called on the supervisor thread only.
class HelperHost {
  public:
    virtual ~HelperHost() = default;
    // The PID of the running program registered under `title`, if any.
    virtual std::optional<std::int64_t> exists(const QString& title) = 0;
    virtual void close(const QString& title) = 0;      // SIGTERM
    virtual void quit(const QString& title) = 0;       // SIGINT
    virtual void terminate(const QString& title) = 0;  // SIGKILL
    // Starts `program` with `arguments` in `workingDirectory`, no shell; the PID or nothing.
    virtual std::optional<std::int64_t> start(const QString& program, const QStringList& arguments,
                                              const QString& workingDirectory) = 0;
    // Registers a started program under `title`.
    virtual void registerStarted(const QString& title, std::int64_t pid) = 0;
    // Waits `ms`; false when the supervision is being stopped (the caller gives up at once).
    virtual bool wait(int ms) = 0;
    // The manager was asked to shut down (a sibling registered "velmar").
    virtual void requestShutdown() = 0;
    virtual void log(const QString& line) = 0;
};

// The supervision of the entries, one tick at a time (`smsemailtimerTimer` steps 2 and 3).
class HelperSupervisor {
  public:
    // `binDir`: the data root's "bin/" folder, with its final "/".
    HelperSupervisor(HelperHost& host, QString binDir);

    std::vector<HelperProgram> execs;
    // PIDs that have had their close attempt; emptied when the target is missing.
    std::set<std::int64_t> handlers;

    // Start of supervision: each entry's counters := its limits.
    void resetCounters();
    // One supervision tick; false when it stopped early (shutdown asked for, or interrupted).
    bool tick();
    // One entry's check; false when interrupted.
    bool checkifrunningok(HelperProgram& p);
    // Closes the program registered under `title`, politely first, then by force; false when
    // interrupted.
    bool softkill(const QString& title);
    // The full path the entry starts.
    QString programPath(const HelperProgram& p) const;

  private:
    void startProgram(HelperProgram& p);
    // Waits up to `times` x 500 ms while `title` is registered; nothing when interrupted.
    std::optional<bool> stillThere(const QString& title, int times);

    HelperHost& host_;
    QString binDir_;
};

}  // namespace velmar
