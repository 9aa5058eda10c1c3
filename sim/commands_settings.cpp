#include <optional>
#include <vector>

#include "sim/command_parsing.h"
#include "sim/commands.h"
#include "sim/simulator.h"

// The commands that set what the controllers and the Linkel report, and the bus timings.
namespace velmar::sim {

using command_parsing::failure;
using command_parsing::fromResult;
using command_parsing::parseBit;
using command_parsing::parseNumber;
using command_parsing::parseOnOff;
using command_parsing::usage;

std::optional<CommandReply> CommandInterpreter::runSettings(const std::vector<QByteArray>& t) {
    const QByteArray& cmd = t[0];
    const std::size_t n = t.size();
    QString error;
    auto address = [&](std::size_t i) { return i < n ? parseAddress(t[i]) : std::nullopt; };

    if (cmd == "linkel") {
        const auto on = n == 2 ? parseOnOff(t[1]) : std::nullopt;
        if (!on) {
            return usage("linkel on|off");
        }
        sim_.setLinkelAddressing(*on);
        return CommandReply{};
    }
    if (cmd == "linkel-drop") {
        if (n != 1) {
            return usage("linkel-drop");
        }
        sim_.dropLinkelClient();
        return CommandReply{};
    }
    if (cmd == "linkel-accept") {
        const auto on = n == 2 ? parseOnOff(t[1]) : std::nullopt;
        if (!on) {
            return usage("linkel-accept on|off");
        }
        sim_.setLinkelAcceptLogin(*on);
        return CommandReply{};
    }
    if (cmd == "linkel-query") {
        const auto ms = n == 2 ? parseNumber(t[1]) : std::nullopt;
        if (!ms) {
            return usage("linkel-query <ms>");
        }
        return fromResult(sim_.setLinkelQueryInterval(*ms, &error), error);
    }
    if (cmd == "linkel-out") {
        const auto k = n == 3 ? parseNumber(t[1]) : std::nullopt;
        const auto on = n == 3 ? parseOnOff(t[2]) : std::nullopt;
        if (!k || !on) {
            return usage("linkel-out <n> on|off");
        }
        return fromResult(sim_.setLinkelOutput(*k, *on, &error), error);
    }
    if (cmd == "linkel-adc" || cmd == "linkel-byte") {
        const auto k = n == 3 ? parseNumber(t[1]) : std::nullopt;
        const auto v = n == 3 ? parseNumber(t[2]) : std::nullopt;
        if (!k || !v) {
            return usage(cmd == "linkel-adc" ? "linkel-adc <channel> <raw>"
                                             : "linkel-byte <offset> <value>");
        }
        const bool ok = cmd == "linkel-adc" ? sim_.setLinkelAnalog(*k, *v, &error)
                                            : sim_.setLinkelStatusByte(*k, *v, &error);
        return fromResult(ok, error);
    }
    if (cmd == "stream" || cmd == "turnaround" || cmd == "pause") {
        const auto ms = n == 2 ? parseNumber(t[1]) : std::nullopt;
        if (!ms) {
            return failure(QStringLiteral("usage: %1 <ms>").arg(QString::fromLatin1(cmd)));
        }
        bool ok = false;
        if (cmd == "stream") {
            ok = sim_.setStreamInterval(*ms, &error);
        } else if (cmd == "turnaround") {
            ok = sim_.setTurnaround(*ms, &error);
        } else {
            ok = sim_.setTextPause(*ms, &error);
        }
        return fromResult(ok, error);
    }
    if (cmd == "set") {
        const auto a = address(1);
        if (n < 4 || !a) {
            return usage("set <h>-<l> adc|temp|light|out|in|fast|program|zone|sensel|byte ...");
        }
        const QByteArray& what = t[2];
        if (what == "adc" || what == "byte") {
            const auto k = n == 5 ? parseNumber(t[3]) : std::nullopt;
            const auto v = n == 5 ? parseNumber(t[4]) : std::nullopt;
            if (!k || !v) {
                return usage(what == "adc" ? "set <h>-<l> adc <k> <raw>"
                                           : "set <h>-<l> byte <offset> <value>");
            }
            const bool ok = what == "adc" ? sim_.setAnalog(*a, *k, *v, &error)
                                          : sim_.setStatusByte(*a, *k, *v, &error);
            return fromResult(ok, error);
        }
        if (what == "temp" || what == "light") {
            // A physical value on an analogue channel, as a sensor with the default calibration
            // (5000 mV supply, 10 mV per kelvin) or a light sensor reads it.
            const auto k = n == 5 ? parseNumber(t[3]) : std::nullopt;
            bool okNumber = false;
            const double value = n == 5 ? t[4].toDouble(&okNumber) : 0.0;
            if (!k || !okNumber) {
                return failure(QStringLiteral("usage: set <h>-<l> %1 <k> <%2>")
                                   .arg(QString::fromLatin1(what),
                                        what == "temp" ? QStringLiteral("celsius")
                                                       : QStringLiteral("percent")));
            }
            const int raw = what == "temp" ? rawForTemperature(value) : rawForLight(value);
            return fromResult(sim_.setAnalog(*a, *k, raw, &error), error);
        }
        if (what == "out" || what == "in" || what == "fast") {
            const auto k = n == 5 ? parseNumber(t[3]) : std::nullopt;
            const auto bit = n == 5 ? parseBit(t[4]) : std::nullopt;
            if (!k || !bit) {
                return failure(
                    QStringLiteral("usage: set <h>-<l> %1 <k> 0|1").arg(QString::fromLatin1(what)));
            }
            bool ok = false;
            if (what == "out") {
                ok = sim_.setOutput(*a, *k, *bit, &error);
            } else if (what == "in") {
                ok = sim_.setInput(*a, *k, *bit, &error);
            } else {
                ok = sim_.setFastInput(*a, *k, *bit, &error);
            }
            return fromResult(ok, error);
        }
        if (what == "program" || what == "zone") {
            const auto v = n == 4 ? parseNumber(t[3]) : std::nullopt;
            if (!v) {
                return failure(
                    QStringLiteral("usage: set <h>-<l> %1 <n>").arg(QString::fromLatin1(what)));
            }
            const bool ok =
                what == "program" ? sim_.setProgram(*a, *v, &error) : sim_.setZone(*a, *v, &error);
            return fromResult(ok, error);
        }
        if (what == "sensel") {
            const auto m = n >= 5 ? parseNumber(t[3]) : std::nullopt;
            const auto bytes = n >= 5
                                   ? parseHexTokens(std::vector<QByteArray>(t.begin() + 4, t.end()))
                                   : std::nullopt;
            if (!m || !bytes) {
                return usage("set <h>-<l> sensel <m> <hex bytes>");
            }
            return fromResult(sim_.setSensel(*a, *m, *bytes, &error), error);
        }
        return failure(QStringLiteral("unknown setting '%1'").arg(QString::fromUtf8(what)));
    }
    if (cmd == "status") {
        const auto a = address(1);
        if (n != 2 || !a) {
            return usage("status <h>-<l>");
        }
        const auto message = sim_.statusMessage(*a);
        if (!message) {
            return failure(QStringLiteral("no status frame at %1").arg(a->toString()));
        }
        CommandReply r;
        r.lines.append(hexBytes(*message));
        return r;
    }
    return std::nullopt;
}

}  // namespace velmar::sim
