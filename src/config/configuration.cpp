/*
 * Keeps the record of the device picked from the device list and carries it between the files, the
 * window and the controller. `reload` reads the list and picks a device. `pick` and `load` clear
 * the record, read the device file and its companion files, build the threshold lists, rebuild the
 * events, select the list fields and read the programs, then emit `changed`.
 * `saveSettingsAndUpdate` checks the fields, writes the companions and the device file, and hands
 * the configuration image to the upload engine. Firmware upgrades go through `startFirmware`,
 * which checks everything before the controller's program is erased. The captions are renamed in
 * place and written one file each by `savealiases`.
 */
#include "config/configuration.h"

#include <QDir>
#include <QFile>

#include "base/chkint.h"
#include "base/names.h"
#include "base/text_file.h"
#include "bus/bus_module.h"
#include "bus/com_config.h"
#include "config/profiles.h"
#include "config/threshold_lists.h"
#include "devices/devices_module.h"
#include "devices/name_forms.h"
#include "events/events_module.h"

namespace velmar {

namespace {

// The relative folder of every device file, companion and alias folder, with parts joined by
// backslashes.
const QString kDir = QStringLiteral("devices aliases\\");
// The bus stays quiet after "Set BT Module" and after "Reset".
constexpr int kBtModuleQuietMs = 120000;
constexpr int kResetQuietMs = 10000;

// Cuts the text to `keep` characters, then pads it to `atLeast`. With keep 3 and atLeast 3, "abcd"
// becomes "abc" and "x" becomes "xaa". With keep 7 and atLeast 4, "pw" becomes "pwaa".
QString normalised(const QString& text, int keep, int atLeast, QChar pad) {
    QString s = text.left(keep);
    while (s.size() < atLeast)
        s += pad;
    return s;
}

}  // namespace

// `Profiles` gets a reference to this object as well, and the object owns it through a
// `unique_ptr`.
Configuration::Configuration(Runtime& rt, BusModule& bus, DevicesModule& devices,
                             EventsModule& events, UploadEngine& engine)
    : rt_(rt),
      bus_(bus),
      devices_(devices),
      events_(events),
      engine_(engine),
      profiles_(
          std::make_unique<Profiles>(rt, bus.port, bus.messages, events.commands, engine, *this)) {}

// Defined here, where "config/profiles.h" is included, so the `unique_ptr` deletes a complete
// `Profiles`.
Configuration::~Configuration() = default;

// `devices.files` and `devices.names` are parallel, so the matching file's index gives the name to
// pick. For example, 12 and 3 look for "12-3.dev" in any letter case.
bool Configuration::pickAddress(int h, int l) {
    const QString file =
        QString::number(h) + QLatin1Char('-') + QString::number(l) + QLatin1String(".dev");
    for (int i = 0; i < devices.files.size(); ++i) {
        if (devices.files[i].compare(file, Qt::CaseInsensitive) == 0)
            return pick(devices.names.value(i));
    }
    return false;
}

// The address as read when the device was loaded; `editedStem` gives the address fields as they
// are now, so a changed address saves under a new file name.
QString Configuration::stem() const {
    return QString::number(wasadrh) + QLatin1Char('-') + QString::number(wasadrl);
}

QString Configuration::editedStem() const {
    return QString::number(chkint(settings.DAddrH.text, 1, 255, 55)) + QLatin1Char('-') +
           QString::number(chkint(settings.DAddrL.text, 1, 255, 55));
}

void Configuration::create() {
    valueLists();
    // The Bluetooth names are known from the start: a save before the initial work must not
    // write the padding of empty fields over the file.
    const BluetoothNames bt = readOrCreateBtconfig(rt_);
    bthost = normalised(bt.host, 3, 3, QLatin1Char('a'));
    btpass = normalised(bt.password, 7, 4, QLatin1Char('a'));
    reload();
}

// FOSC and the IR timing factors are set again on every call, the rest only on the first. The
// division is an integer one: FOSC 8 gives 96 / 8 = 12.
void Configuration::doinitialstuff() {
    FOSC = readOrCreateFosc(rt_);
    MUL_IR_TIM = 3;
    DIV_IR_TIM = 4 * 24 / FOSC;
    if (initialDone_)
        return;
    initialDone_ = true;
    const BluetoothNames bt = readOrCreateBtconfig(rt_);
    bthost = normalised(bt.host, 3, 3, QLatin1Char('a'));
    btpass = normalised(bt.password, 7, 4, QLatin1Char('a'));
    if (!rt_.flags.linkel_companion)
        parts->loadIrTimings();
    emit changed();
}

// `current` is reset first, so an empty list leaves no device selected. A name that is not found
// falls back to the first device.
void Configuration::reload(const QString& name) {
    devices = readDeviceList(rt_);
    current = -1;
    if (devices.names.isEmpty()) {
        emit changed();
        return;
    }
    const int at = name.isEmpty() ? 0 : devices.indexOf(name);
    pick(devices.names.value(at < 0 ? 0 : at));
}

// An unknown name returns false and leaves `current` and the record as they were.
bool Configuration::pick(const QString& name) {
    const int at = devices.indexOf(name);
    if (at < 0)
        return false;
    current = at;
    if (isValidName(name)) {
        rt_.root.makeDir(QStringLiteral("AllEvents"));
        rt_.root.makeDir(QLatin1String("AllEvents\\") + getascival(name));
    }
    return load();
}

void Configuration::buildThresholdLists() {
    thresholds = thresholdListsFor(devices_.registry.stateOf(wasadrh, wasadrl), settings.CheckBox1);
}

// The pickers, the record and `eventsChanged` are cleared before any check, so a failed load
// leaves an empty record while `current` still points to the device.
bool Configuration::load() {
    pickers.clear();
    settings = DeviceSettings{};
    eventsChanged = false;
    if (current < 0 || current >= devices.files.size())
        return false;
    const auto lines = rt_.logFiles.readLines(kDir + devices.files[current]);
    if (!lines)
        return false;
    readDeviceFileLines(*lines, settings);
    // The loaded address is kept apart from the fields: `stem`, the events and the commands use it
    // until the next load.
    wasadrh = chkint(settings.DAddrH.text, 1, 255, 55);
    wasadrl = chkint(settings.DAddrL.text, 1, 255, 55);
    // The companion files come before the events are rebuilt from their names.
    const QString s = stem();
    Companions::readOex(rt_, s, settings);
    if (settings.CheckBox2) {
        parts->prepareSenselPage();
        // Without ".dex" the names are those of the device file's lines 195-218.
        Companions::readDex(rt_, s, settings);
    }
    // The remotes are an Outrel's; the access cards any controller's.
    parts->loadRadioAndAccess(settings);
    Companions::readAdv(rt_, s, settings);
    Companions::readPgm(rt_, s, settings);
    buildThresholdLists();
    parts->loadIrLists(settings);
    // The event names are reloaded only when `recreateevents` reports a rebuild; the pickers are
    // read again either way.
    if (recreateevents(rt_, eventSource(), false))
        events_.names.reload(settings.DName);
    pickers = readevents(rt_, QStringLiteral("Quartel"), QString::number(wasadrh),
                         QString::number(wasadrl));
    // The lists are final: every list-bound field chooses its entry now.
    selectFields(settings, thresholds);
    // Program 0 goes into the fields of an Outrel only, after its ".pro" is read.
    profiles_->ReadProfiles();
    profiles_->selectProgram(0, settings.CheckBox2);
    emit changed();
    return true;
}

// Gathers the names the event files are built from: the device's own, its 24 outputs and Outrel
// outputs with their action lists, and its controllers, programs, inputs and external programs.
DeviceEventSource Configuration::eventSource() const {
    DeviceEventSource d;
    d.name = settings.DName;
    d.adrh = QString::number(wasadrh);
    d.adrl = QString::number(wasadrl);
    d.outrel = settings.CheckBox2;
    for (int k = 0; k < 24; ++k) {
        d.outputs << settings.O[static_cast<std::size_t>(k)];
        d.outrelOutputs << settings.OutrelName[static_cast<std::size_t>(k)];
        d.outrelActions[static_cast<std::size_t>(k)] = outrelList(k);
    }
    for (const QString& n : settings.LightContr)
        d.lightControllers << n;
    d.programs = settings.programs;
    for (const QString& n : settings.ADC)
        d.adcs << n;
    for (const QString& n : settings.DigitalIn)
        d.digitalInputs << n;
    for (const QString& n : settings.IntInp)
        d.fastInputs << n;
    d.externalPrograms = parts->externalPrograms(settings);
    return d;
}

// Returns false so that callers can write `return refuse(...)`.
bool Configuration::refuse(const QString& why) {
    rt_.log.admem(QLatin1String("Save refused: ") + why);
    return false;
}

bool Configuration::saveSettingsAndUpdate() {
    // The name is taken before the save, because `reload` at the end looks the device up by it.
    const QString name = settings.DName;
    if (const QString why = saveRefusal(); !why.isEmpty())
        return refuse(why);
    const QString target = editedStem();
    writeCompanions(target);
    rt_.log.admem(QLatin1String("Save configuration for device: ") + name);
    // The bus stays quiet from here to the upload (which holds it itself), or to a refusal.
    const BusHold hold(bus_.port.time, BusReason::Preparation);
    parts->saveIrCodes(settings);
    // A failed write stops the save before anything is sent, and the companions written before it
    // stay.
    if (!rt_.logFiles.writeLines(kDir + target + QLatin1String(".dev"), deviceFileLines(settings)))
        return false;
    const bool started = sendConfiguration(name);
    // The list is read again whether or not the upload started, so a new or renamed device shows
    // at once. The result tells only whether the upload began.
    reload(name);
    return started;
}

// Why the fields cannot be saved (empty: they can): a name that fails the naming rule or is
// another device's, an address outside the lists.
QString Configuration::saveRefusal() const {
    const QString name = settings.DName;
    if (!isValidName(name))
        return QLatin1String("device name \"") + name + QLatin1String("\" fails the naming rule");
    // `selected()` requires each address field to be one of its list's entries.
    if (!settings.DAddrH.selected() || !settings.DAddrL.selected())
        return QLatin1String("wrong address: ") + settings.DAddrH.text + QLatin1Char('-') +
               settings.DAddrL.text;
    const QString targetFile = editedStem() + QLatin1String(".dev");
    // The name belongs to one device: another file holding it (not the loaded device's, not the
    // one being written) refuses the save.
    const int other = devices.indexOf(name);
    // Saving to the file that already holds the name is allowed. If device A is renamed to B, B's
    // file is "5-5.dev" and the edited address is 5-5, the save goes on. If B's file is "6-6.dev",
    // the save is refused.
    if (other >= 0 && other != current &&
        devices.files[other].compare(targetFile, Qt::CaseInsensitive) != 0)
        return QLatin1String("device name \"") + name + QLatin1String("\" is the name of ") + kDir +
               devices.files[other];
    return {};
}

// The companions (under the address as edited: a changed address is a new device), the
// programs of an Outrel, the Bluetooth names.
void Configuration::writeCompanions(const QString& target) {
    // An existing ".pgm" under the target address is kept; one is written only for an address that
    // has none yet.
    if (!rt_.root.exists(kDir + target + QLatin1String(".pgm")))
        Companions::writePgm(rt_, target, settings);
    Companions::writeAdv(rt_, target, settings);
    parts->writeMobileConfiguration(settings);
    Companions::writeOex(rt_, target, settings);
    if (settings.CheckBox2) {
        profiles_->saveProfile(settings.programs.value(profiles_->selected));
        profiles_->SaveProfiles();
    }

    bthost = normalised(bthost, 3, 3, QLatin1Char('a'));
    // The host is padded to three characters, the password cut to seven and padded to four, before
    // both are written.
    btpass = normalised(btpass, 7, 4, QLatin1Char('1'));
    writeBtconfig(rt_, {bthost, btpass});
    parts->restartHelperTimer(60000);

    profiles_->selectProgram(0, settings.CheckBox2);
}

// The configuration image of the saved device into the controller; false when it did not start
// (logged).
bool Configuration::sendConfiguration(const QString& name) {
    // The heating controller (address high 1) takes bytes 12..57 from "heater.dev", which the
    // save of 1-1 writes first.
    const bool heating = chkint(settings.DAddrH.text, 1, 255, 55) == 1;
    std::optional<QByteArray> heatingBytes;
    QString error;
    // Only with low address 1 is the heater's file saved first; other heating addresses read the
    // bytes as they stand.
    if (heating && thermel) {
        if (chkint(settings.DAddrL.text, 1, 255, 55) == 1)
            thermel->saveHeating();
        heatingBytes = thermel->configurationBytes(&error);
    } else if (heating) {
        error = QStringLiteral("the heating controller is not configured");
    }
    // Runs before the heating check, so the aliases are written even when the upload is then
    // refused.
    savealiases();

    if (heating && !heatingBytes) {
        rt_.log.admem(QLatin1String("Upload refused: heater.dev -> ") + name + QLatin1String(": ") +
                      error);
        return false;
    }
    ImageSource source{settings,
                       wasadrh,
                       wasadrl,
                       bthost,
                       btpass,
                       [this](const QString& text, const QString& picker) {
                           return convert_eventc(rt_, pickers, text, picker);
                       },
                       [this](const QString& line) { rt_.log.admem(line); }};
    source.thermel = heatingBytes;
    const auto image = buildConfigurationImage(source, &error);
    if (!image) {
        rt_.log.admem(QLatin1String("Error in event definition (") + error +
                      QLatin1String("): configuration of ") + name + QLatin1String(" not sent"));
        return false;
    }
    // A speed in the image also becomes the baud rate of the stored port configuration.
    if (image->speed > 0) {
        ComConfig com = readComConfig(rt_.root);
        com.baudRate = image->speed;
        writeComConfig(rt_.logFiles, com);
    }
    // The image's four blocks form one configuration job, with no firmware.
    UploadJob job{UploadJob::Kind::Configuration,
                  name,
                  {image->blocks[0], image->blocks[1], image->blocks[2], image->blocks[3]},
                  {}};
    return engine_.start(std::move(job));
}

bool Configuration::removeDevice() {
    if (current < 0 || current >= devices.files.size())
        return false;
    // Only the device file is deleted here. After that the list is read again and its first device
    // is picked.
    const QString file = kDir + devices.files[current];
    if (!QFile::remove(rt_.root.path(file))) {
        rt_.log.admem(QLatin1String("Error deleting file: ") + file);
        return false;
    }
    rt_.log.admem(QLatin1String("Device removed: ") + devices.names.value(current) +
                  QLatin1String(" (") + file + QLatin1Char(')'));
    reload();
    return true;
}

// The command's own short pause no longer cuts the long one short.
void Configuration::setBtModule() {
    // The quiet period is set before the command is sent.
    bus_.port.time.quietFor(kBtModuleQuietMs, BusReason::BtModule);
    events_.commands.run_command({wasadrh, wasadrl}, QByteArray("\xF9\xFF\xFF\xFF\xFF", 5));
}

void Configuration::reset() {
    bus_.port.time.quietFor(kResetQuietMs, BusReason::DeviceReset);
    events_.commands.run_command({wasadrh, wasadrl}, QByteArrayLiteral("eRESET"));
}

namespace {
// The query cycle resumes this long after a refused upgrade.
constexpr int kRefusedResumeMs = 5100;
constexpr int kFirstBlockMs = 200;
constexpr int kFirstTimeOutMs = 900;
}  // namespace

bool Configuration::upgradeFirmware() {
    // The device is the loaded one, at the address read when it was loaded, not at the address
    // being edited.
    parts->restartHelperTimer(200000);
    BusHold hold(bus_.port.time, BusReason::Preparation);
    rt_.log.admem(QLatin1String("Upgrade firmware for device: ") + settings.DName);
    const DeviceAddress target{wasadrh, wasadrl};
    return startFirmware(firmware::loadController(rt_.root, target), target, settings.DName, hold);
}

bool Configuration::upgradeSensel(int module, bool io) {
    rt_.log.admem(
        QStringLiteral("Check if transparent UART mode is activated, reset Outrel on completion."));
    BusHold hold(bus_.port.time, BusReason::Preparation);
    // Modules 1 to 5 are taken. The device is named, for example, "SenselBis 2" for module 2 with
    // `io`, and its address is `kSenselHigh` with the module number as the low byte.
    if (module < 1 || module > 5) {
        rt_.log.admem(
            QStringLiteral("Upload refused: Sensel module %1 -> the modules are 1..5").arg(module));
        hold.releaseAfter(kRefusedResumeMs);
        return false;
    }
    const QString device =
        (io ? QLatin1String("SenselBis ") : QLatin1String("Sensel ")) + QString::number(module);
    rt_.log.admem((io ? QLatin1String("Upgrade firmware for SenselBis: ")
                      : QLatin1String("Upgrade firmware for Sensel: ")) +
                  QString::number(module));
    return startFirmware(firmware::loadSensel(rt_.root, module, io),
                         {firmware::kSenselHigh, module}, device, hold);
}

// Everything is checked before "eFCLR": the controller erases its program at once, and only a
// complete upload gives it one again. A refusal lets the query cycle resume.
bool Configuration::startFirmware(const firmware::Loaded& loaded, DeviceAddress target,
                                  const QString& device, BusHold& hold) {
    if (engine_.busy()) {
        // The running upload holds the query cycle; it resumes it when it ends.
        rt_.log.admem(QLatin1String("Upload refused: ") + loaded.file + QLatin1String(" -> ") +
                      device + QLatin1String(": another upload is running (") +
                      engine_.running().device + QLatin1Char(')'));
        return false;
    }
    QString fault = loaded.fault;
    const auto inByte = [](int v) { return v >= 0 && v <= 255; };
    // The address is checked only when an image was loaded. The empty address and any part outside
    // 0..255, such as a low byte of 300, make it a fault.
    if (loaded.image && (target == DeviceAddress{} || !inByte(target.adrh) || !inByte(target.adrl)))
        fault = QLatin1String("no valid device address (") + target.stem() + QLatin1Char(')');
    if (!loaded.image || !fault.isEmpty()) {
        rt_.log.admem(QLatin1String("Error reading firmware file: ") + loaded.file +
                      QLatin1String(" -> ") + fault);
        hold.releaseAfter(kRefusedResumeMs);
        return false;
    }
    rt_.log.admem(QLatin1String("Loading file: ") + loaded.file);
    // Sent only after every check has passed. The job then waits 200 ms before its first block and
    // allows 900 ms for that block's answer.
    events_.commands.run_command(target, QByteArrayLiteral("eFCLR"));
    UploadJob job;
    job.kind = UploadJob::Kind::Firmware;
    job.device = device;
    job.target = target;
    job.firstBlockDelayMs = kFirstBlockMs;
    job.firstTimeOutMs = kFirstTimeOutMs;
    job.firmware = *loaded.image;
    return engine_.start(std::move(job));
}

bool Configuration::createThermelConfig() {
    const QString target = kDir + QStringLiteral("1-1.dev");
    const QString source = kDir + QStringLiteral("1-1.de");
    // Refuses when "1-1.dev" already exists or "1-1.de" is missing. A successful copy asks the
    // program to restart.
    if (rt_.root.exists(target) || !rt_.root.exists(source))
        return false;
    QString error;
    if (!copyFile(rt_.root.path(source), rt_.root.path(target), true, &error)) {
        rt_.log.admem(QLatin1String("Error copying file: ") + source + QLatin1String(" -> ") +
                      error);
        return false;
    }
    rt_.actions.run(QStringLiteral("ApplicationReboot"));
    return true;
}

namespace {

// The captions that have name files, and where they live in the record.
QString* captionOf(DeviceSettings& s, const QString& c) {
    // Matches a prefix followed by a number written exactly: "ADC3" gives index 2, while "ADC03"
    // (whose number reads back as "3") and "ADC9" (above 8) give -1.
    const auto number = [&](const char* prefix, int count) -> int {
        const QLatin1String p(prefix);
        if (!c.startsWith(p))
            return -1;
        const auto n = parseInt32(c.mid(p.size()));
        return n && *n >= 1 && *n <= count && QString::number(*n) == c.mid(p.size()) ? *n - 1 : -1;
    };
    if (int k = number("ADC", 8); k >= 0)
        return &s.ADC[static_cast<std::size_t>(k)];
    if (int k = number("DigitalIn", 8); k >= 0)
        return &s.DigitalIn[static_cast<std::size_t>(k)];
    if (int k = number("IntInp", 8); k >= 0)
        return &s.IntInp[static_cast<std::size_t>(k)];
    if (int k = number("LightContr", 4); k >= 0)
        return &s.LightContr[static_cast<std::size_t>(k)];
    if (int k = number("TempContr", 4); k >= 0)
        return &s.TempContr[static_cast<std::size_t>(k)];
    if (int k = number("O", 24); k >= 0)
        return &s.O[static_cast<std::size_t>(k)];
    return nullptr;
}

// The 56 components that `captionOf` accepts, in the same order as its checks: 8 ADC, 8 DigitalIn,
// 8 IntInp, 4 LightContr, 4 TempContr and 24 O.
QStringList captionComponents() {
    QStringList c;
    for (int k = 1; k <= 8; ++k)
        c << QStringLiteral("ADC%1").arg(k);
    for (int k = 1; k <= 8; ++k)
        c << QStringLiteral("DigitalIn%1").arg(k);
    for (int k = 1; k <= 8; ++k)
        c << QStringLiteral("IntInp%1").arg(k);
    for (int k = 1; k <= 4; ++k)
        c << QStringLiteral("LightContr%1").arg(k);
    for (int k = 1; k <= 4; ++k)
        c << QStringLiteral("TempContr%1").arg(k);
    for (int k = 1; k <= 24; ++k)
        c << QStringLiteral("O%1").arg(k);
    return c;
}

}  // namespace

QString Configuration::caption(const QString& component) const {
    // `captionOf` takes a non-const record, but the caption is only read here.
    QString* c = captionOf(const_cast<DeviceSettings&>(settings), component);
    return c ? *c : QString();
}

bool Configuration::rename(const QString& component, const QString& name) {
    QString* c = captionOf(settings, component);
    if (!c)
        return false;
    *c = test_naming_rule(rt_.root, rt_.log, name, *c);
    // The events are then stale: the next `savealiases` rebuilds them before the captions are
    // written.
    eventsChanged = true;
    emit changed();
    return true;
}

void Configuration::savealiases() {
    if (eventsChanged) {
        updateEvents();
        eventsChanged = false;
    }
    const QString dir = kDir + editedStem();
    rt_.root.makeDir(QStringLiteral("devices aliases"));
    rt_.root.makeDir(dir);
    for (const QString& component : captionComponents()) {
        // Each caption becomes a one-line file in the folder of the edited address, for example
        // "devices aliases\12-3\ADC1.txt".
        rt_.logFiles.updateLines(dir + QLatin1Char('\\') + component + QLatin1String(".txt"),
                                 {caption(component)});
    }
}

// Works only with a device loaded. The device's events are rebuilt and its pickers read again,
// whether or not anything was rebuilt.
bool Configuration::updateEvents() {
    if (current < 0)
        return false;
    const bool rebuilt = recreateevents(rt_, eventSource(), true);
    if (rebuilt)
        events_.names.reload(settings.DName);
    pickers = readevents(rt_, QStringLiteral("Quartel"), QString::number(wasadrh),
                         QString::number(wasadrl));
    emit changed();
    return rebuilt;
}

}  // namespace velmar
