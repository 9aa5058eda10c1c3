/*
 * Keeps, for each Sensel module, which inputs raise an alarm or a warning in each zone. It reads
 * and writes these masks as text lines and sends them to the loaded device. `load` reads the
 * eleven files, recording the ones that exist but fail to read. `selectModule` and `selectZone`
 * copy one mask pair into the alarm and warning boxes. `decodesensel` writes the edited boxes
 * back, and `updateLocal` saves them. `programExtenders` and `activateZone` check the loaded
 * device, then send a block or command. `senselRequests` exposes both sends as maintenance
 * requests after reloading the files.
 */
#include "security/sensel_masks.h"

#include <algorithm>

#include "base/chkint.h"
#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "config/configuration.h"
#include "devices/registry.h"

namespace velmar {

namespace {

const QString kDir = QStringLiteral("devices aliases\\");

QString zeroMask() {
    // A mask with every input clear: 32 '0' characters.
    return QString(SenselMasks::kMaskLength, QLatin1Char('0'));
}

// Converts a non-negative int index to the `std::size_t` that `std::array` indexing takes.
std::size_t at(int k) {
    return static_cast<std::size_t>(k);
}

}  // namespace

SenselMasks::SenselMasks(Runtime& rt, BusPort& port, Commands& commands, UploadEngine& engine,
                         Configuration& config, const DeviceRegistry* names)
    : rt_(rt), port_(port), commands_(commands), engine_(engine), config_(config), names_(names) {
    for (int k = 1; k <= kInputs; ++k)
        captions[at(k - 1)] = defaultInputName(k);
}

QString SenselMasks::alarmFile(int module) {
    return kDir + QStringLiteral("Sensel %1.ext").arg(module);
}

QString SenselMasks::warningFile(int module) {
    return kDir + QStringLiteral("Sensel %1w.ext").arg(module);
}

QString SenselMasks::zonesFile() {
    return kDir + QStringLiteral("Sensel zones.ext");
}

QString SenselMasks::namesFile(int module) {
    return kDir + QStringLiteral("Sensel %1.nam").arg(module);
}

QStringList SenselMasks::defaultMasks() {
    QStringList l;
    for (int z = 0; z < kDefaultZones; ++z)
        l << zeroMask();
    return l;
}

QStringList SenselMasks::defaultZones() {
    QStringList l;
    // Zones "0" to "25" make 26 entries, and the two "-" bring the default list to 28, matching
    // `kDefaultZones`.
    for (int z = 0; z <= 25; ++z)
        l << QString::number(z);
    return l << QStringLiteral("-") << QStringLiteral("-");
}

QString SenselMasks::defaultInputName(int k) {
    static const char* const internal[] = {
        "30",         "31",          "32", "Tamper", "Low Voltage Detected",
        "Alarm Horn", "Alarm Light", "37", "38",     "39"};
    // Inputs 30 to 39 map to entries 0 to 9 of the table; any other k gets "Input k".
    if (k >= 30 && k <= kNameLines)
        return QLatin1String(internal[k - 30]);
    return QStringLiteral("Input %1").arg(k);
}

void SenselMasks::encodeMask(const QString& mask, Boxes& boxes) {
    // `leftJustified` pads on the right and does not cut a longer mask, so index 32 - k always
    // counts from the start. For k = 1 it reads the last of the 32 characters.
    const QString s = mask.leftJustified(kMaskLength, QLatin1Char('0'));
    for (int k = 1; k <= kInputs; ++k) {
        const QChar c = s[kMaskLength - k];
        if (c == QLatin1Char('1'))
            boxes[at(k - 1)] = true;
        else if (c == QLatin1Char('0'))
            boxes[at(k - 1)] = false;
    }
}

QString SenselMasks::maskOf(const Boxes& boxes) {
    // The three leading places are unused inputs, always written as '0'.
    QString s = QStringLiteral("000");
    for (int k = kInputs; k >= 1; --k)
        s += boxes[at(k - 1)] ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

std::uint8_t SenselMasks::charfrombinstring(const QString& eight) {
    if (eight.size() != 8)
        return 0;
    int v = 0;
    // The first character is the most significant bit: "10000001" gives 129.
    for (const QChar c : eight)
        v = v * 2 + (c == QLatin1Char('1') ? 1 : 0);
    return static_cast<std::uint8_t>(v);
}

std::array<std::uint8_t, 4> SenselMasks::maskBytes(const QString& mask) {
    // Characters 25..32 carry inputs 1..8, 1..8 inputs 25..32.
    return {charfrombinstring(mask.mid(24, 8)), charfrombinstring(mask.mid(16, 8)),
            charfrombinstring(mask.mid(8, 8)), charfrombinstring(mask.mid(0, 8))};
}

QByteArray SenselMasks::extenderBlock(int adrh, int adrl, int module, const QStringList& alarms,
                                      const QStringList& warnings) {
    // Starts filled with 255, so every byte not written below stays 255. That covers byte 9 + 10z,
    // byte 14 + 10z and the last three bytes after zone 24.
    QByteArray b(kBlockSize, static_cast<char>(255));
    b[0] = static_cast<char>(254);
    b[1] = static_cast<char>(adrh);
    b[2] = static_cast<char>(adrl);
    b[3] = static_cast<char>(kMasksCommand);
    // Module 1 gives 'a' and module 3 gives 'c'.
    b[4] = static_cast<char>('a' + module - 1);
    for (int z = 0; z < kProgrammedZones; ++z) {
        const auto alarm = maskBytes(z < alarms.size() ? alarms[z] : zeroMask());
        const auto warning = maskBytes(z < warnings.size() ? warnings[z] : zeroMask());
        for (int i = 0; i < 4; ++i) {
            // Zone z's alarm bytes go to 5 + 10z to 8 + 10z and its warning bytes to 10 + 10z to
            // 13 + 10z. For zone 24 that is bytes 245 to 248 and 250 to 253.
            b[5 + 10 * z + i] = static_cast<char>(alarm[at(i)]);
            b[10 + 10 * z + i] = static_cast<char>(warning[at(i)]);
        }
    }
    return b;
}

QStringList SenselMasks::readList(const QString& file, const QStringList& fallback, bool* usable) {
    *usable = true;
    bool exists = false;
    const QString path = rt_.root.path(file, &exists);
    // A missing file is normal: it yields the fallback and stays usable. Only a file that exists
    // but fails to read is marked unusable.
    if (!exists)
        return fallback;
    QString error;
    if (const auto bytes = readFile(path, &error))
        return splitLines(*bytes);
    rt_.log.admem(QLatin1String("Error reading Sensel file: ") + file + QLatin1String(" -> ") +
                  error);
    *usable = false;
    return fallback;
}

void SenselMasks::readFiles() {
    // Cleared first, so a file that reads again after a failure becomes writable again.
    unreadable_.clear();
    bool usable = true;
    for (int m = 1; m <= kModules; ++m) {
        alarmMasks[at(m - 1)] = readList(alarmFile(m), defaultMasks(), &usable);
        if (!usable)
            unreadable_ << alarmFile(m);
        warningMasks[at(m - 1)] = readList(warningFile(m), defaultMasks(), &usable);
        if (!usable)
            unreadable_ << warningFile(m);
    }
    zones = readList(zonesFile(), defaultZones(), &usable);
    if (!usable)
        unreadable_ << zonesFile();
}

void SenselMasks::load() {
    readFiles();
    module = 1;
    zone = 0;
    loadCaptions();
    // Resets to module 1 and zone 0 before showing, so nothing from the previous device's
    // selection survives a reload.
    selectZone(0);
    // Passes the new zone list on, which in the running program feeds the remote actions' zone
    // selector.
    if (onZones)
        onZones(zones);
}

void SenselMasks::loadCaptions() {
    std::optional<QStringList> lines;
    bool exists = false;
    const QString path = rt_.root.path(namesFile(module), &exists);
    if (exists) {
        QString error;
        if (const auto bytes = readFile(path, &error))
            lines = splitLines(*bytes);
        else
            rt_.log.admem(QLatin1String("Error reading Sensel file: ") + namesFile(module) +
                          QLatin1String(" -> ") + error);
    }
    for (int k = 1; k <= kInputs; ++k)
        captions[at(k - 1)] = lines && k <= lines->size() ? lines->at(k - 1) : defaultInputName(k);
}

void SenselMasks::selectModule(int m) {
    if (m < 1 || m > kModules)
        return;
    module = m;
    loadCaptions();
    // The zone index is kept across modules, so the same zone's masks of the new module are shown.
    selectZone(zone);
}

void SenselMasks::selectZone(int z) {
    zone = z;
    const QStringList& a = alarmMasks[at(module - 1)];
    const QStringList& w = warningMasks[at(module - 1)];
    // An entry the list does not have shows as an empty mask.
    encodesensel(z >= 0 && z < a.size() ? a[z] : QString());
    encodesenselw(z >= 0 && z < w.size() ? w[z] : QString());
    emit changed();
}

void SenselMasks::encodesensel(const QString& mask) {
    encodeMask(mask, alarms);
}

void SenselMasks::encodesenselw(const QString& mask) {
    if (mask.size() >= kMaskLength)
        encodeMask(mask, warnings);
}

void SenselMasks::decodesensel() {
    // With no zone selected there is no line to store the boxes in, so nothing is written.
    if (zone < 0)
        return;
    auto store = [this](QStringList& list, const QString& mask) {
        // A zone past the list's end gets the lines before it as empty masks.
        while (list.size() <= zone)
            list << zeroMask();
        list[zone] = mask;
    };
    // The boxes are stored under the current module and zone. Any earlier box edit is lost if the
    // selection changes before this runs.
    store(alarmMasks[at(module - 1)], maskOf(alarms));
    store(warningMasks[at(module - 1)], maskOf(warnings));
}

void SenselMasks::setAlarm(int k, bool on) {
    if (k < 1 || k > kInputs)
        return;
    alarms[at(k - 1)] = on;
    emit changed();
}

void SenselMasks::setWarning(int k, bool on) {
    if (k < 1 || k > kInputs)
        return;
    warnings[at(k - 1)] = on;
    emit changed();
}

void SenselMasks::selectAllAlarms(bool on) {
    alarms.fill(on);
    emit changed();
}

void SenselMasks::selectAllWarnings(bool on) {
    warnings.fill(on);
    emit changed();
}

bool SenselMasks::updateLocal() {
    // Stores the boxes first, so the edits now on screen are part of what is saved.
    decodesensel();
    bool ok = true;
    auto save = [this, &ok](const QString& file, const QStringList& lines) {
        // Such a file exists but was replaced in memory by its defaults. Writing it would
        // overwrite its real contents, so it is skipped and counted as a failure.
        if (unreadable_.contains(file)) {
            rt_.log.admem(QLatin1String("Error writing Sensel file: ") + file +
                          QLatin1String(" -> it could not be read, so it is left as it is"));
            ok = false;
            return;
        }
        QString error;
        if (!rt_.logFiles.updateLines(file, lines, &error)) {
            rt_.log.admem(QLatin1String("Error writing Sensel file: ") + file +
                          QLatin1String(" -> ") + error);
            ok = false;
        }
    };
    // Every file lies under "devices aliases", so the folder is created before the first write.
    rt_.root.makeDir(QStringLiteral("devices aliases"));
    save(zonesFile(), zones);
    // Writing goes on past a failed file, so every writable file is still saved, and `ok` reports
    // whether any write failed.
    for (int m = 1; m <= kModules; ++m)
        save(alarmFile(m), alarmMasks[at(m - 1)]);
    for (int m = 1; m <= kModules; ++m)
        save(warningFile(m), warningMasks[at(m - 1)]);
    emit changed();
    return ok;
}

QString SenselMasks::internalName(int k, const QStringList& namFile) const {
    QString name;
    if (names_)
        name = names_->alnames[at(module)][at(k)];
    else if (k <= namFile.size())
        name = namFile[k - 1];
    return name.isEmpty() ? defaultInputName(k) : name;
}

bool SenselMasks::renameInput(int k, const QString& name) {
    if (k < 1 || k > kInputs)
        return false;
    if (!isValidName(name)) {
        rt_.log.admem(QLatin1String("Error renaming Sensel input: ") + logText(name) +
                      QLatin1String(" -> the name fails the naming rule; ") + captions[at(k - 1)] +
                      QLatin1String(" kept"));
        return false;
    }
    // The caption and `eventsChanged` are set before the file is written, so they stay changed
    // even if the write below fails.
    captions[at(k - 1)] = name;
    config_.eventsChanged = true;
    QStringList existing;
    if (!names_) {
        bool usable = true;
        existing = readList(namesFile(module), {}, &usable);
    }
    QStringList lines(captions.begin(), captions.end());
    for (int n = kInputs + 1; n <= kNameLines; ++n)
        lines << internalName(n, existing);
    QString error;
    // Emitted before the write, so the view shows the new caption whether or not the file is
    // saved.
    emit changed();
    if (!rt_.logFiles.writeLines(namesFile(module), lines, &error)) {
        rt_.log.admem(QLatin1String("Error writing Sensel file: ") + namesFile(module) +
                      QLatin1String(" -> ") + error);
        return false;
    }
    return true;
}

QString SenselMasks::refuse(const QString& file, const QString& fault) {
    // The device name is logged when a device is loaded; otherwise the log says "(no device)". The
    // fault itself is returned, so callers pass it on unchanged.
    const QString device =
        config_.current < 0 ? QStringLiteral("(no device)") : logText(config_.settings.DName);
    rt_.log.admem(QLatin1String("Upload refused: ") + file + QLatin1String(" -> ") + device +
                  QLatin1String(": ") + fault);
    return fault;
}

QString SenselMasks::deviceRefusal() const {
    if (config_.current < 0)
        return QStringLiteral("no device is loaded");
    // The address must fit the two bytes that `extenderBlock` and the command use. Checks run in
    // order: no device, then bad address, then a busy engine.
    const auto inByte = [](int v) { return v >= 0 && v <= 255; };
    if (!inByte(config_.wasadrh) || !inByte(config_.wasadrl))
        return QStringLiteral("the address %1-%2 is no bus address")
            .arg(config_.wasadrh)
            .arg(config_.wasadrl);
    if (engine_.busy())
        return QLatin1String("another upload is running (") + engine_.running().device +
               QLatin1Char(')');
    return {};
}

QString SenselMasks::programExtenders() {
    const QString file = alarmFile(module);
    if (module < 1 || module > kModules)
        return refuse(file, QStringLiteral("module %1 is not 1..5").arg(module));
    // Refuses to send when either file could not be read, because the masks in memory are then
    // defaults rather than the file's contents.
    for (const QString& f : {file, warningFile(module)})
        if (unreadable_.contains(f))
            return refuse(f, QStringLiteral("the file could not be read"));
    if (const QString why = deviceRefusal(); !why.isEmpty())
        return refuse(file, why);
    const QByteArray block =
        extenderBlock(config_.wasadrh, config_.wasadrl, module, alarmMasks[at(module - 1)],
                      warningMasks[at(module - 1)]);
    const bool sent = engine_.sendSingle(block, config_.settings.DName,
                                         QStringLiteral("Sensel masks"), kExtendersPauseMs);
    // A send that fails is logged under "Program Extenders", not "Upload refused", since every
    // check had passed.
    if (!sent) {
        const QString why = QStringLiteral("the block could not be sent");
        rt_.log.admem(QLatin1String("Program Extenders: ") + file + QLatin1String(" -> ") +
                      config_.settings.DName + QLatin1String(": ") + why);
        return why;
    }
    return {};
}

QString SenselMasks::activateZone() {
    const QString file = zonesFile();
    if (zone < 0)
        return refuse(file, QStringLiteral("no zone is selected"));
    if (zone >= zones.size())
        return refuse(file, QStringLiteral("zone %1 beyond the zone list").arg(zone));
    // The zone is sent as the letter code 97 + z, so zone 0 is 'a'. Any zone above 158 is refused
    // because it does not fit in one byte.
    if (97 + zone > 255)
        return refuse(file, QStringLiteral("zone %1 has no letter (97 + %1 > 255)").arg(zone));
    if (const QString why = deviceRefusal(); !why.isEmpty())
        return refuse(file, why);
    // Five bytes: the command and the zone letter, then three 255 bytes.
    QByteArray command(5, static_cast<char>(255));
    command[0] = static_cast<char>(kZoneCommand);
    command[1] = static_cast<char>(97 + zone);
    commands_.run_command(DeviceAddress{config_.wasadrh, config_.wasadrl}, command);
    // Paces the query cycle for `kZonePauseMs` (3507 ms) after the command.
    port_.time.pace(kZonePauseMs, BusReason::ZoneCommand);
    return {};
}

DeviceRequestTable senselRequests(SenselMasks& masks, const Configuration& config) {
    // A request needs a loaded device with `CheckBox2` set. `masks` and `config` are captured by
    // reference, so the table is usable only while both live.
    auto outrel = [&config]() -> QString {
        if (config.current < 0 || !config.settings.CheckBox2)
            return QStringLiteral("not an Outrel");
        return {};
    };
    using Action = DeviceRequest::Action;
    return {
        {QStringLiteral("SNProgram"), 1,
         Action([&masks, outrel](const QStringList& args) -> QString {
             const auto m = parseInt32(args.value(0));
             if (!m || *m < 1 || *m > SenselMasks::kModules)
                 return QLatin1String("module ") + logText(args.value(0)) +
                        QLatin1String(" is not 1..5");
             if (const QString why = outrel(); !why.isEmpty())
                 return why;
             // The files are read again first, and `load` resets to module 1, so the requested
             // module is selected afterward.
             masks.load();
             masks.selectModule(*m);
             return masks.programExtenders();
         })},
        {QStringLiteral("SNZone"), 1, Action([&masks, outrel](const QStringList& args) -> QString {
             const auto z = parseInt32(args.value(0));
             if (!z || *z < 0)
                 return QLatin1String("zone ") + logText(args.value(0)) +
                        QLatin1String(" is no zone number");
             if (const QString why = outrel(); !why.isEmpty())
                 return why;
             masks.load();
             // The zone list is known only after `load`, so its bound is checked here, before
             // `selectZone` stores the zone.
             if (*z >= masks.zones.size())
                 return QStringLiteral("zone %1 beyond the zone list").arg(*z);
             if (97 + *z > 255)
                 return QStringLiteral("zone %1 has no letter (97 + %1 > 255)").arg(*z);
             masks.selectZone(*z);
             return masks.activateZone();
         })},
    };
}

}  // namespace velmar
