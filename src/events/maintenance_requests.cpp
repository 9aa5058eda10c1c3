// The maintenance requests: the text of a "PC; ..." request dispatched to the actions
// registered as requests, the watchdog's flag files, and the request files prepared for each
// device under "maintanance\".
#include <algorithm>

#include <QFile>

#include "base/log_text.h"
#include "base/names.h"
#include "events/event_files.h"

namespace velmar {

const char* const kRoomMaintenanceCommands[13] = {
    "QuartelFlash",      "QLSaveCfg",          "QLUpdateProfiles", "QLUpdateIrCodes",
    "QLUpdateIrTimings", "QLUpdateRfCodes",    "OLUpdatePrograms", "QLUpdateAccessRights",
    "QLInitCardReader",  "QLCreateMifareCard", "EventsUpdate",     "QLDownloadProfiles",
    "TLLoadEvents",
};
const char* const kPcMaintenanceCommands[8] = {
    "ApplicationReboot", "WDTDisable",      "WDTEnable",     "WDTKill",
    "WDTUnKill",         "EventsUpdateAll", "EventsRecover", "EventsRemoveObsolete"};

namespace {

// The bus stays quiet this long while a controller's request programs it.
constexpr int kMaintenancePauseMs = 120000;

}  // namespace

void EventFiles::flagFile(const QString& name, bool create) {
    if (create)
        flags_.flag(name, QLatin1String("Error creating flag file: ") + name + QLatin1Char(' '));
    else
        QFile::remove(rt_.root.path(name));
}

void EventFiles::support(const QString& text) {
    // Fields at "; "; the first word of the command's field names the request, the rest of
    // that field (split at spaces) and every further field (whole) are its arguments.
    const QStringList fields = text.split(QLatin1String("; "));
    auto split = [&fields](int at, QString* name, QStringList* args) {
        QStringList words = fields.value(at).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        *name = words.isEmpty() ? QString() : words.takeFirst();
        *args = words;
        for (int i = at + 1; i < fields.size(); ++i)
            *args << fields[i];
    };
    QString name;
    QStringList args;
    split(0, &name, &args);
    const struct {
        const char* command;
        const char* flag;
        bool create;
    } flags[] = {{"WDTDisable", "wdtdisable.cfg", true},
                 {"WDTEnable", "wdtdisable.cfg", false},
                 {"WDTKill", "wdtkill.cfg", true},
                 {"WDTUnKill", "wdtkill.cfg", false}};
    for (const auto& f : flags) {
        if (fields.size() == 1 && name == QLatin1String(f.command) && args.isEmpty()) {
            flagFile(QLatin1String(f.flag), f.create);
            return;
        }
    }
    const bool pcListed =
        std::any_of(std::begin(kPcMaintenanceCommands), std::end(kPcMaintenanceCommands),
                    [&name](const char* c) { return name == QLatin1String(c); });
    // The PC's own request: "PC; <command>[; <argument>]".
    if (fields.size() == 1 || rt_.actions.request(name) == ActionTable::Request::Pc) {
        if (rt_.actions.request(name) == ActionTable::Request::Pc) {
            if (!rt_.actions.run(name, args))
                rt_.log.admem(QLatin1String("Maintenance request refused: PC - ") + logText(text) +
                              QLatin1String(" -> not taken"));
        } else if (pcListed) {
            rt_.log.admem(QLatin1String("Maintenance action not available: ") + logText(name));
        } else {
            rt_.log.admem(QLatin1String("Unknown maintenance command: ") + logText(text));
        }
        return;
    }
    // A controller's request: "PC; <device>; <command>[ <argument>..][; <argument>]".
    const QString device = fields[0];
    split(1, &name, &args);
    if (rt_.actions.request(name) == ActionTable::Request::Device) {
        // The configuration window's actions program the controller: the bus stays quiet.
        if (rt_.actions.run(name, QStringList{device} + args))
            port_.time.pace(kMaintenancePauseMs, BusReason::MaintenanceRequest);
        return;
    }
    const bool listed =
        std::any_of(std::begin(kRoomMaintenanceCommands), std::end(kRoomMaintenanceCommands),
                    [&name](const char* c) { return name == QLatin1String(c); });
    rt_.log.admem((listed ? QLatin1String("Maintenance action not available: ")
                          : QLatin1String("Unknown maintenance command: ")) +
                  logText(device + QLatin1String(" - ") + fields.mid(1).join(QLatin1String("; "))));
}

void EventFiles::createmaintanance(const QString& name, bool alarm) {
    const DataRoot& root = rt_.root;
    const QString top = QStringLiteral("maintanance");
    const QString dir = top + QLatin1Char('\\') + name;
    if (!isValidName(name))
        return;
    // Every file that is missing is written, in a folder made earlier too (requests added by a
    // later version); the files in place are left as they are.
    if (!root.makeDir(top) || !root.makeDir(dir) ||
        !root.makeDir(top + QLatin1String("\\FirmwareUpdate"))) {
        rt_.log.admem(QLatin1String("Error creating directory: ") + logText(dir));
        return;
    }
    auto write = [&](const QString& file, const QString& line) {
        if (!root.exists(file))
            rt_.logFiles.writeLines(file, {line});
    };
    auto request = [&](const QString& folder, const QString& command) {
        write(folder + QLatin1String("\\support ") + name + QLatin1String(" - ") + command +
                  QLatin1String(".run"),
              QLatin1String("PC; ") + name + QLatin1String("; ") + command);
    };
    for (const char* c : kRoomMaintenanceCommands) {
        const QString command = QLatin1String(c);
        request(command == QLatin1String("QuartelFlash") ? top + QLatin1String("\\FirmwareUpdate")
                                                         : dir,
                command);
    }
    // The requests of the Device Settings dialog for an alarm device, the hardware tests of the
    // administration tools (run with "/admin") for a controller.
    static const char* const kAlarmCommands[] = {"DSSave", "DSReset", "DSDisable", "DSEnable"};
    static const char* const kControllerCommands[] = {"AdminMTest", "AdminLoopTest"};
    if (alarm) {
        for (const char* c : kAlarmCommands)
            request(dir, QLatin1String(c));
    } else {
        for (const char* c : kControllerCommands)
            request(dir, QLatin1String(c));
    }
    for (const char* p : kPcMaintenanceCommands) {
        write(top + QLatin1String("\\support PC - ") + QLatin1String(p) + QLatin1String(".run"),
              QLatin1String("PC; ") + QLatin1String(p));
    }
}

}  // namespace velmar
