#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmar {

// Strict signed 32-bit decimal: optional sign, digits only. Leading and trailing blanks and a
// trailing CR are trimmed; anything else (empty, "1.5", "0x10", "12a", overflow) fails.
std::optional<std::int32_t> parseInt32(const QString& text);
std::optional<std::int64_t> parseInt64(const QString& text);

// The validation every number read from a file or a field goes through: the parsed value when
// it lies in [minimum, maximum], otherwise the fallback.
std::int32_t chkint(const QString& text, std::int32_t minimum, std::int32_t maximum,
                    std::int32_t fallback);

// The value of a hexadecimal digit ("0".."9", "A".."F", "a".."f"), -1 for any other character.
inline int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The line that says a value of a configuration file was not taken:
// "Error reading configuration file: autoquery.cfg -> line 2: \"abc\", using 1200".
QString configFallbackText(const QString& file, int line, const QString& value,
                           const QString& used);

// One setting of a "key=value" file: its line number (from 1), the line as written, the key and
// the value, each trimmed. Without "=" the whole line is the key and `hasValue` is false.
struct KeyValueLine {
    int line = 0;
    QString text;
    QString key;
    QString value;
    bool hasValue = false;
};
// The settings of a "key=value" file, skipping empty lines and "#" comments.
std::vector<KeyValueLine> keyValueLines(const QStringList& lines);

}  // namespace velmar
