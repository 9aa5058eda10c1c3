/*
 * Turns one line of operator text into a CommandReply by splitting it at blanks and offering the
 * tokens to the command groups in a fixed order: controller commands, then memory, then settings,
 * and last the session commands, which also produce the unknown-command error. A group returns
 * nullopt for words it does not handle, so the first group that recognizes the word answers. The
 * command_parsing helpers build failure and usage replies and dispatch through tables of words.
 * CommandReply::text renders a reply's lines followed by one ok or error line.
 */
#include "sim/commands.h"

#include <optional>
#include <vector>

#include "sim/command_parsing.h"
#include "sim/simulator.h"

namespace velmar::sim {

namespace {

// Only space and tab count as blanks; run removes trailing CR and LF before tokenizing, so those
// never reach a token.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Example: "  add 55-1  quartel" gives "add", "55-1", "quartel". A trailing run of blanks leaves
// start equal to i, so no empty token is added.
std::vector<QByteArray> tokenize(QByteArrayView line) {
    std::vector<QByteArray> tokens;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        const qsizetype start = i;
        while (i < line.size() && !isBlank(line[i])) {
            ++i;
        }
        if (i > start) {
            tokens.emplace_back(line.sliced(start, i - start).toByteArray());
        }
    }
    return tokens;
}

// The text after the first `skip` tokens, leading blanks removed.
QByteArray restAfter(QByteArrayView line, int skip) {
    // Walks the same blank and non-blank runs as tokenize, so skip counts tokens exactly. For
    // "text 55-1  hello  world" with skip 2 it returns "hello  world", inner blanks kept.
    qsizetype i = 0;
    for (int t = 0; t < skip; ++t) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        while (i < line.size() && !isBlank(line[i])) {
            ++i;
        }
    }
    while (i < line.size() && isBlank(line[i])) {
        ++i;
    }
    return line.sliced(i).toByteArray();
}

}  // namespace

namespace command_parsing {

CommandReply failure(const QString& why) {
    CommandReply r;
    r.ok = false;
    r.error = why;
    return r;
}

// On success the error text is ignored and the reply is a plain ok.
CommandReply fromResult(bool ok, const QString& error) {
    return ok ? CommandReply{} : failure(error);
}

CommandReply usage(const char* form) {
    return failure(QStringLiteral("usage: %1").arg(QLatin1String(form)));
}

std::optional<CommandReply> runWord(std::span<const CommandWord> table, Simulator& sim,
                                    const Tokens& t) {
    for (const CommandWord& entry : table) {
        // t[0] must exist; run returns early on an empty line before any group is tried. On a
        // duplicate word the earlier table entry wins.
        if (t[0] == entry.word) {
            return entry.run(sim, t);
        }
    }
    return std::nullopt;
}

}  // namespace command_parsing

using command_parsing::failure;
using command_parsing::fromResult;
using command_parsing::parseBit;
using command_parsing::parseNumber;
using command_parsing::parseOnOff;
using command_parsing::usage;

QByteArray CommandReply::text() const {
    // Blank and comment lines produce no output at all, not even "ok".
    if (empty) {
        return {};
    }
    QByteArray out;
    for (const QByteArray& line : lines) {
        out += line + '\n';
    }
    if (ok) {
        out += "ok\n";
    } else {
        QByteArray why = error.toUtf8();
        // Newlines become blanks so the status stays a single "error:" line after the reply's
        // lines.
        why.replace('\n', ' ');
        out += "error: " + why + '\n';
    }
    return out;
}

QList<QByteArray> CommandInterpreter::helpLines() {
    return {
        "add <h>-<l> quartel|outrel|thermel|sensel|linkel|alarm",
        "silent <h>-<l> on|off",
        "noconfirm <h>-<l> on|off",
        "text <h>-<l> <text>",
        "raw <hex bytes>",
        "restart <h>-<l>",
        "program ok|refuse|none",
        "program <h>-<l> ok|refuse|none [blocks]",
        "memory <h>-<l> <letter>|<letter code>",
        "memory <h>-<l> fw   (the firmware image since \"eFCLR\", then ePROK or no ePROK)",
        "memory <h>-<l> sensel <m>   (the last masks block of Sensel module 1..5)",
        "ir <h>-<l> <delay-ms> [<count>...]",
        "rf <h>-<l> <16 hex digits>   (the code the next \"eLRNRF\" reports)",
        "eeprom <h>-<l>   (its 1500 bytes in hex, one line)",
        "eeprom <h>-<l> set <offset> <hex bytes>",
        "eeprom <h>-<l> corrupt <bank> <copies>",
        "eeprom <h>-<l> answer all|none|<n>",
        "set <h>-<l> adc <k> <raw>",
        "set <h>-<l> temp <k> <celsius>",
        "set <h>-<l> light <k> <percent>",
        "set <h>-<l> out|in|fast <k> 0|1",
        "set <h>-<l> program|zone <n>",
        "set <h>-<l> sensel <m> <hex bytes>",
        "set <h>-<l> byte <offset> <value>",
        "linkel on|off",
        "linkel-drop",
        "linkel-accept on|off",
        "linkel-query <ms>",
        "linkel-out <n> on|off",
        "linkel-adc <channel> <raw>",
        "linkel-byte <offset> <value>",
        "stream <ms>",
        "turnaround <ms>",
        "pause <ms>",
        "status <h>-<l>",
        "frames",
        "clear",
        "termios",
        "help",
        "quit",
        "mpris-hang on|off   (with --mpris)",
    };
}

