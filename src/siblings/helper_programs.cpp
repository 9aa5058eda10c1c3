/*
 * Loads the helper program descriptions from exec\*.runs and keeps those programs running one tick
 * at a time through a HelperHost. loadexeapps() turns each accepted file into a HelperProgram, and
 * HelperSupervisor holds the entries in execs. Each tick() first looks for a shutdown request,
 * then runs checkifrunningok() on each entry in turn. That check counts the ticks a program is
 * present or missing, closes one present too long with softkill(), and starts one missing too
 * long. softkill() escalates through close, quit and terminate with waits between, remembering in
 * handlers the PIDs it has tried.
 */
#include "siblings/helper_programs.h"

#include <QFileInfo>
#include <QProcess>

#include "base/chkint.h"
#include "base/dir_listing.h"
#include "base/names.h"
#include "base/text_file.h"
#include "log/runtime.h"

namespace velmar {

namespace {

// Interval between presence polls in stillThere(); five polls wait up to 2.5 s.
constexpr int kPollMs = 500;

QString quoted(const QString& title) {
    return QLatin1Char('"') + title + QLatin1String(" \"");
}

// Backslashes become slashes, so a path written with either separator is checked and joined alike.
QString unixPath(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

}  // namespace

QString helperProgramFault(const QString& appname, const QString& appexe) {
    if (appname.isEmpty())
        return QStringLiteral("line 1 (application name) is empty");
    if (!isValidName(appname))
        return QLatin1String("line 1 is not a valid name: \"") + appname + QLatin1Char('"');
    if (appexe.isEmpty())
        return QStringLiteral("line 2 (program file) is empty");
    const QString path = unixPath(appexe);
    // A leading slash or a drive-letter form such as "C:" both count as absolute.
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return QLatin1String("line 2 is an absolute path: \"") + appexe + QLatin1Char('"');
    // Any ".." component is refused: "tools/../x" splits into "tools", "..", "x" and is rejected.
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QLatin1String("line 2 leaves the folder bin: \"") + appexe + QLatin1Char('"');
    return {};
}

std::vector<HelperProgram> loadexeapps(Runtime& rt) {
    std::vector<HelperProgram> execs;
    rt.root.makeDir(QStringLiteral("exec"));
    const QStringList files =
        listDir(rt.root.path(QStringLiteral("exec")), QStringLiteral("*.runs"), EntryKind::Files);
    for (const QString& file : files) {
        // Only accepted entries count toward the limit; refused files take no place.
        if (static_cast<int>(execs.size()) >= kMaxHelperPrograms)
            break;
        const QString shown = QLatin1String("exec\\") + file;
        const auto lines = readLines(rt.root.path(shown));
        QString fault;
        HelperProgram p;
        if (!lines) {
            fault = QStringLiteral("cannot be read");
        } else {
            p.appname = lines->value(0);
            p.appexe = lines->value(1);
            p.params = lines->value(2);
            // Integer division by ten: a value of 65 gives 6 ticks, and any value below 10 gives
            // 0.
            p.activetm = chkint(lines->value(3), 1, 100000000, 60) / 10;
            p.inactivetm = chkint(lines->value(4), 1, 100000000, 60) / 10;
            fault = helperProgramFault(p.appname, p.appexe);
        }
        if (!fault.isEmpty()) {
            rt.log.admem(QLatin1String("Error in helper program file: ") + shown +
                         QLatin1String(" -> ") + fault);
            continue;
        }
        execs.push_back(std::move(p));
    }
    return execs;
}

HelperSupervisor::HelperSupervisor(HelperHost& host, QString binDir)
    : host_(host), binDir_(std::move(binDir)) {}

void HelperSupervisor::resetCounters() {
    for (HelperProgram& p : execs) {
        // Starting at the limits means an absent program passes inactivetm on its first tick and
        // is started at once.
        p.counter = p.activetm;
        p.inactivecounter = p.inactivetm;
    }
}

QString HelperSupervisor::programPath(const HelperProgram& p) const {
    return binDir_ + unixPath(p.appexe);
}

bool HelperSupervisor::tick() {
    // A program registered under the manager's own file name asks it to shut down.
    if (host_.exists(QStringLiteral("velmar"))) {
        host_.requestShutdown();
        return false;
    }
    for (HelperProgram& p : execs) {
        // An interruption stops the whole tick; later entries are not checked until the next one.
        if (!checkifrunningok(p))
            return false;
    }
    return true;
}

bool HelperSupervisor::checkifrunningok(HelperProgram& p) {
    // For example, appexe "tools\mon" gives the file name "mon" after the separators are unified.
    const QString exeName = QFileInfo(programPath(p)).fileName();
    if (isValidName(exeName) && host_.exists(exeName)) {
        // The program asks to be restarted: close it and start it again right below.
        if (!softkill(exeName) || !softkill(p.appname))
            return false;
        p.counter = 0;
        p.inactivecounter = p.inactivetm + 1;
    } else if (host_.exists(p.appname)) {
        p.counter += 1;
        p.inactivecounter = 0;
    } else {
        p.inactivecounter += 1;
        p.counter = 0;
    }
    // Example with activetm 6: consecutive present ticks raise counter to 7, the program is
    // closed, and both counters restart at 0.
    if (p.counter > p.activetm) {
        p.counter = 0;
        p.inactivecounter = 0;
        if (!softkill(p.appname))
            return false;
    }
    // Example with inactivetm 6: the seventh consecutive missing tick starts the program.
    if (p.inactivecounter > p.inactivetm) {
        p.counter = 0;
        p.inactivecounter = 0;
        startProgram(p);
    }
    return true;
}

void HelperSupervisor::startProgram(HelperProgram& p) {
    const QString path = programPath(p);
    const auto pid =
        host_.start(path, QProcess::splitCommand(p.params), QFileInfo(path).absolutePath());
    if (!pid) {
        // Only the first of a run of failed starts is logged; a later success clears the flag.
        if (!p.startFailed)
            host_.log(QLatin1String("Error starting program: ") + path);
        p.startFailed = true;
        return;
    }
    p.startFailed = false;
    // Registering the new PID under appname lets the next tick's exists() see the program as
    // present.
    host_.registerStarted(p.appname, *pid);
}

std::optional<bool> HelperSupervisor::stillThere(const QString& title, int times) {
    // Returns false as soon as the title is gone and nothing if a wait is interrupted; otherwise,
    // after every wait, it reports whether the title is still registered. With times = 5 that
    // means up to 2.5 s of waiting.
    for (int i = 0; i < times; ++i) {
        if (!host_.exists(title))
            return false;
        if (!host_.wait(kPollMs))
            return std::nullopt;
    }
    return host_.exists(title).has_value();
}

bool HelperSupervisor::softkill(const QString& title) {
    const auto pid = host_.exists(title);
    if (!pid) {
        // With the target gone, every remembered PID is dropped, not just this title's.
        handlers.clear();
        return true;
    }
    // The close, quit and terminate sequence runs only for a PID not already in handlers, so a PID
    // that has been tried is not signalled again until handlers is emptied.
    if (handlers.insert(*pid).second) {
        host_.log(QLatin1String("Trying to Close application: ") + quoted(title));
        host_.close(title);
        auto there = stillThere(title, 5);
        if (!there)
            return false;
        if (*there) {
            host_.log(QLatin1String("Application: ") + quoted(title) +
                      QLatin1String(" not closed So Far, Sending Quit Command"));
            host_.quit(title);
            there = stillThere(title, 5);
            if (!there)
                return false;
        }
        if (*there) {
            host_.log(QLatin1String("Application: ") + quoted(title) +
                      QLatin1String(" not Quit So Far, Trying Kill Application."));
            host_.terminate(title);
            there = stillThere(title, 3);
            if (!there)
                return false;
            if (*there)
                host_.log(QLatin1String("Application: ") + quoted(title) +
                          QLatin1String(" Can not be Killed. Please do it Manually"));
        }
    }
    // Once the target is gone, handlers is emptied so a later PID gets a full attempt.
    if (!host_.exists(title))
        handlers.clear();
    return true;
}

}  // namespace velmar
