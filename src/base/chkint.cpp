/*
 * Strict decimal parsing for 32- and 64-bit integers, the range check that chkint builds on it, a
 * splitter for key=value lines and the text of a configuration fallback message.
 */
#include "base/chkint.h"

#include "base/log_text.h"

#include <limits>

namespace velmar {

namespace {

// Blanks and tabs are stripped from both ends and CR from the end only, so a leading CR stays and
// fails the digit check.
QStringView trimmed(const QString& text) {
    QStringView v(text);
    while (!v.isEmpty() && (v.back() == QLatin1Char(' ') || v.back() == QLatin1Char('\t') ||
                            v.back() == QLatin1Char('\r')))
        v.chop(1);
    while (!v.isEmpty() && (v.front() == QLatin1Char(' ') || v.front() == QLatin1Char('\t')))
        v = v.mid(1);
    return v;
}

template <typename T>
std::optional<T> parseSigned(const QString& text) {
    QStringView v = trimmed(text);
    if (v.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (v.front() == QLatin1Char('-') || v.front() == QLatin1Char('+')) {
        negative = v.front() == QLatin1Char('-');
        v = v.mid(1);
    }
    if (v.isEmpty())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value parses without overflow.
    T value = 0;
    for (QChar c : v) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const T digit = static_cast<T>(c.unicode() - '0');
        // Checks before each step that value*10-digit stays at or above the minimum. For int32,
        // with value -214748364 and digit 8, the bound is (-2147483648+8)/10 = -214748364, so
        // -2147483648 is reached; digit 9 gives the bound -214748363 and fails.
        if (value < (std::numeric_limits<T>::min() + digit) / 10)
            return std::nullopt;
        value = static_cast<T>(value * 10 - digit);
    }
    // A positive input that reached the minimum has no positive counterpart, so "2147483648" fails
    // while "-2147483648" parses.
    if (!negative) {
        if (value == std::numeric_limits<T>::min())
            return std::nullopt;
        value = static_cast<T>(-value);
    }
    return value;
}

}  // namespace

std::optional<std::int32_t> parseInt32(const QString& text) {
    return parseSigned<std::int32_t>(text);
}

std::optional<std::int64_t> parseInt64(const QString& text) {
    return parseSigned<std::int64_t>(text);
}

std::int32_t chkint(const QString& text, std::int32_t minimum, std::int32_t maximum,
                    std::int32_t fallback) {
    const auto v = parseInt32(text);
    if (!v || *v < minimum || *v > maximum)
        return fallback;
    return *v;
}

std::vector<KeyValueLine> keyValueLines(const QStringList& lines) {
    std::vector<KeyValueLine> out;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        KeyValueLine e;
        // Line numbers count every input line, skipped ones included, so they match the file as
        // written.
        e.line = i + 1;
        e.text = lines[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        e.hasValue = eq >= 0;
        // The split is at the first "=", so a value may itself contain "=".
        e.key = e.hasValue ? line.left(eq).trimmed() : line;
        e.value = e.hasValue ? line.mid(eq + 1).trimmed() : QString();
        out.push_back(std::move(e));
    }
    return out;
}

QString configFallbackText(const QString& file, int line, const QString& value,
                           const QString& used) {
    return QLatin1String("Error reading configuration file: ") + file + QLatin1String(" -> line ") +
           QString::number(line) + QLatin1String(": \"") + logText(value) +
           QLatin1String("\", using ") + used;
}

}  // namespace velmar
