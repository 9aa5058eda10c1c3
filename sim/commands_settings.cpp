/*
 * Parses the commands that set what is reported and when: the Linkel switches and values, the bus
 * intervals, the per-controller settings under "set", and the "status" query. kSettingsWords maps
 * the first token to a handler; several words share one handler, which then branches on t[0].
 * "set" branches once more on t[2] through kSetWords, whose handlers receive the address already
 * parsed. Each handler checks its token count and numbers, makes one Simulator call, and builds
 * the reply from that call's result and error text, so the value ranges are checked by the
 * Simulator and Controller setters.
 */
#include <optional>
#include <vector>

#include "sim/command_parsing.h"
#include "sim/commands.h"
#include "sim/simulator.h"

// The commands that set what the controllers and the Linkel report, and the bus timings.
namespace velmar::sim {

using command_parsing::addressAt;
using command_parsing::CommandWord;
using command_parsing::failure;
using command_parsing::fromResult;
using command_parsing::parseBit;
using command_parsing::parseNumber;
using command_parsing::parseOnOff;
using command_parsing::Tokens;
using command_parsing::usage;

namespace {

// Exactly two tokens. The size test keeps t[1] in range, and any word other than on or off gives
// the usage text.
CommandReply linkelAddressing(Simulator& sim, const Tokens& t) {
    const auto on = t.size() == 2 ? parseOnOff(t[1]) : std::nullopt;
    if (!on) {
        return usage("linkel on|off");
    }
    sim.setLinkelAddressing(*on);
    return CommandReply{};
}

// Takes no argument; any extra token gives the usage text and leaves the connection alone.
CommandReply linkelDrop(Simulator& sim, const Tokens& t) {
    if (t.size() != 1) {
        return usage("linkel-drop");
    }
    sim.dropLinkelClient();
    return CommandReply{};
}

CommandReply linkelAccept(Simulator& sim, const Tokens& t) {
    const auto on = t.size() == 2 ? parseOnOff(t[1]) : std::nullopt;
    if (!on) {
        return usage("linkel-accept on|off");
    }
    sim.setLinkelAcceptLogin(*on);
    return CommandReply{};
}

// Only the number is parsed here; whether the interval is acceptable is left to
// setLinkelQueryInterval.
CommandReply linkelQuery(Simulator& sim, const Tokens& t) {
    const auto ms = t.size() == 2 ? parseNumber(t[1]) : std::nullopt;
    if (!ms) {
        return usage("linkel-query <ms>");
    }
    QString error;
    return fromResult(sim.setLinkelQueryInterval(*ms, &error), error);
}

// "linkel-out 3 on" switches Linkel output 3 on; the output's range is checked by the simulator.
CommandReply linkelOut(Simulator& sim, const Tokens& t) {
    const auto k = t.size() == 3 ? parseNumber(t[1]) : std::nullopt;
    const auto on = t.size() == 3 ? parseOnOff(t[2]) : std::nullopt;
    if (!k || !on) {
        return usage("linkel-out <n> on|off");
    }
    QString error;
    return fromResult(sim.setLinkelOutput(*k, *on, &error), error);
}

// "linkel-adc <channel> <raw>" and "linkel-byte <offset> <value>": two numbers each.
CommandReply linkelNumbers(Simulator& sim, const Tokens& t) {
    // One handler serves two words: t[0] picks the analogue or the status-byte setter and the
    // matching usage text. kSettingsWords routes only these two words here.
    const bool adc = t[0] == "linkel-adc";
    const auto k = t.size() == 3 ? parseNumber(t[1]) : std::nullopt;
    const auto v = t.size() == 3 ? parseNumber(t[2]) : std::nullopt;
    if (!k || !v) {
        return usage(adc ? "linkel-adc <channel> <raw>" : "linkel-byte <offset> <value>");
    }
    QString error;
    const bool ok =
        adc ? sim.setLinkelAnalog(*k, *v, &error) : sim.setLinkelStatusByte(*k, *v, &error);
    return fromResult(ok, error);
}

// "stream", "turnaround" and "pause": one interval in milliseconds each.
CommandReply busTiming(Simulator& sim, const Tokens& t) {
    // Every word other than "stream" or "turnaround" is taken as "pause". That holds because
    // kSettingsWords sends only these three words here.
    const QByteArray& cmd = t[0];
    const auto ms = t.size() == 2 ? parseNumber(t[1]) : std::nullopt;
    if (!ms) {
        // The usage text names the word as typed.
        return failure(QStringLiteral("usage: %1 <ms>").arg(QString::fromLatin1(cmd)));
    }
    QString error;
    bool ok = false;
    if (cmd == "stream") {
        ok = sim.setStreamInterval(*ms, &error);
    } else if (cmd == "turnaround") {
        ok = sim.setTurnaround(*ms, &error);
    } else {
        ok = sim.setTextPause(*ms, &error);
    }
    return fromResult(ok, error);
}

// The settings of "set <h>-<l> <what> ...": t[2] is <what>, a the controller's address.
struct SetWord {
    const char* word;
    CommandReply (*run)(Simulator& sim, const Tokens& t, Address a);
};

// Exactly five tokens. "set 1-2 adc 3 512" sets channel 3 to raw 512, and "set 1-2 byte 29 4"
// writes 4 at offset 29; the ranges are checked in Controller.
CommandReply setAdcOrByte(Simulator& sim, const Tokens& t, Address a) {
    const bool adc = t[2] == "adc";
    const auto k = t.size() == 5 ? parseNumber(t[3]) : std::nullopt;
    const auto v = t.size() == 5 ? parseNumber(t[4]) : std::nullopt;
    if (!k || !v) {
        return usage(adc ? "set <h>-<l> adc <k> <raw>" : "set <h>-<l> byte <offset> <value>");
    }
    QString error;
    const bool ok = adc ? sim.setAnalog(a, *k, *v, &error) : sim.setStatusByte(a, *k, *v, &error);
    return fromResult(ok, error);
}

// A physical value on an analogue channel, as a sensor with the default calibration (5000 mV
// supply, 10 mV per kelvin) or a light sensor reads it.
CommandReply setTempOrLight(Simulator& sim, const Tokens& t, Address a) {
    const QByteArray& what = t[2];
    const auto k = t.size() == 5 ? parseNumber(t[3]) : std::nullopt;
    bool okNumber = false;
    const double value = t.size() == 5 ? t[4].toDouble(&okNumber) : 0.0;
    if (!k || !okNumber) {
        return failure(QStringLiteral("usage: set <h>-<l> %1 <k> <%2>")
                           .arg(QString::fromLatin1(what), what == "temp"
                                                               ? QStringLiteral("celsius")
                                                               : QStringLiteral("percent")));
    }
    // 21.5 °C gives raw 603. 40 percent light gives 1023 × 0.6 = 613.8, rounded to 614.
    const int raw = what == "temp" ? rawForTemperature(value) : rawForLight(value);
    QString error;
    return fromResult(sim.setAnalog(a, *k, raw, &error), error);
}

// out, in and fast share one parsing step. Any word other than out or in goes to setFastInput,
// which holds because kSetWords routes only "fast" there.
CommandReply setBit(Simulator& sim, const Tokens& t, Address a) {
    const QByteArray& what = t[2];
    const auto k = t.size() == 5 ? parseNumber(t[3]) : std::nullopt;
    const auto bit = t.size() == 5 ? parseBit(t[4]) : std::nullopt;
    if (!k || !bit) {
        return failure(
            QStringLiteral("usage: set <h>-<l> %1 <k> 0|1").arg(QString::fromLatin1(what)));
    }
    QString error;
    bool ok = false;
    if (what == "out") {
        ok = sim.setOutput(a, *k, *bit, &error);
    } else if (what == "in") {
        ok = sim.setInput(a, *k, *bit, &error);
    } else {
        ok = sim.setFastInput(a, *k, *bit, &error);
    }
    return fromResult(ok, error);
}

// "program" calls setProgram; any other word calls setZone, and kSetWords routes only "zone" here
// besides "program".
CommandReply setProgramOrZone(Simulator& sim, const Tokens& t, Address a) {
    const QByteArray& what = t[2];
    const auto v = t.size() == 4 ? parseNumber(t[3]) : std::nullopt;
    if (!v) {
        return failure(QStringLiteral("usage: set <h>-<l> %1 <n>").arg(QString::fromLatin1(what)));
    }
    QString error;
    const bool ok = what == "program" ? sim.setProgram(a, *v, &error) : sim.setZone(a, *v, &error);
    return fromResult(ok, error);
}

// The tokens from the fifth on are the hex bytes, group A first, then group B, as
// Controller::setSensel lays them out.
CommandReply setSensel(Simulator& sim, const Tokens& t, Address a) {
    const std::size_t n = t.size();
    const auto m = n >= 5 ? parseNumber(t[3]) : std::nullopt;
    const auto bytes =
        n >= 5 ? parseHexTokens(std::vector<QByteArray>(t.begin() + 4, t.end())) : std::nullopt;
    if (!m || !bytes) {
        return usage("set <h>-<l> sensel <m> <hex bytes>");
    }
    QString error;
    return fromResult(sim.setSensel(a, *m, *bytes, &error), error);
}

const SetWord kSetWords[] = {
    {"adc", setAdcOrByte},
    {"byte", setAdcOrByte},
    {"temp", setTempOrLight},
    {"light", setTempOrLight},
    {"out", setBit},
    {"in", setBit},
    {"fast", setBit},
    {"program", setProgramOrZone},
    {"zone", setProgramOrZone},
    {"sensel", setSensel},
};

// At least four tokens ensure that t[2] and one argument exist before the lookup; each handler
// then checks its own exact count.
CommandReply setController(Simulator& sim, const Tokens& t) {
    const auto a = addressAt(t, 1);
    if (t.size() < 4 || !a) {
        return usage("set <h>-<l> adc|temp|light|out|in|fast|program|zone|sensel|byte ...");
    }
    for (const SetWord& entry : kSetWords) {
        if (t[2] == entry.word) {
            return entry.run(sim, t, *a);
        }
    }
    return failure(QStringLiteral("unknown setting '%1'").arg(QString::fromUtf8(t[2])));
}

// The controller's status message as one hex line. A missing message fails with the address named.
CommandReply statusFrame(Simulator& sim, const Tokens& t) {
    const auto a = addressAt(t, 1);
    if (t.size() != 2 || !a) {
        return usage("status <h>-<l>");
    }
    const auto message = sim.statusMessage(*a);
    if (!message) {
        return failure(QStringLiteral("no status frame at %1").arg(a->toString()));
    }
    CommandReply r;
    r.lines.append(hexBytes(*message));
    return r;
}

// Words this group answers; linkel-adc and linkel-byte share one handler, and so do the three
// timing words.
const CommandWord kSettingsWords[] = {
    {"linkel", linkelAddressing},   {"linkel-drop", linkelDrop}, {"linkel-accept", linkelAccept},
    {"linkel-query", linkelQuery},  {"linkel-out", linkelOut},   {"linkel-adc", linkelNumbers},
    {"linkel-byte", linkelNumbers}, {"stream", busTiming},       {"turnaround", busTiming},
    {"pause", busTiming},           {"set", setController},      {"status", statusFrame},
};

}  // namespace

// Forwards to the shared dispatcher with this group's table and the interpreter's simulator.
std::optional<CommandReply> CommandInterpreter::runSettings(const std::vector<QByteArray>& t) {
    return command_parsing::runWord(kSettingsWords, sim_, t);
}

}  // namespace velmar::sim
