// "Zaladuj listę zdarzeń" and "Uruchom Zdarzenie": the Thermel's event tables at 1-1, its
// request files, the upload of its programs, and one of its events run.
#include <QFile>

#include "base/cp1250.h"
#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "config/profiles.h"
#include "devices/name_forms.h"
#include "events/event_definitions.h"
#include "heating/heating_system.h"

namespace velmar {

namespace {

const char* const kTableExtensions[] = {".lev", ".nev", ".cev", ".sev", ".iev"};
constexpr int kHelperTimerMs = 60000;
constexpr int kPollAfterMs = 2000;

QString tablesStem() {
    return eventFilesStem(QStringLiteral("Quartel"), QStringLiteral("1"), QStringLiteral("1"));
}

}  // namespace

void HeatingSystem::removeTables() {
    for (const char* ext : kTableExtensions)
        QFile::remove(rt_.root.path(tablesStem() + QLatin1String(ext)));
}

bool HeatingSystem::writeTables(const QString& device) {
    // The request files "AllEvents\<D>\<D> - <entry>.run": only the part below the data root
    // is folded to ASCII.
    const QString folder = getascival(device);
    const bool requests = isValidName(folder);
    if (!requests)
        rt_.log.admem(QLatin1String("Event request file refused: AllEvents\\") + logText(folder) +
                      QLatin1String(" -> the name fails the naming rule"));
    EventLines l;
    const auto entry = [&](const QString& e) {
        l.lev << e;
        l.cev << e;
        l.nev << e;
        if (!requests)
            return;
        const QString file =
            getascival(device + QLatin1String(" - ") + getfilename(e)) + QLatin1String(".run");
        if (!isValidName(file)) {
            rt_.log.admem(QLatin1String("Event request file refused: AllEvents\\") + folder +
                          QLatin1Char('\\') + logText(file) +
                          QLatin1String(" -> the name fails the naming rule"));
            return;
        }
        // A file that already asks for this event is left as it is.
        const QString path = QLatin1String("AllEvents\\") + folder + QLatin1Char('\\') + file;
        const QString line = device + QLatin1String("; ") + e;
        bool exists = false;
        const QString full = rt_.root.path(path, &exists);
        if (!exists || readLines(full) != std::optional<QStringList>(QStringList{line}))
            cevt(rt_, path, line);
    };
    const int eventCount = static_cast<int>(std::min<qsizetype>(events.size(), kMaxEvents));
    for (int j = eventCount; j < events.size(); ++j)
        rt_.log.admem(QLatin1String("Left out of the upload: heater.evt -> ") + logText(events[j]));
    for (int j = 0; j < eventCount; ++j)
        entry(events[j]);
    for (const QString& p : programs)
        entry(p);
    for (int j = 0; j < eventCount; ++j) {
        const QString code = fromCp1250(eventCode(j));
        l.sev << code;
        l.iev << QLatin1String("heart") + code;
    }
    for (int n = 0; n < programs.size(); ++n)
        l.iev << QLatin1String("PGR") + QString::number(n);
    for (int n = 0; n < programs.size(); ++n)
        l.sev << QString::number(n);
    rt_.root.makeDir(QStringLiteral("events"));
    rt_.root.makeDir(QStringLiteral("events\\Quartel"));
    return writeEventSet(rt_, tablesStem(), l);
}

bool HeatingSystem::loadEvents() {
    config_.parts->restartHelperTimer(kHelperTimerMs);
    // Stopped for the compilation; a failure hands the bus back as it was (an upload or a read
    // that runs keeps it quiet).
    const bool polling = port_.time.isActive();
    BusHold hold(port_.time, BusReason::Preparation);
    const auto failed = [&hold, polling] {
        if (polling)
            hold.releaseAfter(kPollAfterMs);
        else
            hold.releaseStopped();
        return false;
    };
    const bool thermelLoaded = config_.current >= 0 &&
                               config_.current < config_.devices.files.size() &&
                               config_.devices.files[config_.current].compare(
                                   QLatin1String("1-1.dev"), Qt::CaseInsensitive) == 0;
    if (!thermelLoaded) {
        // The tables are the Thermel's: it is loaded first, and the operator asks again.
        if (config_.pickAddress(1, 1))
            rt_.log.admem(QStringLiteral("Changing Device to Heart, Retry Leter"));
        else
            rt_.log.admem(
                QStringLiteral("Heating controller not configured: devices aliases\\1-1.dev"));
        hold.releaseAfter(kPollAfterMs);
        return false;
    }
    rt_.log.admem(QStringLiteral("Update Heating events."));
    const QString device = config_.settings.DName;
    if (!writeTables(device))
        return failed();
    events_.names.reload(device);
    return config_.profiles().uploadEeprom() || failed();
}

bool HeatingSystem::runEvent() {
    const int j = selection[ComboBox24];
    if (j < 0 || j >= events.size())
        return false;
    const QByteArray code = eventCode(j);
    if (code.isEmpty()) {
        rt_.log.admem(QLatin1String("Heating event refused: ") + logText(events[j]) +
                      QLatin1String(" -> no code beyond the ") + QString::number(kMaxEvents) +
                      QLatin1String("th event"));
        return false;
    }
    commands_.run_command(DeviceAddress{1, 1}, QByteArrayLiteral("eEVh") + code);
    // The Thermel is polled 2 s later.
    port_.time.pace(kPollAfterMs, BusReason::HeatingPoll);
    return true;
}

}  // namespace velmar
