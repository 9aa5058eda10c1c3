#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <string>

namespace velmar::test {

// The log lines without their time stamps and line ends, one a line.
inline std::string unstampedLines(const QStringList& lines) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d :\\s*|\\r?\\n$"));
    QStringList out;
    for (const QString& line : lines)
        out << QString(line).remove(stamp);
    return out.join('\n').toStdString();
}

}  // namespace velmar::test
