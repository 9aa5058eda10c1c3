#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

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

}  // namespace velmar::sim::command_parsing
