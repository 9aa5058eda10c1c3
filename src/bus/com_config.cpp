/*
 * Loads and saves the serial port settings kept in "com.cfg" and turns a port name into the device
 * path that is opened. Reading falls back line by line to the defaults of ComConfig, so a bad bit
 * rate still keeps a good port name, and each fallback is noted when a log is given.
 */
#include "bus/com_config.h"

#include "base/chkint.h"
#include "base/text_file.h"
#include "log/event_log.h"
#include "log/log_files.h"

namespace velmar {

ComConfig readComConfig(const DataRoot& root, EventLog* log) {
    const QString name = QStringLiteral("com.cfg");
    ComConfig cfg;
    auto note = [log](const QString& text) {
        if (log)
            log->admem(text);
    };
    const auto lines = readLines(root.path(name));
    if (!lines) {
        note(QLatin1String("Error reading configuration file: ") + name +
             QLatin1String(" -> not found, opening ") + cfg.portName + QLatin1String(" (") +
             portDevicePath(cfg.portName) + QLatin1String(") at 115200 bit/s"));
        return cfg;
    }
    // value(0) returns an empty string for a file with no lines, so an empty file takes the same
    // fallback as an empty first line.
    const QString port = lines->value(0).trimmed();
    if (port.isEmpty()) {
        note(configFallbackText(
            name, 1, lines->value(0),
            cfg.portName + QLatin1String(" (") + portDevicePath(cfg.portName) + QLatin1Char(')')));
    } else {
        cfg.portName = port;
    }
    const QString rate = lines->value(1);
    const auto v = parseInt32(rate);
    if (v && *v >= 1 && *v <= 100000000)
        cfg.baudRate = *v;
    else
        note(configFallbackText(name, 2, rate, QStringLiteral("115200")));
    return cfg;
}

bool writeComConfig(LogFiles& files, const ComConfig& config) {
    return files.writeLines(QStringLiteral("com.cfg"),
                            {config.portName, QString::number(config.baudRate)});
}

QString portDevicePath(const QString& portName) {
    QString name = portName.trimmed();
    // The four-character prefix "\\.\" is dropped before matching, so "\\.\COM3" maps the same as
    // "COM3".
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    if (name.startsWith(QLatin1Char('/')))
        return name;
    // Example: "COM3" gives 3, so /dev/ttyS2; "com0" fails the test and falls through to
    // "/dev/com0".
    if (name.startsWith(QLatin1String("com"), Qt::CaseInsensitive)) {
        const auto n = parseInt32(name.mid(3));
        if (n && *n >= 1)
            return QStringLiteral("/dev/ttyS") + QString::number(*n - 1);
    }
    return QStringLiteral("/dev/") + name;
}

}  // namespace velmar