CommandReply CommandInterpreter::run(QByteArrayView rawLine) {
    QByteArrayView line = rawLine;
    // Strips any run of trailing CR and LF, so CRLF and LF lines tokenize alike.
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n')) {
        line.chop(1);
    }
    const std::vector<QByteArray> t = tokenize(line);
    // A first token starting with '#' marks a comment line, answered like a blank one.
    if (t.empty() || t[0].startsWith('#')) {
        CommandReply r;
        r.empty = true;
        return r;
    }
    if (auto reply = runControllers(t, line)) {
        return *reply;
    }
    if (auto reply = runMemory(t)) {
        return *reply;
    }
    if (auto reply = runSettings(t)) {
        return *reply;
    }
    // runSession is the last resort and returns the unknown-command failure for anything no group
    // took.
    return runSession(t);
}

std::optional<CommandReply> CommandInterpreter::runControllers(const std::vector<QByteArray>& t,
                                                               QByteArrayView line) {
    const QByteArray& cmd = t[0];
    const std::size_t n = t.size();
    QString error;
    // Yields nullopt when the line has no token at i or the token is not an address.
    auto address = [&](std::size_t i) { return command_parsing::addressAt(t, i); };

    if (cmd == "add") {
        const auto a = address(1);
        // The type is parsed only with exactly three tokens; a missing or extra token gives the
        // usage text.
        const auto type = n == 3 ? parseControllerType(t[2]) : std::nullopt;
        if (n != 3 || !a || !type) {
            return usage("add <h>-<l> quartel|outrel|thermel|sensel|linkel|alarm");
        }
        return fromResult(sim_.addController(*a, *type, &error), error);
    }
    if (cmd == "silent" || cmd == "noconfirm") {
        const auto a = address(1);
        const auto on = n == 3 ? parseOnOff(t[2]) : std::nullopt;
        if (n != 3 || !a || !on) {
            // One branch serves both words; the usage and the Simulator call follow the word
            // actually given.
            return usage(cmd == "silent" ? "silent <h>-<l> on|off" : "noconfirm <h>-<l> on|off");
        }
        const bool ok =
            cmd == "silent" ? sim_.setSilent(*a, *on, &error) : sim_.setNoConfirm(*a, *on, &error);
        return fromResult(ok, error);
    }
    if (cmd == "text") {
        const auto a = address(1);
        // n >= 3 guarantees at least one non-blank word after the address, so the text sent is
        // never empty.
        if (n < 3 || !a) {
            return usage("text <h>-<l> <text>");
        }
        return fromResult(sim_.sendText(*a, restAfter(line, 2), &error), error);
    }
    if (cmd == "raw") {
        // With no bytes after "raw", parseHexTokens returns nullopt and the usage text is
        // returned.
        const auto bytes = parseHexTokens(std::vector<QByteArray>(t.begin() + 1, t.end()));
        if (!bytes) {
            return usage("raw <hex bytes>");
        }
        // The parsed bytes are passed to writeToPc as they are; no length or address is added
        // here.
        sim_.writeToPc(*bytes);
        return CommandReply{};
    }
    if (cmd == "restart") {
        const auto a = address(1);
        if (n != 2 || !a) {
            return usage("restart <h>-<l>");
        }
        return fromResult(sim_.announceRestart(*a, &error), error);
    }
    if (cmd == "mpris-hang") {
        const auto on = n == 2 ? parseOnOff(t[1]) : std::nullopt;
        // The argument is checked before availability, so a malformed line gets the usage text
        // even without a media player.
        if (!on) {
            return usage("mpris-hang on|off");
        }
        // An empty mprisHang callback is reported as having no media player.
        if (!mprisHang) {
            return failure(QStringLiteral("no media player (--mpris)"));
        }
        mprisHang(*on);
        return CommandReply{};
    }
    return std::nullopt;
}

CommandReply CommandInterpreter::runSession(const std::vector<QByteArray>& t) {
    const QByteArray& cmd = t[0];
    // The argument check comes first, so "help x" fails with "takes no arguments" rather than
    // "unknown command".
    if (t.size() != 1) {
        if (cmd == "frames" || cmd == "clear" || cmd == "termios" || cmd == "help" ||
            cmd == "quit") {
            return failure(QStringLiteral("%1 takes no arguments").arg(QString::fromLatin1(cmd)));
        }
    } else if (cmd == "frames") {
        CommandReply r;
        for (const RecordedFrame& f : sim_.frames()) {
            r.lines.append(f.line());
        }
        return r;
    } else if (cmd == "clear") {
        sim_.clearFrames();
        return {};
    } else if (cmd == "termios") {
        const auto settings = sim_.lineSettings();
        // lineSettings returns nothing while the pseudo-terminal is not open.
        if (!settings) {
            return failure(QStringLiteral("the pseudo-terminal is not open"));
        }
        CommandReply r;
        r.lines.append(formatLineSettings(*settings).toLatin1());
        return r;
    } else if (cmd == "help") {
        CommandReply r;
        r.lines = helpLines();
        return r;
    } else if (cmd == "quit") {
        CommandReply r;
        // Only sets the flag; the caller of run acts on it.
        r.quit = true;
        return r;
    }
    return failure(QStringLiteral("unknown command '%1'").arg(QString::fromUtf8(cmd)));
}

}  // namespace velmar::sim
