/*
 * Runs the simulator process. runSimulator either hands off to the sibling role or parses the
 * command line and brings up the Simulator's controllers, pseudo-terminal and optional Linkel port
 * in startBus. It then optionally starts the media player on its own thread through MprisRole,
 * runs a --config file, announces the pty path, and serves standard-input commands in commandLoop.
 * Each step can end the run with an exit code: 2 for bad input, 1 when something cannot be
 * started. Every command, whether from the file or the input, goes through the one
 * CommandInterpreter.
 */
#include "sim/sim_main.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <memory>
#include <vector>

#include "sim/commands.h"
#include "sim/mpris_player.h"
#include "sim/sibling.h"
#include "sim/simulator.h"

namespace velmar::sim {

namespace {

const char kUsage[] =
    "usage: velmar-sim [--record FILE] [--config FILE] [--linkel FILE] [--mpris NAME]\n"
    "                  [<h>-<l>:<type> ...]\n"
    "  <type>: quartel, outrel, thermel, sensel, linkel or alarm, e.g. 55-1:quartel 2-1:outrel "
    "1-1:thermel\n"
    "  --record FILE  write every frame received from the PC to FILE, one a line (ms, hex bytes)\n"
    "  --config FILE  run the commands in FILE (one per line) at start\n"
    "  --linkel FILE  also play the Linkel on 127.0.0.1, with the port and the login key of\n"
    "                 FILE (the linkelnet.cfg format; its address line is not used)\n"
    "  --sibling TITLE --root DIR [--ignore term,int] [ARGS...]\n"
    "                 play a sibling program instead: register TITLE under DIR/presence, log\n"
    "                 \"<pid> <cwd> <args>\" to DIR/siblings.log, run until SIGTERM or SIGINT\n"
    "  --mpris NAME   also play a media player on the session bus, as\n"
    "                 org.mpris.MediaPlayer2.NAME; prints each call (\"mpris Play\")\n"
    "  --version      print the version and exit\n"
    "Prints \"pty <path>\" first (then \"linkel 127.0.0.1:<port>\" with --linkel), then reads\n"
    "one command per line on standard input (\"help\" lists them) and answers \"ok\" or\n"
    "\"error: ...\".\n";

// An interrupted write is retried. Any other failure, or a zero-length write, drops the rest.
void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

struct Arguments {
    Simulator::Options options;
    QString configPath;
    std::optional<LinkelNetFile> linkel;
    QString mpris;
    std::vector<std::pair<Address, ControllerType>> controllers;
    bool help = false;
    bool version = false;
};

// Options are taken in order, and the first bad one ends parsing. --help and --version only set
// flags, so a later bad argument still fails.
std::optional<Arguments> parseArguments(const QStringList& args, QString* error) {
    Arguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--version")) {
            parsed.version = true;
        } else if (arg == QLatin1String("--record") || arg == QLatin1String("--config")) {
            // The value must exist and be non-empty, so both a trailing "--record" and an empty
            // name are errors.
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                *error = QStringLiteral("%1 needs a file name").arg(arg);
                return std::nullopt;
            }
            (arg == QLatin1String("--record") ? parsed.options.recordPath : parsed.configPath) =
                args[++i];
        } else if (arg == QLatin1String("--linkel")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                *error = QStringLiteral("--linkel needs a file name");
                return std::nullopt;
            }
            // The Linkel file is read here, so an unreadable one is reported as an argument error,
            // followed by the usage text.
            parsed.linkel = readLinkelNet(args[++i], error);
            if (!parsed.linkel) {
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--mpris")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                *error = QStringLiteral("--mpris needs a player name");
                return std::nullopt;
            }
            parsed.mpris = args[++i];
        } else if (arg.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        } else {
            // colon > 0 requires text before the colon. "55-1:quartel" splits into "55-1" and
            // "quartel", while ":quartel" or "quartel" fails.
            const qsizetype colon = arg.indexOf(QLatin1Char(':'));
            const auto address =
                colon > 0 ? parseAddress(arg.left(colon).toLatin1()) : std::nullopt;
            const auto type =
                colon > 0 ? parseControllerType(arg.mid(colon + 1).toLatin1()) : std::nullopt;
            if (!address || !type) {
                *error =
                    QStringLiteral("bad controller '%1' (expected e.g. 55-1:quartel)").arg(arg);
                return std::nullopt;
            }
            parsed.controllers.emplace_back(*address, *type);
        }
    }
    return parsed;
}

