#include <optional>
#include <vector>

#include "sim/command_parsing.h"
#include "sim/commands.h"
#include "sim/simulator.h"

// The commands about what the controllers keep: programming answers, memory blocks, IR replies,
// the EEPROM and radio codes.
namespace velmar::sim {

using command_parsing::failure;
using command_parsing::fromResult;
using command_parsing::parseBit;
using command_parsing::parseNumber;
using command_parsing::parseOnOff;
using command_parsing::usage;

std::optional<CommandReply> CommandInterpreter::runMemory(const std::vector<QByteArray>& t) {
    const QByteArray& cmd = t[0];
    const std::size_t n = t.size();
    QString error;
    auto address = [&](std::size_t i) { return i < n ? parseAddress(t[i]) : std::nullopt; };

    if (cmd == "program") {
        const auto answerOf = [](const QByteArray& word) -> std::optional<ProgramAnswer> {
            if (word == "ok")
                return ProgramAnswer::Ok;
            if (word == "refuse")
                return ProgramAnswer::Refuse;
            if (word == "none")
                return ProgramAnswer::None;
            return std::nullopt;
        };
        if (n == 2) {
            const auto answer = answerOf(t[1]);
            if (!answer)
                return usage("program ok|refuse|none");
            sim_.setProgramAnswer(*answer);
            return CommandReply{};
        }
        const auto a = n >= 3 ? address(1) : std::nullopt;
        const auto answer = n >= 3 ? answerOf(t[2]) : std::nullopt;
        int blocks = 0;
        if (n == 4) {
            const auto parsed = parseNumber(t[3]);
            if (!parsed)
                return usage("program [<h>-<l>] ok|refuse|none [blocks]");
            blocks = *parsed;
        }
        if (!a || !answer || n > 4)
            return usage("program [<h>-<l>] ok|refuse|none [blocks]");
        return fromResult(sim_.setProgramAnswer(*a, *answer, blocks, &error), error);
    }
    if (cmd == "memory") {
        // One character is a block letter; two or more digits a letter's code (the IR blocks'
        // letters 123..134 have no character to type).
        const auto a = n == 3 || n == 4 ? address(1) : std::nullopt;
        if (n == 3 && a && t[2] == "fw") {
            const auto program = sim_.program(*a);
            if (!program)
                return failure(QStringLiteral("no controller at %1").arg(a->toString()));
            if (!program->erased)
                return failure(QStringLiteral("no \"eFCLR\" confirmed by that controller"));
            CommandReply r;
            r.lines << program->image.toHex(' ')
                    << QByteArray(program->done ? "ePROK" : "no ePROK");
            return r;
        }
        if (n == 4 && a && t[2] == "sensel") {
            const auto m = parseNumber(t[3]);
            if (!m || *m < 1 || *m > 5)
                return usage("memory <h>-<l> sensel <module 1..5>");
            const auto block = sim_.senselMasks(*a, *m);
            if (!block)
                return failure(QStringLiteral("no masks of Sensel module %1 acknowledged by that "
                                              "controller")
                                   .arg(*m));
            CommandReply r;
            r.lines << block->toHex(' ');
            return r;
        }
        const auto code = n == 3 && t[2].size() >= 2 ? parseNumber(t[2]) : std::nullopt;
        if (!a || n != 3 || (t[2].size() != 1 && (!code || *code > 255)))
            return usage("memory <h>-<l> <letter>|<letter code 0..255>");
        const char letter = code ? static_cast<char>(*code) : t[2][0];
        // A flash zone is shown whole, put together from its blocks.
        auto block = sim_.zone(*a, letter);
        if (!block)
            block = sim_.memory(*a, letter);
        if (!block)
            return failure(QStringLiteral("no block '%1' acknowledged by that controller")
                               .arg(QString::fromUtf8(t[2])));
        CommandReply r;
        r.lines << block->toHex(' ');
        return r;
    }
    if (cmd == "ir") {
        const auto a = n >= 3 ? address(1) : std::nullopt;
        const auto delay = n >= 3 ? parseNumber(t[2]) : std::nullopt;
        std::vector<int> counts;
        for (std::size_t i = 3; i < n; ++i) {
            const auto count = parseNumber(t[i]);
            if (!count)
                return usage("ir <h>-<l> <delay-ms> [<count>...]");
            counts.push_back(*count);
        }
        if (!a || !delay)
            return usage("ir <h>-<l> <delay-ms> [<count>...]");
        return fromResult(sim_.addIrReply(*a, *delay, counts, &error), error);
    }
    if (cmd == "rf") {
        const auto a = n == 3 ? address(1) : std::nullopt;
        const auto code =
            n == 3 && t[2].size() == 2 * kRadioCodeBytes ? parseHexTokens({t[2]}) : std::nullopt;
        if (!a || !code)
            return usage("rf <h>-<l> <16 hex digits>");
        return fromResult(sim_.setRadioCode(*a, *code, &error), error);
    }
    if (cmd == "eeprom") {
        const auto a = address(1);
        if (n < 2 || !a) {
            return usage(
                "eeprom <h>-<l> [set <offset> <hex bytes> | corrupt <bank> <copies> | "
                "answer all|none|<n>]");
        }
        if (n == 2) {
            const auto bytes = sim_.eeprom(*a);
            if (!bytes) {
                return failure(QStringLiteral("no controller at %1").arg(a->toString()));
            }
            CommandReply r;
            r.lines.append(hexBytes(*bytes));
            return r;
        }
        const QByteArray& what = t[2];
        if (what == "set") {
            const auto offset = n >= 5 ? parseNumber(t[3]) : std::nullopt;
            const auto bytes = n >= 5
                                   ? parseHexTokens(std::vector<QByteArray>(t.begin() + 4, t.end()))
                                   : std::nullopt;
            if (!offset || !bytes) {
                return usage("eeprom <h>-<l> set <offset> <hex bytes>");
            }
            return fromResult(sim_.setEeprom(*a, *offset, *bytes, &error), error);
        }
        if (what == "corrupt") {
            const auto bank = n == 5 ? parseNumber(t[3]) : std::nullopt;
            const auto copies = n == 5 ? parseNumber(t[4]) : std::nullopt;
            if (!bank || !copies) {
                return usage("eeprom <h>-<l> corrupt <bank> <copies>");
            }
            return fromResult(sim_.corruptEepromBank(*a, *bank, *copies, &error), error);
        }
        if (what == "answer") {
            std::optional<int> requests;
            if (n == 4 && t[3] == "none") {
                requests = 0;
            } else if (n == 4 && t[3] != "all") {
                requests = parseNumber(t[3]);
                if (!requests) {
                    return usage("eeprom <h>-<l> answer all|none|<n>");
                }
            } else if (n != 4) {
                return usage("eeprom <h>-<l> answer all|none|<n>");
            }
            return fromResult(sim_.setEepromAnswers(*a, requests, &error), error);
        }
        return failure(QStringLiteral("unknown eeprom action '%1'").arg(QString::fromUtf8(what)));
    }
    return std::nullopt;
}

}  // namespace velmar::sim
