/*
 * Holds the state behind the "Execute Event" window: the device list read from the name registry,
 * the selected device and event, the batch flag and the loaded macro's steps, with every change
 * announced through `changed`. A single run resolves the selected event through the event files
 * and writes it as a uniquely named ".run" file in "emails". When the bus can send, that file is
 * executed at once. A batch run writes one time-stamped ".run" file per macro step from the step's
 * stored code numbers. Both kinds of run go through pauseAndRun, which starts the run lock and
 * paces the bus first. Macros are stored as paired ".mac" and ".mca" files in "batch".
 */
#include "event_tools/run_event_model.h"

#include <QFile>

#include "base/chkint.h"
#include "base/dir_listing.h"
#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "events/direct_events.h"

namespace velmar {

namespace {

const QString kBatchDir = QStringLiteral("batch");
const QString kEmails = QStringLiteral("emails");

QString macroFile(const QString& name, const char* ext) {
    // Joins the parts with a backslash, so "x" with ".mac" gives "batch\x.mac". The result is
    // relative and is passed to rt_.root.path or to the log file writer.
    return kBatchDir + QLatin1Char('\\') + name + QLatin1String(ext);
}

QString codeText(const DirectEvent& e) {
    // Produces the comma-joined code of a resolved event: adrh, then adrl, then each byte of
    // `event` in order. This is the ".mca" layout that macroCodeNumbers reads back.
    QStringList n{QString::number(e.adrh), QString::number(e.adrl)};
    for (std::uint8_t b : e.event)
        n << QString::number(b);
    return n.join(QLatin1Char(','));
}

}  // namespace

QString batchRunTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    // Each arg fills the lowest remaining placeholder, so the seven values land in %1 to %7 in
    // order.
    return QStringLiteral("%1-%2-%3_%4-%5-%6-%7")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(h.hour())
        .arg(h.minute())
        .arg(h.second())
        .arg(h.msec());
}

