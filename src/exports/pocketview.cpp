/*
 * Writes the Pocketview set for each saved device. write makes both folders and writes the alarm
 * sensor names from the registry. It then writes the device's ".dev" file from deviceLines, but
 * only when the device name passes isValidName.
 */
#include "exports/pocketview.h"

#include "base/chkint.h"
#include "base/log_text.h"
#include "base/names.h"

namespace velmar {

namespace {

// The type line of a device at h, l: empty when none applies.
QString typeLine(int h, int l) {
    // Examples: 2,3 gives "OL", 2,5 none, 1,2 none, 3,0 "QL".
    if (h == 1 && l == 1)
        return QStringLiteral("TL");
    if (h == 2 && l < 5)
        return QStringLiteral("OL");
    if (h > 2)
        return QStringLiteral("QL");
    return {};
}

}  // namespace

QStringList Pocketview::deviceLines(const DeviceSettings& s) {
    QStringList lines{s.DName, s.DAddrH.text, s.DAddrL.text};
    // The address fields' texts go through chkint within 0..255 before the type is picked.
    const QString type =
        typeLine(chkint(s.DAddrH.text, 0, 255, 0), chkint(s.DAddrL.text, 0, 255, 0));
    if (!type.isEmpty())
        lines << type;
    for (const QString& c : s.ADC)
        lines << c;
    // Eight empty lines always stand between the analogue captions and the outputs.
    for (int k = 0; k < 8; ++k)
        lines << QString();
    for (const QString& c : s.O)
        lines << c;
    for (const QString& c : s.DigitalIn)
        lines << c;
    for (const QString& c : s.IntInp)
        lines << c;
    return lines;
}

QStringList Pocketview::alarmSensorLines() const {
    QStringList lines;
    // Expanders and inputs are counted from 1, so slot 0 is not read. Each expander gives 39 names
    // and "40", 120 lines in all.
    for (std::size_t m = 1; m <= 3; ++m) {
        for (std::size_t k = 1; k <= 39; ++k)
            lines << registry_.alnames[m][k];
        lines << QStringLiteral("40");
    }
    return lines;
}

void Pocketview::write(const DeviceSettings& s) {
    files_.makeDir(QStringLiteral("Pocketview"));
    files_.makeDir(QStringLiteral("Pocketview\\devs"));
    files_.text(QStringLiteral("Pocketview\\AlarmSensors.txt"), alarmSensorLines());
    // The save refuses such a name before it gets here; a name from elsewhere must not leave
    // the folder either.
    if (!isValidName(s.DName)) {
        files_.runtime().log.admem(LogFiles::writeError(
            QLatin1String("Pocketview\\devs\\") + logText(s.DName) + QLatin1String(".dev"),
            QStringLiteral("the name fails the naming rule")));
        return;
    }
    files_.text(QLatin1String("Pocketview\\devs\\") + s.DName + QLatin1String(".dev"),
                deviceLines(s));
}

}  // namespace velmar
