/*
 * Backs the "Set Execution Date" record editor. One State s_ holds the record being edited, the
 * selected device, its event lists and thresholds, the two limit fields and the schedule. edit()
 * loads a record, and selectDevice, selectEvent and the limit setters change it. update() stores
 * the schedule, runs complete() for the checks, the event code and the limit texts, and hands the
 * result to the commit callback. expandMacroLine runs the same selection and completion on a fresh
 * State and then restores the caller's, so a macro line leaves an open edit as it was.
 */
#include "event_tools/event_record_editor.h"

#include <QLocale>

#include "config/device_settings.h"
#include "config/threshold_lists.h"
#include "devices/conversions.h"
#include "devices/registry.h"
#include "event_tools/event_codes.h"
#include "lang/locale_number.h"

namespace velmar {

namespace {

const QString kLocalPc = QStringLiteral("LocalPC");
const QString kPlaceholder = QStringLiteral("(Min;Max)");

enum class LimitKind { None, Light, Temperature, Voltage };

LimitKind limitKindOf(const QString& signalId) {
    if (signalId.contains(QLatin1String("LightContr")))
        return LimitKind::Light;
    if (signalId.contains(QLatin1String("TempContr")))
        return LimitKind::Temperature;
    if (signalId.contains(QLatin1String("ADC")))
        return LimitKind::Voltage;
    return LimitKind::None;
}

// Unlike limitKindOf this needs the prefix, so an identifier with ADC inside it but not at its
// start gets limit fields yet keeps its name and state unfilled.
bool hasLimitsInName(const QString& signalId) {
    return signalId.startsWith(QLatin1String("ADC")) ||
           signalId.startsWith(QLatin1String("LightContr")) ||
           signalId.startsWith(QLatin1String("TempContr"));
}

// An index out of range clears only the selection and keeps the old text; for example, index 100
// in a list of 50 gives index -1.
void selectIndex(LimitField& f, int index) {
    if (index >= 0 && index < f.items.size()) {
        f.index = index;
        f.text = f.items[index];
    } else {
        f.index = -1;
    }
}

// Selects the entry with that text, when the list has one.
void selectFound(LimitField& f, const QString& text) {
    const auto at = f.items.indexOf(text);
    if (at >= 0)
        selectIndex(f, static_cast<int>(at));
}

// Parsed in the C locale after trimming, so "12.5" gives 12.5 while "12,5" gives the fallback.
double numberOf(const QString& text, double fallback) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? v : fallback;
}

}  // namespace

EventRecordEditor::EventRecordEditor(Runtime& rt, const DeviceRegistry& registry)
    : rt_(rt), registry_(registry), locale_(localeNumber()) {
    reloadDevices();
    // The once-schedule starts at the current date, passed through clampToCalendar, with the
    // current time cut to whole minutes.
    s_.onceDate = clampToCalendar(rt_.clock.now().date());
    s_.onceTime = QTime(rt_.clock.now().time().hour(), rt_.clock.now().time().minute());
}

void EventRecordEditor::reloadDevices() {
    devices_ = readEditorDevices(rt_);
    useDevice(-1);
}