std::array<std::uint8_t, 7> macroCodeNumbers(const QString& code) {
    // fields.value gives an empty string past the end, so a short line is padded with the
    // fallback. For example, "3,7,1" yields 3,7,1,255,255,255,255. Fields beyond the seventh are
    // ignored.
    const QStringList fields = code.split(QLatin1Char(','));
    std::array<std::uint8_t, 7> n{};
    for (int i = 0; i < 7; ++i)
        n[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(chkint(fields.value(i), 0, 255, 255));
    return n;
}

RunEventModel::RunEventModel(Runtime& rt, BusPort& port, EventNames& names, EventFiles& files)
    : rt_(rt), port_(port), names_(names), files_(files) {
    // The timer is the run lock. It is single-shot, and its timeout emits `changed` so the dialog
    // reads runEnabled again and re-enables Run.
    RunTimer.setSingleShot(true);
    RunTimer.setInterval(kRunLockMs);
    connect(&RunTimer, &QTimer::timeout, this, &RunEventModel::changed);
    // Built-in captions in Text order. The four empty entries belong to the hint-only controls,
    // and no entry has a hint until the language file supplies one.
    const std::array<Caption, TextCount> builtIn{{
        {QStringLiteral("Device Name"), {}},
        {{}, {}},
        {QStringLiteral("Event"), {}},
        {{}, {}},
        {QStringLiteral("Run"), {}},
        {QStringLiteral("Edit Macro File"), {}},
        {QStringLiteral("Execute Bath"), {}},
        {QStringLiteral("Batch Name"), {}},
        {{}, {}},
        {QStringLiteral("Macro content"), {}},
        {{}, {}},
        {QStringLiteral("Add"), {}},
        {QStringLiteral("Remove"), {}},
        {QStringLiteral("Save Macro File"), {}},
        {QStringLiteral("Remove Macro File"), {}},
    }};
    texts_ = builtIn;
}

// Registers the window caption and hint first, then each text's caption (skipped for hint-only
// controls) and hint, in Text order. This binds the entries to the file's order. The setters keep
// references into texts_, a fixed-size member array, and refresh emits `changed` so the dialog
// shows the new texts.
void RunEventModel::loadLanguage() {
    LanguageTable table;
    table.caption = windowCaption_;
    table.hint = windowHint_;
    table.applyCaption = [this](const QString& s) { windowCaption_ = s; };
    table.applyHint = [this](const QString& s) { windowHint_ = s; };
    for (int t = 0; t < TextCount; ++t) {
        Caption& c = texts_[static_cast<std::size_t>(t)];
        // Selectors and the step list carry a hint only.
        const bool hintOnly =
            t == DeviceCombo || t == EventCombo || t == MacroCombo || t == MacroList;
        if (!hintOnly)
            table.add(c.text, [&c](const QString& s) { c.text = s; });
        table.add(c.hint, [&c](const QString& s) { c.hint = s; });
    }
    table.refresh = [this] { emit changed(); };
    const QString key = QStringLiteral("ehr");
    QString readError;
    runLanguageFile(
        rt_.root, table, key, [this](const QString& error) { rt_.log.admem(error); }, &readError);
    if (!readError.isEmpty())
        rt_.log.admem(QLatin1String("Error reading language file: ") + logText(readError));
}

void RunEventModel::refreshLists() {
    // The selected name is remembered before devices_ is rebuilt from registry entries 1 to count.
    // If the name is found again, only the index moves and the event stays. Otherwise the first
    // device is selected, or -1 when there are none.
    const QString selected = device();
    devices_.clear();
    for (int k = 1; k <= names_.count(); ++k)
        devices_ << names_.entry(k)->devname;
    const qsizetype keep = devices_.indexOf(selected);
    if (keep >= 0) {
        device_ = static_cast<int>(keep);
    } else {
        device_ = devices_.isEmpty() ? -1 : 0;
        // events() reads device_, so the device must be set first for the first event to belong to
        // the new device.
        event_ = events().isEmpty() ? -1 : 0;
    }
    // The type is recomputed even when the selection is kept, so a changed ".dev" file shows after
    // the next activation.
    updateDeviceType();
    macros_.clear();
    for (const QString& f : listDir(rt_.root.path(kBatchDir), QStringLiteral("*.mac")))
        macros_ << f.left(f.size() - 4);
}

void RunEventModel::activate() {
    refreshLists();
    // Exports only when the mobile flag is set and a callback is wired. An empty std::function is
    // skipped.
    if (rt_.flags.mobile && exportMobileEvents) {
        for (const QString& d : devices_)
            exportMobileEvents(d);
    }
    emit changed();
}

const EventNameEntry* RunEventModel::selectedEntry() const {
    if (device_ < 0)
        return nullptr;
    // Entry numbers follow the list: names are registered once and never removed.
    return names_.entry(device_ + 1);
}

void RunEventModel::selectDevice(int index) {
    // An out-of-range index clears the selection. The type is updated before the new device's
    // first event is selected, or -1 when it has none.
    device_ = index >= 0 && index < devices_.size() ? index : -1;
    updateDeviceType();
    event_ = events().isEmpty() ? -1 : 0;
    emit changed();
}

QStringList RunEventModel::events() const {
    const EventNameEntry* e = selectedEntry();
    return e ? e->eventnamelist : QStringList();
}

void RunEventModel::selectEvent(int index) {
    event_ = index >= 0 && index < events().size() ? index : -1;
    emit changed();
}

QString RunEventModel::address() const {
    const EventNameEntry* e = selectedEntry();
    if (!e)
        return {};
    return QLatin1Char('(') + e->adrh + QLatin1Char(',') + e->adrl + QLatin1Char(')');
}

QString RunEventModel::deviceType(const EventNameEntry& e) const {
    // Line 2 of the device's configuration file; room and external controllers are "Quartel".
    const QString file = QLatin1String("devices aliases\\") + e.adrh + QLatin1Char('-') + e.adrl +
                         QLatin1String(".dev");
    // Both address parts must be valid names before they go into a path. If either is not, or the
    // file is missing or has only one line, the default type is returned.
    if (isValidName(e.adrh) && isValidName(e.adrl)) {
        if (const auto lines = readLines(rt_.root.path(file)); lines && lines->size() > 1)
            return lines->at(1);
    }
    return QStringLiteral("Quartel");
}

void RunEventModel::updateDeviceType() {
    const EventNameEntry* e = selectedEntry();
    deviceType_ = e ? deviceType(*e) : QString();
}

QString RunEventModel::eventStatus() const {
    const EventNameEntry* e = selectedEntry();
    if (!e || event_ < 0 || event_ >= e->eventnamelist.size())
        return {};
    return e->eventnamelist.at(event_) + QLatin1String(" (") + e->devname + QLatin1String(") {") +
           deviceType_ + QLatin1Char('}');
}

QString RunEventModel::signalStatus() const {
    const EventNameEntry* e = selectedEntry();
    if (!e || event_ < 0 || event_ >= e->eventnamelist.size())
        return {};
    // value returns an empty string when the id or state list is shorter than the name list, so
    // the text becomes " ()" rather than failing.
    return e->EventIdlist.value(event_) + QLatin1String(" (") + e->EventStatelist.value(event_) +
           QLatin1Char(')');
}

void RunEventModel::setBatchMode(bool on) {
    batch_ = on;
    emit changed();
}

// Returns empty when the line does not parse, is a scheduled request, names no registered device
// (an index not above 0), or does not resolve to an event.
QString RunEventModel::codeFor(const QString& stepLine) const {
    const auto request = parseEventRequest(stepLine);
    if (!request || request->scheduled)
        return {};
    const int k = names_.devname_index(request->device);
    QString error;
    const auto e = k > 0 ? files_.resolveEvent(k, request->event, stepLine, &error) : std::nullopt;
    return e ? codeText(*e) : QString();
}

bool RunEventModel::readMacro(const QString& name, bool fill) {
    if (!isValidName(name)) {
        rt_.log.admem(QLatin1String("Error reading batch macro: ") + logText(name) +
                      QLatin1String(" -> not a valid name"));
        return false;
    }
    const auto mac = readLines(rt_.root.path(macroFile(name, ".mac")));
    if (!mac) {
        rt_.log.admem(QLatin1String("Error reading batch macro: ") +
                      rt_.root.path(macroFile(logText(name), ".mac")));
        return false;
    }
    // A missing ".mca" reads as no lines, so every step falls back to resolution or to an empty
    // code.
    const QStringList mca =
        readLines(rt_.root.path(macroFile(name, ".mca"))).value_or(QStringList());
    // The steps are cleared only after the ".mac" was read, so a failed read keeps the previous
    // macro and its steps.
    steps_.clear();
    for (int i = 0; i < mac->size(); ++i) {
        // A code line the ".mca" lacks is not taken from a later step.
        const QString line = mac->at(i);
        // Step i takes ".mca" line i when there is one. Otherwise it is resolved now when `fill`
        // is set, or left empty. For example, with three ".mac" lines and two ".mca" lines, step 3
        // is resolved when loaded from the window but stays empty when runMacro reads it, and
        // runBatch then skips it.
        steps_.push_back({line, i < mca.size() ? mca.at(i) : fill ? codeFor(line) : QString()});
    }
    macro_ = name;
    emit changed();
    return true;
}

bool RunEventModel::addStep() {
    const EventNameEntry* e = selectedEntry();
    if (!e || event_ < 0 || event_ >= e->eventnamelist.size())
        return false;
    // Builds the "device; event" form of a ".mac" line and resolves its code at once.
    const QString line = e->devname + QLatin1String("; ") + e->eventnamelist.at(event_);
    steps_.push_back({line, codeFor(line)});
    emit changed();
    return true;
}

bool RunEventModel::removeStep(int index) {
    if (index < 0 || index >= static_cast<int>(steps_.size()))
        return false;
    steps_.erase(steps_.begin() + index);
    emit changed();
    return true;
}

bool RunEventModel::saveMacro(const QString& name) {
    if (!isValidName(name)) {
        rt_.log.admem(QLatin1String("Error writing batch macro: ") + logText(name) +
                      QLatin1String(" -> not a valid name"));
        return false;
    }
    QStringList mac;
    QStringList mca;
    // Both lists get one line per step, so an unresolved step writes an empty ".mca" line and the
    // two files keep matching line counts.
    for (const MacroStep& s : steps_) {
        mac << s.line;
        mca << s.code;
    }
    // The directory is created before writing, since a first save may find no "batch" folder.
    rt_.root.makeDir(kBatchDir);
    QString error;
    // The codes first: a reader that finds the ".mac" finds its codes too.
    if (!rt_.logFiles.writeLines(macroFile(name, ".mca"), mca, &error) ||
        !rt_.logFiles.writeLines(macroFile(name, ".mac"), mac, &error)) {
        rt_.log.admem(QLatin1String("Error writing batch macro: ") + logText(error));
        return false;
    }
    // macro_ is set before refreshLists, so a newly created file appears in the list and the
    // dialog can select it.
    macro_ = name;
    refreshLists();
    emit changed();
    return true;
}

// An invalid name returns false without logging. Each file is removed only if it exists, so a
// macro without a ".mca" is removed without error. If the removed macro is the loaded one, its
// steps are dropped too.
bool RunEventModel::removeMacro(const QString& name) {
    if (!isValidName(name))
        return false;
    bool ok = true;
    for (const char* ext : {".mac", ".mca"}) {
        const QString path = rt_.root.path(macroFile(name, ext));
        if (QFile::exists(path) && !QFile::remove(path)) {
            rt_.log.admem(QLatin1String("Error deleting batch macro: ") + logText(path));
            ok = false;
        }
    }
    if (macro_ == name) {
        macro_.clear();
        steps_.clear();
    }
    refreshLists();
    emit changed();
    return ok;
}

bool RunEventModel::run() {
    // Run is refused while the lock runs; runEnabled reports the same state to the dialog.
    if (RunTimer.isActive())
        return false;
    pauseAndRun(batch_);
    return true;
}

// Reads the macro without resolving missing codes and sets batch mode directly rather than through
// setBatchMode. The lock is not checked, but pauseAndRun still restarts it.
bool RunEventModel::runMacro(const QString& name) {
    if (!readMacro(name, false))
        return false;
    batch_ = true;
    pauseAndRun(true);
    return true;
}

void RunEventModel::pauseAndRun(bool batch) {
    // The lock starts before anything else, so even a run that writes nothing blocks Run for
    // kRunLockMs. The "emails" directory is created before either path writes into it.
    RunTimer.start();
    // The bus stays quiet a moment; an event sent meanwhile paces the cycle itself.
    port_.time.pace(kPauseMs, BusReason::ExecuteEvent);
    rt_.root.makeDir(kEmails);
    if (batch)
        runBatch();
    else
        runSingle();
    emit changed();
}

void RunEventModel::runSingle() {
    const EventNameEntry* entry = selectedEntry();
    if (!entry || event_ < 0 || event_ >= entry->eventnamelist.size())
        return;
    const QString dev = entry->devname;
    const QString ev = entry->eventnamelist.at(event_);
    QString error;
    // Resolves by registry number device_ + 1, the same mapping selectedEntry uses.
    const auto e = files_.resolveEvent(device_ + 1, ev, dev + QLatin1String("; ") + ev, &error);
    if (!e) {
        rt_.log.admem(QLatin1String("Error in event definition (") + logText(error) +
                      QLatin1String("): ") + logText(dev + QLatin1String("; ") + ev));
        return;
    }
    // The file of a run that is still waiting for its confirmation is left alone, and the
    // event is not sent again: one name, taken or not, never overwritten.
    const QString dir = rt_.root.path(kEmails);
    const QString stem = eventFileStem(dev + QLatin1String(", ") + ev);
    const auto path =
        createUnique(dir, stem, QStringLiteral(".run"), joinLines(directEventLines(*e)), &error, 1);
    if (!path) {
        // A failure because that file already exists is expected and not logged; other failures
        // are logged.
        if (!QFile::exists(dir + QLatin1Char('/') + stem + QLatin1String(".run")))
            rt_.log.admem(QLatin1String("Error writing direct event: ") + logText(error));
        return;
    }
    // Offline without the TCP gateway, or while a controller is being programmed, the file
    // waits for the query cycle.
    if ((rt_.flags.offline && !port_.flags.tcpgatewayenabled) || port_.time.uploading())
        return;
    // The written file is executed at once under a "device - event" title.
    files_.executeFile(*path, *e, dev + QLatin1String(" - ") + ev);
}

void RunEventModel::runBatch() {
    const QString dir = rt_.root.path(kEmails);
    // Each step becomes its own file. A step that fails is logged and the remaining steps are
    // still written.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const MacroStep& s = steps_[i];
        // A step without its code would go to 255,255 as 255 x 7.
        if (s.code.trimmed().isEmpty()) {
            rt_.log.admem(QLatin1String("Error in batch macro: ") + logText(macro_) +
                          QLatin1String(" step ") + QString::number(i + 1));
            continue;
        }
        // n[0] and n[1] become the address, and the five remaining numbers are copied to the start
        // of e.event.
        const auto n = macroCodeNumbers(s.code);
        DirectEvent e;
        e.title = s.line;
        e.adrh = n[0];
        e.adrl = n[1];
        std::copy(n.begin() + 2, n.end(), e.event.begin());
        // Runs of the same millisecond and identical steps each get their own file.
        const QString stem =
            eventFileStem(s.line) + QLatin1Char(' ') + batchRunTime(rt_.clock.now());
        QString error;
        if (!createUnique(dir, stem, QStringLiteral(".run"), joinLines(directEventLines(e, true)),
                          &error))
            rt_.log.admem(QLatin1String("Error writing direct event: ") + logText(error));
    }
}

}  // namespace velmar