// The media player of --mpris on a thread of its own: Qt DBus delivers calls through an event
// loop, and the main loop below waits in poll().
class MprisRole {
  public:
    MprisRole(const QString& name, int outFd) {
        // Qt D-Bus needs an application object, so one is made only when none exists. argc and
        // argv are static because QCoreApplication keeps references to them for its whole life.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char program[] = "velmar-sim";
            static char* argv[] = {program, nullptr};
            app_ = std::make_unique<QCoreApplication>(argc, argv);
        }
        player_ = new MprisPlayer(
            name, [outFd](const QByteArray& line) { writeAll(outFd, line + '\n'); });
        // After the move, the player's D-Bus calls are handled on thread_'s event loop, so the
        // main thread can block in poll().
        player_->moveToThread(&thread_);
        thread_.start();
    }
    ~MprisRole() {
        // The player is deleted on its own thread, which must still be running, before that thread
        // is stopped and joined.
        QMetaObject::invokeMethod(
            player_, [this] { delete player_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool start(QString* error) {
        bool ok = false;
        // The blocking connection waits for the lambda to finish, so ok and error can be captured
        // by reference.
        QMetaObject::invokeMethod(
            player_, [&] { ok = player_->start(error); }, Qt::BlockingQueuedConnection);
        return ok;
    }
    void setHang(bool on) {
        QMetaObject::invokeMethod(
            player_, [this, on] { player_->setHang(on); }, Qt::BlockingQueuedConnection);
    }

  private:
    // app_ is declared first so it is destroyed last, after thread_.
    std::unique_ptr<QCoreApplication> app_;
    QThread thread_;
    MprisPlayer* player_ = nullptr;
};

// What the program writes to standard error before it gives up: "velmar-sim: <text>".
void complain(int errFd, const QString& text) {
    writeAll(errFd, "velmar-sim: " + text.toUtf8() + '\n');
}

// Puts the controllers of the command line on the bus, opens the pseudo-terminal and the
// Linkel's port; the exit code when one of them fails.
std::optional<int> startBus(Simulator& sim, const Arguments& parsed, int errFd) {
    QString error;
    for (const auto& [address, type] : parsed.controllers) {
        // Controllers go on the bus before start. A refused controller counts as a bad argument
        // (2), and a failed start as 1.
        if (!sim.addController(address, type, &error)) {
            complain(errFd, error);
            return 2;
        }
    }
    if (!sim.start(&error)) {
        complain(errFd, error);
        return 1;
    }
    if (parsed.linkel && !sim.startLinkel(parsed.linkel->port, parsed.linkel->key, &error)) {
        complain(errFd, QStringLiteral("Linkel: %1").arg(error));
        return 1;
    }
    return std::nullopt;
}

// Runs the commands of --config FILE; the exit code when the file cannot be read, a line fails
// or says "quit".
std::optional<int> runConfigFile(CommandInterpreter& interpreter, const QString& path, int errFd) {
    QFile config(path);
    if (!config.open(QIODevice::ReadOnly)) {
        complain(errFd, QStringLiteral("cannot read %1: %2").arg(path, config.errorString()));
        return 2;
    }
    // Lines are counted from 1 for the "path:line: error" message.
    int lineNumber = 0;
    while (!config.atEnd()) {
        ++lineNumber;
        const CommandReply reply = interpreter.run(config.readLine());
        if (!reply.ok) {
            complain(errFd, QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(reply.error));
            return 2;
        }
        // A quit in the file ends the program with 0 before the pty line is printed.
        if (reply.quit) {
            return 0;
        }
    }
    return std::nullopt;
}

// Answers the command lines of inFd on outFd until "quit" or until stopFd becomes readable;
// a last line without its newline is run when the input ends.
int commandLoop(CommandInterpreter& interpreter, int inFd, int outFd, int stopFd) {
    QByteArray pending;
    // A negative inFd counts as input that is already closed.
    bool inputOpen = inFd >= 0;
    char buffer[4096];
    for (;;) {
        // poll ignores entries with a negative descriptor, so closed input or a missing stopFd is
        // simply not watched.
        pollfd fds[2] = {{inputOpen ? inFd : -1, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // With nothing left to watch, poll would wait forever, so the loop ends.
        if (!inputOpen && stopFd < 0) {
            break;
        }
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Any event on stopFd, including hang-up or error, ends the loop at once, even with unread
        // input or a pending partial line.
        if (fds[1].revents != 0) {
            break;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(inFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // On end of input or a read error, the unterminated last line is run. From then on only
        // stopFd is watched.
        if (n <= 0) {
            inputOpen = false;
            if (!pending.isEmpty()) {
                writeAll(outFd, interpreter.run(pending).text());
                pending.clear();
            }
            continue;
        }
        pending.append(buffer, n);
        qsizetype end;
        // Each complete line is run without its '\n'. Input "a\nb" runs "a" and keeps "b" pending.
        // A quit returns before any lines after it.
        while ((end = pending.indexOf('\n')) >= 0) {
            const CommandReply reply = interpreter.run(QByteArrayView(pending).first(end));
            pending.remove(0, end + 1);
            writeAll(outFd, reply.text());
            if (reply.quit) {
                return 0;
            }
        }
    }
    return 0;
}

}  // namespace

int runSimulator(const QStringList& args, int inFd, int outFd, int errFd, int stopFd) {
    // An argument equal to --sibling anywhere selects the sibling role before any other parsing,
    // since parseArguments would refuse that role's options.
    if (args.contains(QLatin1String("--sibling")))
        return runSibling(args, outFd, errFd, stopFd);
    QString error;
    const auto parsed = parseArguments(args, &error);
    if (!parsed) {
        complain(errFd, error);
        writeAll(errFd, kUsage);
        return 2;
    }
    if (parsed->help) {
        writeAll(outFd, kUsage);
        return 0;
    }
    if (parsed->version) {
        // VELMAR_VERSION must expand to a string literal so it can be joined to its neighbours at
        // compile time.
        writeAll(outFd, "velmar-sim " VELMAR_VERSION "\n");
        return 0;
    }
    Simulator sim(parsed->options);
    if (const auto failed = startBus(sim, *parsed, errFd)) {
        return *failed;
    }
    std::unique_ptr<MprisRole> mpris;
    if (!parsed->mpris.isEmpty()) {
        mpris = std::make_unique<MprisRole>(parsed->mpris, outFd);
        if (!mpris->start(&error)) {
            complain(errFd, QStringLiteral("media player: %1").arg(error));
            return 1;
        }
    }
    CommandInterpreter interpreter(sim);
    // interpreter is declared after mpris and so is destroyed before it, which keeps the captured
    // reference valid while the hook can still be called.
    if (mpris) {
        interpreter.mprisHang = [&mpris](bool on) { mpris->setHang(on); };
    }
    if (!parsed->configPath.isEmpty()) {
        if (const auto ended = runConfigFile(interpreter, parsed->configPath, errFd)) {
            return *ended;
        }
    }
    // This is printed only after the config file has run, so whoever reads the pty line finds the
    // bus already set up.
    writeAll(outFd, "pty " + sim.ptyPath().toLocal8Bit() + '\n');
    if (parsed->linkel) {
        writeAll(outFd, "linkel 127.0.0.1:" + QByteArray::number(sim.linkelPort()) + '\n');
    }
    return commandLoop(interpreter, inFd, outFd, stopFd);
}

}  // namespace velmar::sim
