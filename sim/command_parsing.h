#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "sim/bus_frames.h"
#include "sim/commands.h"

// What the command groups of the interpreter share; not part of its interface. The parsers are
// defined here, so that the compiler sees what they return where their results are used.
namespace velmar::sim::command_parsing {

// A decimal number of at most nine digits, nothing else.
inline std::optional<int> parseNumber(const QByteArray& token) {
    if (token.isEmpty() || token.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "on" / "off".
inline std::optional<bool> parseOnOff(const QByteArray& token) {
    if (token == "on") {
        return true;
    }
    if (token == "off") {
        return false;
    }
    return std::nullopt;
}

// "1" / "0".
inline std::optional<bool> parseBit(const QByteArray& token) {
    if (token == "1") {
        return true;
    }
    if (token == "0") {
        return false;
    }
    return std::nullopt;
}

CommandReply failure(const QString& why);
CommandReply fromResult(bool ok, const QString& error);
CommandReply usage(const char* form);

// A command line split at its blanks; the first token is the command word.
using Tokens = std::vector<QByteArray>;

// The address in token i, if the line has that many tokens and it is one.
inline std::optional<Address> addressAt(const Tokens& t, std::size_t i) {
    return i < t.size() ? parseAddress(t[i]) : std::nullopt;
}

// One command word of a group and the function that runs it.
struct CommandWord {
    const char* word;
    CommandReply (*run)(Simulator& sim, const Tokens& t);
};

// Runs t with the table's entry for its first token; nullopt when the table has none.
std::optional<CommandReply> runWord(std::span<const CommandWord> table, Simulator& sim,
                                    const Tokens& t);

}  // namespace velmar::sim::command_parsing
