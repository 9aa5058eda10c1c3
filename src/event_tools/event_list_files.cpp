/*
 * Reads and writes the event list files the record editor works on: the device list from "devices
 * aliases\*.dev" plus a PC entry, a device's four line-parallel lists, limits written back into a
 * device's ".lev" and ".sev", and the PC's default lists. A bus device's files sit under a stem
 * that eventFilesStem builds from type and address, and that stem is only built after isValidName
 * accepts the type. The PC's files sit under kPcDir, with 1033 as the fallback locale. Refusals
 * are logged through rt.log.
 */
#include "event_tools/event_list_files.h"

#include "base/chkint.h"
#include "base/dir_listing.h"
#include "base/names.h"
#include "base/text_file.h"
#include "config/device_files.h"
#include "events/event_definitions.h"
#include "events/event_list_set.h"

namespace velmar {

namespace {

const QString kDevicesDir = QStringLiteral("devices aliases");
const QString kPcDir = QStringLiteral("events\\LocalPC\\");
const char* const kExtensions[] = {".lev", ".iev", ".nev", ".sev"};

// `names`: the ".lev", ".iev", ".nev", ".sev" files, read in this order; a set cut short is
// logged.
EventLists readLists(Runtime& rt, const QString& stem, const QString (&names)[4]) {
    const EventListRead read = readEventListSet(rt.root, rt.logFiles,
                                                {{{names[0], &EventListSet::lev},
                                                  {names[1], &EventListSet::iev},
                                                  {names[2], &EventListSet::nev},
                                                  {names[3], &EventListSet::sev}}});
    if (read.result == EventListRead::Result::Unequal)
        rt.log.admem(QLatin1String("Event lists not loaded: ") + stem +
                     QLatin1String(" -> the files' line counts differ"));
    // Only Unequal is logged here; any other result that is not Read also gives empty lists, so
    // callers see size() 0.
    if (read.result != EventListRead::Result::Read)
        return {};
    return {read.lists.lev, read.lists.iev, read.lists.nev, read.lists.sev};
}

}  // namespace

std::vector<EditorDevice> readEditorDevices(Runtime& rt) {
    std::vector<EditorDevice> devices;
    // Files are taken in listDir's order. A file that cannot be read is skipped, and missing lines
    // become empty texts through value().
    for (const QString& file : listDir(rt.root.path(kDevicesDir), QStringLiteral("*.dev"))) {
        const auto lines = rt.logFiles.readLines(kDevicesDir + QLatin1Char('\\') + file);
        if (!lines)
            continue;
        EditorDevice d;
        d.name = lines->value(0);
        d.type = lines->value(1);
        // Each address byte goes through chkint with 1, 255 and 55 and is kept as decimal text,
        // which useDevice and selectDevice turn back into integers.
        d.adrh = QString::number(chkint(lines->value(2), 1, 255, 55));
        d.adrl = QString::number(chkint(lines->value(3), 1, 255, 55));
        d.file = file;
        devices.push_back(d);
    }
    // The PC is appended after the device files, so the list is never empty and the PC is its last
    // entry.
    EditorDevice pc;
    pc.name = QStringLiteral("PC");
    pc.type = QStringLiteral("LocalPC");
    pc.pc = true;
    devices.push_back(pc);
    return devices;
}

bool input3MeasuresTemperature(Runtime& rt, const EditorDevice& device) {
    if (device.pc)
        return false;
    const auto lines = rt.logFiles.readLines(kDevicesDir + QLatin1Char('\\') + device.file);
    if (!lines)
        return false;
    DeviceSettings s;
    readDeviceFileLines(*lines, s);
    // The answer is the CheckBox1 setting parsed from the device file; the PC and an unreadable
    // file give false.
    return s.CheckBox1;
}

EventLists readDeviceEventLists(Runtime& rt, const EditorDevice& device, int localeNumber) {
    if (device.pc) {
        const QString base = kPcDir + QLatin1String("1033");
        QString names[4] = {kPcDir + QString::number(localeNumber) + QLatin1String(".lev"),
                            base + QLatin1String(".iev"), base + QLatin1String(".nev"),
                            base + QLatin1String(".sev")};
        // Any missing file switches the .lev to 1033 as well. For example, locale 1031 with no
        // 1031.lev reads all four 1033 files, while the logged stem still names 1031.
        for (const QString& name : names) {
            if (!rt.root.exists(name))
                names[0] = base + QLatin1String(".lev");
        }
        return readLists(rt, kPcDir + QString::number(localeNumber), names);
    }
    // The type becomes part of a path, so a type failing isValidName is logged and gives empty
    // lists.
    if (!isValidName(device.type)) {
        rt.log.admem(QLatin1String("Event lists not loaded: ") + device.name +
                     QLatin1String(" -> the device type \"") + device.type +
                     QLatin1String("\" fails the naming rule"));
        return {};
    }
    const QString stem = eventFilesStem(device.type, device.adrh, device.adrl);
    const QString names[4] = {
        stem + QLatin1String(kExtensions[0]), stem + QLatin1String(kExtensions[1]),
        stem + QLatin1String(kExtensions[2]), stem + QLatin1String(kExtensions[3])};
    return readLists(rt, stem, names);
}

bool writeEventLimits(Runtime& rt, const EditorDevice& device, int position,
                      const QString& signalId, const QString& name, const QString& state) {
    // These three cases are refused without a log entry.
    if (device.pc || !isValidName(device.type) || position < 0)
        return false;
    const QString stem = eventFilesStem(device.type, device.adrh, device.adrl);
    const auto refuse = [&](const QString& why) {
        rt.log.admem(QLatin1String("Event lists not written: ") + stem + QLatin1String(" -> ") +
                     why);
        return false;
    };
    QStringList files[4];
    for (int i = 0; i < 4; ++i) {
        const QString file = stem + QLatin1String(kExtensions[i]);
        if (!rt.root.exists(file))
            return refuse(file + QLatin1String(" is missing"));
        QString error;
        const auto bytes = readFile(rt.root.path(file), &error);
        if (!bytes)
            return refuse(error);
        files[i] = splitLines(*bytes);
    }
    const qsizetype n = files[0].size();
    if (files[1].size() != n || files[2].size() != n || files[3].size() != n)
        return refuse(QStringLiteral("the files' line counts differ"));
    // The .iev line must still hold the identifier the editor loaded; if the files changed since
    // loading, writing by position would overwrite another event.
    if (position >= n || files[1][position] != signalId)
        return refuse(QLatin1String("line ") + QString::number(position + 1) +
                      QLatin1String(" is no longer ") + signalId);
    files[0][position] = name;
    files[3][position] = state;
    // Only the .lev and .sev are rewritten, and a failed .lev write returns before the .sev is
    // touched.
    for (int i : {0, 3}) {
        if (!rt.logFiles.updateLines(stem + QLatin1String(kExtensions[i]), files[i]))
            return false;
    }
    return true;
}

bool createPcEventLists(Runtime& rt) {
    const QStringList events = {"RESTART", "AUTOEVENT", "PROGRAMALL"};
    // Per extension: .lev and .nev get the three event names, .iev gets the identifier PC for
    // each, and .sev gets the state 0.
    const QStringList contents[4] = {events, {"PC", "PC", "PC"}, events, {"0", "0", "0"}};
    rt.root.makeDir(QStringLiteral("events"));
    rt.root.makeDir(QStringLiteral("events\\LocalPC"));
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const QString name = kPcDir + QLatin1String("1033") + QLatin1String(kExtensions[i]);
        // An existing file is left as it is; a failed write makes the result false, but the
        // remaining files are still tried.
        if (!rt.root.exists(name) && !rt.logFiles.writeLines(name, contents[i]))
            ok = false;
    }
    return ok;
}

}  // namespace velmar
