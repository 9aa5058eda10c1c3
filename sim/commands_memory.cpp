/*
 * Parses the memory group's commands (program, memory, ir, rf and eeprom) from a line already
 * split into tokens, checks their counts and values, and hands each to one Simulator call.
 * kMemoryWords maps the first token to a handler, and runMemory passes the tokens to
 * command_parsing::runWord, which gives nullopt for a word not in the table so that another group
 * can try it. The eeprom command dispatches once more on its third token through kEepromWords.
 * Each handler checks every token it reads before it calls the simulator.
 */
#include <optional>
#include <vector>

#include "sim/command_parsing.h"
#include "sim/commands.h"
#include "sim/simulator.h"

// The commands about what the controllers keep: programming answers, memory blocks, IR replies,
// the EEPROM and radio codes.
namespace velmar::sim {

using command_parsing::addressAt;
using command_parsing::CommandWord;
using command_parsing::failure;
using command_parsing::fromResult;
using command_parsing::parseNumber;
using command_parsing::Tokens;
using command_parsing::usage;

namespace {

// The comparisons are exact and case-sensitive, so "OK" or "Ok" gives nullopt like any unknown
// word.
std::optional<ProgramAnswer> programAnswerOf(const QByteArray& word) {
    if (word == "ok")
        return ProgramAnswer::Ok;
    if (word == "refuse")
        return ProgramAnswer::Refuse;
    if (word == "none")
        return ProgramAnswer::None;
    return std::nullopt;
}

// Two shapes share the word. With two tokens ("program refuse"), it sets the bus-wide answer. With
// three or four tokens ("program 2-1 ok 3"), it sets one controller's answer for the next 3
// blocks. When the count is omitted, blocks stays 0.
CommandReply programAnswer(Simulator& sim, const Tokens& t) {
    const std::size_t n = t.size();
    if (n == 2) {
        const auto answer = programAnswerOf(t[1]);
        if (!answer)
            return usage("program ok|refuse|none");
        sim.setProgramAnswer(*answer);
        return CommandReply{};
    }
    // The ternaries keep token access in range. With a single token both stay nullopt and the
    // usage below is returned, and more than four tokens are rejected there as well.
    const auto a = n >= 3 ? addressAt(t, 1) : std::nullopt;
    const auto answer = n >= 3 ? programAnswerOf(t[2]) : std::nullopt;
    int blocks = 0;
    if (n == 4) {
        const auto parsed = parseNumber(t[3]);
        if (!parsed)
            return usage("program [<h>-<l>] ok|refuse|none [blocks]");
        blocks = *parsed;
    }
    if (!a || !answer || n > 4)
        return usage("program [<h>-<l>] ok|refuse|none [blocks]");
    QString error;
    return fromResult(sim.setProgramAnswer(*a, *answer, blocks, &error), error);
}

// "memory <h>-<l> fw": the program image since "eFCLR", then whether "ePROK" closed it.
CommandReply memoryFirmware(Simulator& sim, Address a) {
    // A missing program means no controller at that address. erased stays false until that
    // controller confirmed an "eFCLR", and done tells whether "ePROK" closed the image.
    const auto program = sim.program(a);
    if (!program)
        return failure(QStringLiteral("no controller at %1").arg(a.toString()));
    if (!program->erased)
        return failure(QStringLiteral("no \"eFCLR\" confirmed by that controller"));
    CommandReply r;
    // Two reply lines: the image as blank-separated hex bytes, then the closing state.
    r.lines << program->image.toHex(' ') << QByteArray(program->done ? "ePROK" : "no ePROK");
    return r;
}

// "memory <h>-<l> sensel <m>": the last masks block of Sensel module m.
CommandReply memorySensel(Simulator& sim, Address a, const QByteArray& module) {
    // Modules range over 1..5 here, wider than the three that Controller::setSensel can place in
    // the status frame; any other number, or a token that is not a number, gives the usage text.
    const auto m = parseNumber(module);
    if (!m || *m < 1 || *m > 5)
        return usage("memory <h>-<l> sensel <module 1..5>");
    const auto block = sim.senselMasks(a, *m);
    if (!block)
        return failure(QStringLiteral("no masks of Sensel module %1 acknowledged by that "
                                      "controller")
                           .arg(*m));
    CommandReply r;
    r.lines << block->toHex(' ');
    return r;
}

CommandReply memory(Simulator& sim, const Tokens& t) {
    const std::size_t n = t.size();
    // One character is a block letter; two or more digits a letter's code (the IR blocks'
    // letters 123..134 have no character to type).
    const auto a = n == 3 || n == 4 ? addressAt(t, 1) : std::nullopt;
    if (n == 3 && a && t[2] == "fw")
        return memoryFirmware(sim, *a);
    if (n == 4 && a && t[2] == "sensel")
        return memorySensel(sim, *a, t[3]);
    // A token of one character is the letter itself, even a digit, so "memory 1-2 7" asks for
    // block '7'. Two or more characters must be a number, so "memory 1-2 123" asks for the block
    // whose letter has code 123.
    const auto code = n == 3 && t[2].size() >= 2 ? parseNumber(t[2]) : std::nullopt;
    // Rejects a wrong token count, a bad address, and a longer token that is not a number 0..255.
    // A single character always passes, and a failed "fw" or "sensel" line with a bad address also
    // ends here.
    if (!a || n != 3 || (t[2].size() != 1 && (!code || *code > 255)))
        return usage("memory <h>-<l> <letter>|<letter code 0..255>");
    const char letter = code ? static_cast<char>(*code) : t[2][0];
    // A flash zone is shown whole, put together from its blocks.
    auto block = sim.zone(*a, letter);
    // The zone is tried first, so a letter held both as a flash zone and as a block shows the zone
    // image. The block map is only the fallback.
    if (!block)
        block = sim.memory(*a, letter);
    // The message quotes the token as typed, so a code shows as its digits, not as the letter.
    if (!block)
        return failure(QStringLiteral("no block '%1' acknowledged by that controller")
                           .arg(QString::fromUtf8(t[2])));
    CommandReply r;
    r.lines << block->toHex(' ');
    return r;
}

// Every token after the delay must be a number. "ir 1-2 500 3 4" gives delay 500 and counts {3,
// 4}, and without counts the vector stays empty. A bad count is reported before the address and
// the delay are checked.
CommandReply irReply(Simulator& sim, const Tokens& t) {
    const std::size_t n = t.size();
    const auto a = n >= 3 ? addressAt(t, 1) : std::nullopt;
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
    QString error;
    return fromResult(sim.addIrReply(*a, *delay, counts, &error), error);
}

// The code token must have exactly 2 * kRadioCodeBytes characters before parseHexTokens reads it
// as bytes. Any other length gives the usage text without parsing.
CommandReply radioCode(Simulator& sim, const Tokens& t) {
    const std::size_t n = t.size();
    const auto a = n == 3 ? addressAt(t, 1) : std::nullopt;
    const auto code =
        n == 3 && t[2].size() == 2 * kRadioCodeBytes ? parseHexTokens({t[2]}) : std::nullopt;
    if (!a || !code)
        return usage("rf <h>-<l> <16 hex digits>");
    QString error;
    return fromResult(sim.setRadioCode(*a, *code, &error), error);
}

// The actions of "eeprom <h>-<l> <action> ...": t[2] is <action>, a the controller's address.
struct EepromWord {
    const char* word;
    CommandReply (*run)(Simulator& sim, const Tokens& t, Address a);
};

// The tokens from the fifth on are hex bytes, so "eeprom 1-2 set 10 aa bb" writes two bytes at
// decimal offset 10. The offset range and the EEPROM size are left to sim.setEeprom, which reports
// them through error.
CommandReply eepromSet(Simulator& sim, const Tokens& t, Address a) {
    const std::size_t n = t.size();
    const auto offset = n >= 5 ? parseNumber(t[3]) : std::nullopt;
    const auto bytes =
        n >= 5 ? parseHexTokens(std::vector<QByteArray>(t.begin() + 4, t.end())) : std::nullopt;
    if (!offset || !bytes) {
        return usage("eeprom <h>-<l> set <offset> <hex bytes>");
    }
    QString error;
    return fromResult(sim.setEeprom(a, *offset, *bytes, &error), error);
}

// Exactly five tokens. Per the command list, a copies count of 0 cancels the corruption of that
// bank.
CommandReply eepromCorrupt(Simulator& sim, const Tokens& t, Address a) {
    const std::size_t n = t.size();
    const auto bank = n == 5 ? parseNumber(t[3]) : std::nullopt;
    const auto copies = n == 5 ? parseNumber(t[4]) : std::nullopt;
    if (!bank || !copies) {
        return usage("eeprom <h>-<l> corrupt <bank> <copies>");
    }
    QString error;
    return fromResult(sim.corruptEepromBank(a, *bank, *copies, &error), error);
}

// requests stays nullopt for "all", which is how no limit is passed on. It is 0 for "none" and the
// parsed number otherwise, and any count other than four tokens gives the usage text.
CommandReply eepromAnswer(Simulator& sim, const Tokens& t, Address a) {
    const std::size_t n = t.size();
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
    QString error;
    return fromResult(sim.setEepromAnswers(a, requests, &error), error);
}

const EepromWord kEepromWords[] = {
    {"set", eepromSet},
    {"corrupt", eepromCorrupt},
    {"answer", eepromAnswer},
};

// Two tokens read the whole EEPROM as one hex line. Longer lines dispatch on t[2], and an unknown
// action fails with its word quoted.
CommandReply eeprom(Simulator& sim, const Tokens& t) {
    const auto a = addressAt(t, 1);
    if (t.size() < 2 || !a) {
        return usage(
            "eeprom <h>-<l> [set <offset> <hex bytes> | corrupt <bank> <copies> | "
            "answer all|none|<n>]");
    }
    if (t.size() == 2) {
        const auto bytes = sim.eeprom(*a);
        if (!bytes) {
            return failure(QStringLiteral("no controller at %1").arg(a->toString()));
        }
        CommandReply r;
        r.lines.append(hexBytes(*bytes));
        return r;
    }
    for (const EepromWord& entry : kEepromWords) {
        if (t[2] == entry.word) {
            return entry.run(sim, t, *a);
        }
    }
    return failure(QStringLiteral("unknown eeprom action '%1'").arg(QString::fromUtf8(t[2])));
}

// The words this group answers; any other first token makes runWord return nullopt, so the
// interpreter tries the next group.
const CommandWord kMemoryWords[] = {
    {"program", programAnswer}, {"memory", memory}, {"ir", irReply},
    {"rf", radioCode},          {"eeprom", eeprom},
};

}  // namespace

// Forwards to the shared dispatcher with this group's table and the interpreter's simulator.
std::optional<CommandReply> CommandInterpreter::runMemory(const std::vector<QByteArray>& t) {
    return command_parsing::runWord(kMemoryWords, sim_, t);
}

}  // namespace velmar::sim