// Names are compared exactly and the first match wins, so of two devices sharing a name only the
// first can be chosen.
int EventRecordEditor::deviceNamed(const QString& name) const {
    if (name.isEmpty())
        return -1;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

QString EventRecordEditor::addressLabel() const {
    if (!s_.addressShown || s_.device < 0)
        return {};
    const EditorDevice& d = devices_[static_cast<std::size_t>(s_.device)];
    return QLatin1String("Adr=(") + d.adrh + QLatin1Char(',') + d.adrl + QLatin1Char(')');
}

void EventRecordEditor::clearLists() {
    s_.lists = {};
    s_.position = -1;
    s_.limitsShown = false;
    s_.percentShown = false;
    s_.min = {};
    s_.max = {};
}

// The selected device's lists: its events and, for a bus device, its thresholds.
void EventRecordEditor::useDevice(int device) {
    clearLists();
    s_.device = device;
    s_.thresholds = {};
    // -1 is the no-device state: nothing is loaded, and both the address and file browsing are
    // hidden.
    if (device < 0) {
        s_.addressShown = false;
        s_.browse = false;
        return;
    }
    const EditorDevice& d = devices_[static_cast<std::size_t>(device)];
    s_.addressShown = !d.pc;
    // Only the PC can run a file by browsing (see browseFile), and only bus devices show an
    // address.
    s_.browse = d.pc;
    s_.lists = readDeviceEventLists(rt_, d, locale_);
    // Thresholds come from the registry's state at the device's address and from whether input 3
    // measures temperature; the PC keeps none.
    if (!d.pc)
        s_.thresholds = thresholdListsFor(registry_.stateOf(d.adrh.toInt(), d.adrl.toInt()),
                                          input3MeasuresTemperature(rt_, d));
}

// The limit fields for an event's identifier: its list in both fields, nothing selected.
void EventRecordEditor::showLimits(const QString& signalId) {
    s_.min = {};
    s_.max = {};
    s_.percentShown = false;
    const ValueLists& v = valueLists();
    switch (limitKindOf(signalId)) {
        case LimitKind::None:
            s_.limitsShown = false;
            return;
        case LimitKind::Light:
            s_.min.items = v.light;
            break;
        case LimitKind::Temperature:
            s_.min.items = v.temperature;
            break;
        case LimitKind::Voltage:
            // adcInputOf gives 1..8, so the list index is 0..7; for example, "ADC5..." takes
            // thresholds[4].
            s_.min.items = s_.thresholds[static_cast<std::size_t>(adcInputOf(signalId) - 1)];
            s_.percentShown = true;
            break;
    }
    s_.max.items = s_.min.items;
    s_.limitsShown = true;
}

void EventRecordEditor::edit(const EventRecord& record) {
    const QDateTime now = rt_.clock.now();
    s_ = State{};
    s_.rec = record;
    const ShownSchedule shown = parseSchedule(record.Dat, record.Tim, now);
    s_.mode = shown.mode;
    s_.onceDate = shown.date;
    s_.onceTime = shown.time;
    s_.multi = shown.multi;
    // The record's own device, whatever its type; an unknown one leaves every list empty.
    useDevice(deviceNamed(record.Device_Name));
    // The event is found by name. When the list has none, no limit fields are shown and the record
    // keeps its own signal.
    s_.position = static_cast<int>(s_.lists.names.indexOf(record.Event_Name));
    if (s_.position < 0)
        return;
    showLimits(s_.lists.ids[s_.position]);
    // The stored limits are turned into numberText texts and matched against the list entries; a
    // value with no matching entry leaves that field unselected.
    selectFound(s_.min, numberText(record.Under));
    selectFound(s_.max, numberText(record.Over));
}

bool EventRecordEditor::selectDevice(const QString& name) {
    const int d = deviceNamed(name);
    // An unknown name drops the selection but leaves the record as it was.
    if (d < 0) {
        useDevice(-1);
        return false;
    }
    EventRecord& r = s_.rec;
    if (r.Device_Name != name) {
        // The event and its signal belonged to the device before.
        r.Event_Name.clear();
        r.Signal_ID.clear();
        r.Signal_Name.clear();
        r.Signal_State.clear();
    }
    useDevice(d);
    const EditorDevice& dev = devices_[static_cast<std::size_t>(d)];
    r.Device_Name = dev.name;
    // For the PC only the type changes; AdrH and AdrL keep whatever the record held.
    if (dev.pc) {
        r.Device_Type = kLocalPc;
    } else {
        r.Device_Type = dev.type;
        r.AdrH = dev.adrh.toInt();
        r.AdrL = dev.adrl.toInt();
    }
    return true;
}

void EventRecordEditor::chooseEvent(int position) {
    s_.position = position;
    EventRecord& r = s_.rec;
    r.Event_Name = s_.lists.names[position];
    r.Signal_ID = s_.lists.ids[position];
    r.Signal_State = s_.lists.states[position];
    r.Signal_Name = s_.lists.signalNames[position];
    showLimits(r.Signal_ID);
    switch (limitKindOf(r.Signal_ID)) {
        case LimitKind::None:
            return;
        case LimitKind::Light:
            // Presets: light by index 0 and 100, temperature by the texts 0 and 100, voltage by
            // index 0 and 255. An index past a short list leaves that field unselected.
            selectIndex(s_.min, 0);
            selectIndex(s_.max, 100);
            break;
        case LimitKind::Temperature:
            selectFound(s_.min, QStringLiteral("0"));
            selectFound(s_.max, QStringLiteral("100"));
            break;
        case LimitKind::Voltage:
            selectIndex(s_.min, 0);
            selectIndex(s_.max, 255);
            break;
    }
    // A state that carries limits selects them; the placeholder keeps the presets.
    if (const auto limits = limitsOfState(r.Signal_State)) {
        // For example, state "(20;80)" looks up 20 and 80, while the placeholder's "Min" and "Max"
        // match no entry and keep the presets.
        selectFound(s_.min, limits->first);
        selectFound(s_.max, limits->second);
    }
}

bool EventRecordEditor::selectEvent(int position) {
    if (position < 0 || position >= s_.lists.size())
        return false;
    // The schedule being edited is written into the record before the event changes.
    storeSchedule();
    chooseEvent(position);
    return true;
}

bool EventRecordEditor::selectEvent(const QString& name) {
    return selectEvent(static_cast<int>(s_.lists.names.indexOf(name)));
}

void EventRecordEditor::limitChanged(LimitField& f) {
    s_.percentShown = false;
    EventRecord& r = s_.rec;
    const QString& state = r.Signal_State;
    // One-character states, states in the "Min,Max" form and IR states are left as they are, and
    // so is the field.
    if (state.size() <= 1 || state.contains(QLatin1String("Min,Max")) ||
        state.contains(QLatin1String("IR")))
        return;
    // Otherwise the state and event name go back to the placeholder in the record and in the
    // loaded lists, so complete() fills the new limits into a clean name.
    r.Signal_State = kPlaceholder;
    r.Event_Name = placeholderName(r.Event_Name);
    if (s_.position >= 0) {
        s_.lists.states[s_.position] = kPlaceholder;
        s_.lists.names[s_.position] = placeholderName(s_.lists.names[s_.position]);
    }
    // The field is kept when its text is a number 0..150, or one in -40..150 while selected()
    // holds. Any other text falls to the first entry from index 1 that lies in 0..150; for
    // example, "200" is always replaced.
    if ((!isNumberIn(f.text, -40, 150) || !f.selected()) && !isNumberIn(f.text, 0, 150)) {
        // The first entry from the second on that is a number 0..150; a list without one
        // keeps the field as it is.
        for (int i = 1; i < f.items.size(); ++i) {
            if (isNumberIn(f.items[i], 0, 150)) {
                selectIndex(f, i);
                break;
            }
        }
    }
}

void EventRecordEditor::setMinimum(int index) {
    selectIndex(s_.min, index);
    limitChanged(s_.min);
}

void EventRecordEditor::setMaximum(int index) {
    selectIndex(s_.max, index);
    limitChanged(s_.max);
}

void EventRecordEditor::setMinimumText(const QString& text) {
    s_.min.text = text;
    // A text that is not in the list gets index -1 but is kept.
    s_.min.index = static_cast<int>(s_.min.items.indexOf(text));
    limitChanged(s_.min);
}

void EventRecordEditor::setMaximumText(const QString& text) {
    s_.max.text = text;
    s_.max.index = static_cast<int>(s_.max.items.indexOf(text));
    limitChanged(s_.max);
}

QString EventRecordEditor::minimumPercent() const {
    // percentLabel gives an empty text for index -1; entry 0 of 256 gives "(0.00%)".
    return s_.percentShown ? percentLabel(s_.min.index, static_cast<int>(s_.min.items.size()))
                           : QString();
}

QString EventRecordEditor::maximumPercent() const {
    return s_.percentShown ? percentLabel(s_.max.index, static_cast<int>(s_.max.items.size()))
                           : QString();
}

void EventRecordEditor::setOnce(const QDate& date, const QTime& time) {
    s_.onceDate = clampToCalendar(date);
    s_.onceTime = time.isValid() ? QTime(time.hour(), time.minute()) : QTime(0, 0);
}

void EventRecordEditor::storeSchedule() {
    switch (s_.mode) {
        case ScheduleMode::Once:
            storeOnce(s_.rec, s_.onceDate, s_.onceTime);
            break;
        case ScheduleMode::Multiple:
            storeMultiple(s_.rec, s_.multi);
            break;
        case ScheduleMode::NotScheduled:
            storeNotScheduled(s_.rec);
            break;
    }
}

bool EventRecordEditor::obligatoryFieldsSet() const {
    const EventRecord& r = s_.rec;
    if (s_.device < 0 || r.Device_Type.isEmpty())
        return false;
    // Only the PC and RemoteController types may go without a chosen event.
    if (r.Device_Type != kLocalPc && r.Device_Type != QLatin1String("RemoteController") &&
        s_.position < 0)
        return false;
    if (s_.limitsShown && (!s_.min.selected() || s_.min.text.isEmpty() || !s_.max.selected() ||
                           s_.max.text.isEmpty()))
        return false;
    return true;
}

// The record as "Update" finishes it, or nothing (with the message) when a check fails.
std::optional<EventRecord> EventRecordEditor::complete(bool withLists) {
    s_.message.clear();
    if (!obligatoryFieldsSet()) {
        s_.message = QLatin1String(kNotAllFieldsSet);
        return std::nullopt;
    }
    // Works on a copy; s_.rec changes only when update() stores the result.
    EventRecord r = s_.rec;
    if (s_.position >= 0) {
        // The signal of the selected event, whatever the record held before.
        r.Signal_ID = s_.lists.ids[s_.position];
        r.Signal_Name = s_.lists.signalNames[s_.position];
        r.Signal_State = s_.lists.states[s_.position];
    }
    const RecordCodeResult code =
        eventCodeFor({r.Signal_ID, r.Signal_State, s_.position, s_.min.index, s_.max.index,
                      s_.min.text, s_.max.text});
    // BadState stops here with the state in the message. NoMatch goes on and leaves Event_ID and
    // Arg1..Arg4 as the record had them.
    if (code.status == RecordCodeResult::Status::BadState) {
        s_.message =
            QLatin1Char('\'') + r.Signal_State + QLatin1String("' is not a valid integer value");
        return std::nullopt;
    }
    if (hasLimitsInName(r.Signal_ID)) {
        r.Event_Name = fillLimits(r.Event_Name, s_.min.text, s_.max.text);
        r.Signal_State = fillLimits(r.Signal_State, s_.min.text, s_.max.text);
        // Only update() passes withLists, which puts the filled name and state into the loaded
        // lists and the device's .lev and .sev. writeEventLimits' result does not stop the update.
        if (withLists && s_.position >= 0) {
            s_.lists.names[s_.position] = r.Event_Name;
            s_.lists.states[s_.position] = r.Signal_State;
            writeEventLimits(rt_, devices_[static_cast<std::size_t>(s_.device)], s_.position,
                             r.Signal_ID, r.Event_Name, r.Signal_State);
        }
    }
    // Without limit fields, Under and Over are 0 and 100; with them, a text that is no number
    // falls back to those same values.
    r.Under = s_.limitsShown ? numberOf(s_.min.text, 0) : 0;
    r.Over = s_.limitsShown ? numberOf(s_.max.text, 100) : 100;
    if (code.status == RecordCodeResult::Status::Set) {
        r.Event_ID = code.code.id;
        r.Arg1 = code.code.args[0];
        r.Arg2 = code.code.args[1];
        r.Arg3 = code.code.args[2];
        r.Arg4 = code.code.args[3];
    }
    // Clearing Options drops the temporary bit; expandMacroLine sets it again on its own result.
    r.Options = 0;
    return r;
}

bool EventRecordEditor::update() {
    // The schedule is stored first so that complete() sees the current date and time.
    storeSchedule();
    const auto finished = complete(true);
    if (!finished) {
        rt_.log.admem(QLatin1String("Event record not updated: ") + s_.rec.Device_Name +
                      QLatin1String("; ") + s_.rec.Event_Name + QLatin1String(" -> ") + s_.message);
        return false;
    }
    s_.rec = *finished;
    return commit ? commit(s_.rec) : true;
}

bool EventRecordEditor::browseFile(const QString& path) {
    // Works only while the PC is selected. The record is committed as an EXEC event directly,
    // without complete()'s checks, code lookup or Options reset.
    if (!s_.browse || path.isEmpty())
        return false;
    EventRecord& r = s_.rec;
    r.Device_Type = kLocalPc;
    r.Event_Name = path;
    r.Signal_ID = QStringLiteral("EXEC");
    r.Signal_Name = QStringLiteral("EXECUTEF");
    r.Signal_State = QStringLiteral("5");
    return commit ? commit(r) : true;
}

std::optional<EventRecord> EventRecordEditor::expandMacroLine(const EventRecord& macro,
                                                              const QString& device,
                                                              const QString& event) {
    // The open edit is saved whole and restored at the end, whatever the outcome.
    const State saved = s_;
    s_ = State{};
    EventRecord& r = s_.rec;
    // Only the schedule fields come from the macro record; device, event and code are derived
    // afresh.
    r.Tim = macro.Tim;
    r.Dat = macro.Dat;
    r.Mi = macro.Mi;
    r.Ho = macro.Ho;
    r.DOM = macro.DOM;
    r.DOW = macro.DOW;
    r.Mo = macro.Mo;
    r.Ye = macro.Ye;
    std::optional<EventRecord> out;
    if (selectDevice(device)) {
        const auto at = s_.lists.names.indexOf(event);
        if (at >= 0) {
            chooseEvent(static_cast<int>(at));
            // With withLists false, the lists and files stay untouched. An unknown device or event
            // returns nothing, with no log entry.
            out = complete(false);
            if (!out)
                rt_.log.admem(QLatin1String("Macro line not expanded: ") + device +
                              QLatin1String("; ") + event + QLatin1String(" -> ") + s_.message);
        }
    }
    s_ = saved;
    if (out)
        out->Options = 1;
    return out;
}

}  // namespace velmar
