/*
 * Turns the action settings of the loaded Outrel's radio remotes and its named external events
 * into editable page state, into files and into the IR blocks of an upload. A combination is kept
 * as the text "word-zone" in the ".rfa" list shared through RemoteLists: parseActionValue and
 * actionValueText convert it, and selectorsOf and actionWordOf map the 48-bit word to 24 two-bit
 * selectors. The usual flow is load, showRemote or selectEvent, selector edits, then changeCurrent
 * or addEvent, and finally saveAll or updateAll. Each mutator emits changed for the view.
 * updateAll checks, writes the files, builds the blocks with buildRemoteActionBlocks and hands
 * them to the upload engine.
 */
#include "security/remote_actions.h"

#include <algorithm>

#include "base/chkint.h"
#include "base/log_text.h"
#include "base/names.h"

namespace velmar {

namespace {

constexpr int kWordDigits = 12;
constexpr int kWordBytes = 6;
constexpr int kFirstPosition = 4;
constexpr int kQueryPauseMs = 10000;
const QString kEventsFile = QStringLiteral("extern.evs");
const QString kEventsDir = QStringLiteral("extern events");

// Byte n (1..6) of a word, most significant first.
std::uint8_t wordByte(std::uint64_t word, int n) {
    // n = 1 shifts by 40 and gives bits 40-47, n = 6 shifts by 0; for word 0x800000000000 byte 1
    // is 0x80 and the rest are 0.
    return static_cast<std::uint8_t>((word >> (8 * (kWordBytes - n))) & 0xFF);
}

void put(IrBlocks& blocks, int block, int position, std::uint8_t value) {
    // Callers keep positions in range: remote positions reach 4 + 7*31 + 6 = 227, event positions
    // 4 + 248 = 252.
    blocks[static_cast<std::size_t>(block)][position] = static_cast<char>(value);
}

QString leftOut(const QString& file, const QString& entry) {
    return QLatin1String("Left out of the upload: ") + file + QLatin1String(" -> ") +
           logText(entry);
}

QString eventFile(const QString& name) {
    return kEventsDir + QLatin1Char('\\') + name + QLatin1String(".evt");
}

}  // namespace

const QStringList& keyCombinations() {
    static const QStringList list = {"1", "2", "1+2", "3", "1+3", "2+3", "1+2+3"};
    return list;
}

const QStringList& actionChoices(int output) {
    static const QStringList movers = {"N/A", "Close", "Open", "Stop"};
    static const QStringList doors = {"N/A", "Close", "Open", "Temp On"};
    static const QStringList switches = {"N/A", "Off", "On", "Temp On"};
    static const QStringList lights = {"N/A", "Decrement", "Increment", "Stop"};
    // n is the 1-based output number, so output 10 (n = 11) gets the door choices, output 15 (n =
    // 16) the switch choices, and output 16 (n = 17) the light choices.
    const int n = output + 1;
    if (n == 11 || n == 12)
        return doors;
    if (n >= 17 && n <= 19)
        return lights;
    if (n == 16 || n >= 20)
        return switches;
    return movers;
}

OutrelAction parseActionValue(const QString& value) {
    // Only the text before the first dash is the word. "8-3" pads "8" to "000000000008" and gives
    // word 8, zone 3; "" gives word 0, zone 0.
    const qsizetype dash = value.indexOf(QLatin1Char('-'));
    QString digits = dash < 0 ? value : value.left(dash);
    if (digits.size() < kWordDigits)
        digits = digits.rightJustified(kWordDigits, QLatin1Char('0'));
    OutrelAction a;
    for (int i = 0; i < kWordDigits; ++i)
        a.word = a.word * 16 + static_cast<std::uint64_t>(std::max(hexDigit(digits[i]), 0));
    a.zone = dash < 0 ? 0 : chkint(value.mid(dash + 1), 0, kMaxActionZone, 0);
    return a;
}

QString actionValueText(const OutrelAction& a) {
    // The mask keeps 48 bits, and padding only lengthens: word 5, zone 0 gives "000000000005-0".
    return QString::number(static_cast<qulonglong>(a.word & kActionWordMask), 16)
               .toUpper()
               .rightJustified(kWordDigits, QLatin1Char('0')) +
           QLatin1Char('-') + QString::number(a.zone);
}

std::uint64_t actionWordOf(const std::array<int, kOutrelActionOutputs>& selectors) {
    // Each selector shifts in two bits, so selector 0 ends in bits 46-47. Selectors {2, 0, …} give
    // 0x800000000000; & 3 turns an index of 5 into 1.
    std::uint64_t word = 0;
    for (int k = 0; k < kOutrelActionOutputs; ++k)
        word = word << 2 | static_cast<std::uint64_t>(selectors[static_cast<std::size_t>(k)] & 3);
    return word;
}

std::array<int, kOutrelActionOutputs> selectorsOf(std::uint64_t word) {
    std::array<int, kOutrelActionOutputs> s{};
    for (int k = 0; k < kOutrelActionOutputs; ++k)
        s[static_cast<std::size_t>(k)] = static_cast<int>(word >> (46 - 2 * k) & 3);
    return s;
}

IrBlocks buildRemoteActionBlocks(const RemoteActionSource& source) {
    IrBlocks blocks = emptyIrBlocks(source.adrh, source.adrl);
    // The log callback may be empty; lines are then dropped.
    const auto log = [&source](const QString& line) {
        if (source.log)
            source.log(line);
    };
    // continue, not break, so every remote past the 32nd gets its own log line.
    for (int i = 0; i < source.remotes.size(); ++i) {
        if (i >= RemoteActions::kMaxRemotes) {
            log(leftOut(source.actionsFile, source.remotes[i]));
            continue;
        }
        // A remote without an entry uses kNoActions; a missing value j reads as empty and parses
        // to word 0, zone 0.
        const QStringList values =
            source.actions.value(i, QLatin1String(RemoteLists::kNoActions)).split(QLatin1Char(','));
        for (int j = 0; j < kKeyCombinations; ++j) {
            // Remote 2, combination 3 sits at 4 + 14 + 3 = 21. irextdev1 + n - 1 needs
            // irextdev1..irextdev6 to be consecutive block indices.
            const int p = kFirstPosition + 7 * i + j;
            const OutrelAction a = parseActionValue(values.value(j));
            put(blocks, irmem, p, static_cast<std::uint8_t>(a.zone));
            for (int n = 1; n <= kWordBytes; ++n)
                put(blocks, irextdev1 + n - 1, p, wordByte(a.word, n));
        }
    }
    for (int e = 0; e < source.eventNames.size(); ++e) {
        if (e >= RemoteActions::kMaxEvents) {
            log(leftOut(source.eventsFile, source.eventNames[e]));
            continue;
        }
        // eventActions may be shorter than eventNames; an event with no action, or a nullopt one,
        // leaves its position as emptyIrBlocks built it.
        const auto& a = source.eventActions.size() > static_cast<std::size_t>(e)
                            ? source.eventActions[static_cast<std::size_t>(e)]
                            : std::nullopt;
        if (!a)
            continue;
        const int q = kFirstPosition + e;
        put(blocks, irmem2, q, static_cast<std::uint8_t>(a->zone));
        // Bytes 1-5 go to ireventaliase and the four blocks after it; byte 6 goes to its own
        // block, irextdevm.
        for (int n = 1; n <= 5; ++n)
            put(blocks, ireventaliase + n - 1, q, wordByte(a->word, n));
        put(blocks, irextdevm, q, wordByte(a->word, 6));
    }
    return blocks;
}

RemoteActions::RemoteActions(Runtime& rt, BusPort& port, UploadEngine& engine,
                             Configuration& config, RemoteLists& lists, QObject* parent)
    : QObject(parent), rt_(rt), port_(port), engine_(engine), config_(config), lists_(lists) {}

QString RemoteActions::actionsFile() const {
    return QLatin1String("rf\\") + QString::number(config_.wasadrh) + QLatin1Char('-') +
           QString::number(config_.wasadrl) + QLatin1String(".rfa");
}

void RemoteActions::setZones(const QStringList& names) {
    zones = names;
    // With a single zone name or none, no entry is selected (-1).
    zone = zones.size() > 1 ? 1 : -1;
    emit changed();
}

void RemoteActions::load() {
    // The editor fields are cleared first, so a missing "extern.evs" leaves no events of a device
    // picked earlier.
    combinations = {};
    combination = -1;
    selectors = {};
    events.clear();
    event = -1;
    eventName.clear();
    events = rt_.logFiles.readLines(kEventsFile, LogFiles::Missing::Silent).value_or(QStringList());
    // Only a selection inside the remote list is shown; otherwise no combination stays shown.
    if (lists_.selected >= 0 && lists_.selected < lists_.remotes.size())
        showRemote(lists_.selected);
    emit changed();
}

void RemoteActions::showRemote(int k) {
    if (k < 0 || k >= lists_.remotes.size())
        return;
    // lists_ is shared with the remotes' list, so this also moves that list's selection.
    lists_.selected = k;
    const QStringList values =
        lists_.actions.value(k, QLatin1String(RemoteLists::kNoActions)).split(QLatin1Char(','));
    // The stored entry ends with ",", so split gives an eighth empty value, which is ignored; a
    // shorter entry leaves the missing combinations empty.
    for (int j = 0; j < kKeyCombinations; ++j)
        combinations[static_cast<std::size_t>(j)] = values.value(j);
    selectCombination(0);
}

void RemoteActions::showAction(const OutrelAction& a) {
    selectors = selectorsOf(a.word);
    zone = a.zone;
}

void RemoteActions::selectCombination(int j) {
    if (j < 0 || j >= kKeyCombinations)
        return;
    combination = j;
    showAction(parseActionValue(combinations[static_cast<std::size_t>(j)]));
    emit changed();
}

void RemoteActions::setSelector(int output, int index) {
    if (output < 0 || output >= kOutrelActionOutputs)
        return;
    // An index outside 0..3 becomes 0, the "N/A" action.
    selectors[static_cast<std::size_t>(output)] = index >= 0 && index <= 3 ? index : 0;
    emit changed();
}

void RemoteActions::setZone(int z) {
    // A zone outside 0..45 becomes -1; changeCurrent and addEvent store -1 as zone 0 through
    // std::max.
    zone = z >= 0 && z <= kMaxActionZone ? z : -1;
    emit changed();
}

void RemoteActions::setAll(int index) {
    selectors.fill(index >= 0 && index <= 3 ? index : 0);
    emit changed();
}

void RemoteActions::changeCurrent() {
    const int k = lists_.selected;
    if (k < 0 || k >= lists_.remotes.size()) {
        // Storing now would give the first remote the values shown for no remote.
        showRemote(0);
        return;
    }
    if (combination < 0)
        return;
    // Only the shown combination takes the selectors; the other six keep their text as shown.
    combinations[static_cast<std::size_t>(combination)] =
        actionValueText({actionWord(), std::max(zone, 0)});
    QString entry;
    // The entry is "v1,...,v7," with a trailing comma, the form showRemote and
    // buildRemoteActionBlocks split.
    for (const QString& v : combinations)
        entry += v + QLatin1Char(',');
    // Pads the list so index k exists: remote 3 with two stored entries adds two kNoActions
    // entries.
    while (lists_.actions.size() <= k)
        lists_.actions << QLatin1String(RemoteLists::kNoActions);
    lists_.actions[k] = entry;
    emit changed();
}

bool RemoteActions::saveAll() {
    if (config_.current < 0) {
        rt_.log.admem(QStringLiteral("Action settings not saved: no device is loaded"));
        return false;
    }
    // Pads the file so every remote has an entry line, in the same order as the remotes.
    while (lists_.actions.size() < lists_.remotes.size())
        lists_.actions << QLatin1String(RemoteLists::kNoActions);
    rt_.root.makeDir(QStringLiteral("rf"));
    return rt_.logFiles.writeLines(actionsFile(), lists_.actions);
}

// External events.

OutrelAction RemoteActions::eventAction(const QString& name) {
    // A name that fails isValidName gives word 0, zone 0 without a file being read.
    if (!isValidName(name))
        return {};
    const auto lines = rt_.logFiles.readLines(eventFile(name), LogFiles::Missing::Silent);
    if (!lines)
        return {};
    OutrelAction a;
    // The word is read as a decimal integer, the form addEvent writes, and cut to 48 bits.
    a.word = static_cast<std::uint64_t>(parseInt64(lines->value(0)).value_or(0)) & kActionWordMask;
    a.zone = chkint(lines->value(1), 0, kMaxActionZone, 0);
    return a;
}

void RemoteActions::selectEvent(int e) {
    if (e < 0 || e >= events.size())
        return;
    event = e;
    eventName = events[e];
    // An invalid name is logged but still selected, showing all outputs at index 0 and zone 0.
    if (!isValidName(eventName))
        rt_.log.admem(QLatin1String("External event not read: ") + logText(eventName) +
                      QLatin1String(" -> the name fails the naming rule"));
    showAction(eventAction(eventName));
    emit changed();
}

bool RemoteActions::addEvent() {
    const QString name = eventName;
    if (name.isEmpty())
        return false;
    if (!isValidName(name)) {
        rt_.log.admem(QLatin1String("External event not added: ") + logText(name) +
                      QLatin1String(" -> the name fails the naming rule"));
        return false;
    }
    // A name already listed is not added again; event points to its existing index.
    if (!events.contains(name))
        events << name;
    event = static_cast<int>(events.indexOf(name));
    bool written = rt_.logFiles.writeLines(kEventsFile, events);
    rt_.root.makeDir(kEventsDir);
    // The ".evt" write comes first in the && so it runs even when "extern.evs" failed; the result
    // is false if either write failed.
    written = rt_.logFiles.writeLines(eventFile(name),
                                      {QString::number(static_cast<qint64>(actionWord())),
                                       QString::number(std::max(zone, 0))}) &&
              written;
    emit changed();
    return written;
}

void RemoteActions::removeEvent() {
    if (event < 0 || event >= events.size())
        return;
    // The ".evt" file is kept. When events remain, selectEvent picks the last one and emits
    // changed before the final emit.
    events.removeAt(event);
    event = -1;
    eventName.clear();
    if (!events.isEmpty())
        selectEvent(static_cast<int>(events.size()) - 1);
    emit changed();
}

bool RemoteActions::updateEvents() {
    return config_.updateEvents();
}

// "Update All".

QString RemoteActions::refuse(const QString& file, const QString& fault) {
    // The fault is logged with the file and device name and returned as the caller's result.
    rt_.log.admem(QLatin1String("Upload refused: ") + file + QLatin1String(" -> ") +
                  config_.settings.DName + QLatin1String(": ") + fault);
    return fault;
}

QString RemoteActions::updateAll() {
    const QString file = actionsFile();
    if (config_.current < 0)
        return refuse(file, QStringLiteral("no device is loaded"));
    // The blocks take the place of a room controller's IR codes.
    if (!config_.settings.CheckBox2)
        return refuse(file, QStringLiteral("the device is not an Outrel"));
    // A running upload (a firmware upgrade among them) is never cut short.
    if (engine_.busy())
        return refuse(file, QStringLiteral("another upload is running"));

    // The bus stays quiet from here to the upload (which holds it itself), or to a refusal.
    BusHold hold(port_.time, BusReason::Preparation);
    // Pads the actions so the written file and the blocks hold one entry per remote.
    while (lists_.actions.size() < lists_.remotes.size())
        lists_.actions << QLatin1String(RemoteLists::kNoActions);
    rt_.root.makeDir(QStringLiteral("rf"));
    // What the controller gets is what the file keeps.
    if (!rt_.logFiles.writeLines(file, lists_.actions))
        return refuse(file, QStringLiteral("the file cannot be written"));
    // The Outrel's output names go to the ".dex" file; the result of this write does not stop the
    // upload.
    QStringList names;
    for (const QString& n : config_.settings.OutrelName)
        names << n;
    rt_.logFiles.writeLines(QLatin1String("devices aliases\\") + QString::number(config_.wasadrh) +
                                QLatin1Char('-') + QString::number(config_.wasadrl) +
                                QLatin1String(".dex"),
                            names);

    RemoteActionSource source;
    source.adrh = config_.wasadrh;
    source.adrl = config_.wasadrl;
    source.remotes = lists_.remotes;
    source.actions = lists_.actions;
    source.actionsFile = file;
    source.eventNames = events;
    source.eventsFile = kEventsFile;
    source.log = [this](const QString& line) { rt_.log.admem(line); };
    // Actions are built for at most 249 events. An invalid name gets nullopt, so its position
    // stays empty; buildRemoteActionBlocks logs the events past 249.
    for (int e = 0; e < events.size() && e < kMaxEvents; ++e) {
        if (isValidName(events[e])) {
            source.eventActions.emplace_back(eventAction(events[e]));
        } else {
            rt_.log.admem(leftOut(kEventsFile, events[e]) +
                          QLatin1String(": the name fails the naming rule"));
            source.eventActions.emplace_back(std::nullopt);
        }
    }
    const IrBlocks blocks = buildRemoteActionBlocks(source);

    UploadJob job;
    job.kind = UploadJob::Kind::Ir;
    job.device = config_.settings.DName;
    job.target = {config_.wasadrh, config_.wasadrl};
    job.blocks.assign(blocks.begin(), blocks.end());
    // When the engine does not start, the bus hold is released only after a 10-second pause, and
    // the fault is returned without the "Upload refused" log line.
    if (!engine_.start(std::move(job))) {
        hold.releaseAfter(kQueryPauseMs);
        return QStringLiteral("the upload did not start");
    }
    return {};
}

DeviceRequestTable remoteActionRequests(RemoteActions& actions) {
    DeviceRequestTable table;
    // Both request names run the same updateAll, and the request's arguments are ignored.
    for (const char* command : {"OLUpdatePrograms", "QLCreateMifareCard"})
        table.emplace_back(
            QLatin1String(command), 0,
            DeviceRequest::Action([&actions](const QStringList&) { return actions.updateAll(); }));
    return table;
}

}  // namespace velmar
