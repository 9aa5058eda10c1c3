/*
 * Generates and reads a device's event lists. recreateevents fills five parallel lists, one line
 * per event in each, and writes them as events\<type>\<adrh>-<adrl> with the five extensions.
 * Along the way it writes one-line request files under AllEvents for outputs, programs, IR macros,
 * external programs and alarm zones. readevents reads four of the lists back for a picker, and
 * convert_eventc turns a picked or typed text into event bytes. clear_events_ram builds the blank
 * event tables of a device.
 */
#include "events/event_definitions.h"

#include <algorithm>
#include <map>

#include "base/names.h"
#include "base/text_file.h"
#include "devices/name_forms.h"
#include "events/direct_events.h"
#include "events/event_list_set.h"

namespace velmar {

namespace {

// writeEventSet pairs these with its lists by index, and eventFilesComplete checks every one of
// them, so this order is the file order.
const char* const kExtensions[] = {".lev", ".cev", ".iev", ".nev", ".sev"};
// A level's index is the state number written for input events, so "Warning" is 1.
const char* const kLevels[] = {"None", "Warning", "Alarm", "Error"};

QString num(int n) {
    return QString::number(n);
}

// Each call adds one line to all five lists, which keeps line i of every list about the same
// event. The argument order here differs from the file order.
void add(EventLines& l, const QString& lev, const QString& iev, const QString& nev,
         const QString& sev, const QString& cev) {
    l.lev << lev;
    l.iev << iev;
    l.nev << nev;
    l.sev << sev;
    l.cev << cev;
}

// "name<TAB>id<TAB>signal<TAB>state word".
QString cevLine(const QString& name, const QString& id, const QString& signal,
                const QString& word) {
    return name + QLatin1Char('\t') + id + QLatin1Char('\t') + signal + QLatin1Char('\t') + word;
}

// A request file "AllEvents\<D>\<D> - <what>.run": the name part made file-safe first, the
// whole path folded to ASCII; a part that still fails the name rule is logged and skipped.
void requestFile(Runtime& rt, const QString& device, const QString& what, const QString& line) {
    // For device "Pump" and what "Program 3", the file is AllEvents\Pump\Pump - Program 3.run,
    // apart from what getfilename and getascival change.
    const QString folder = getascival(device);
    const QString file =
        getascival(getfilename(device + QLatin1String(" - ") + what)) + QLatin1String(".run");
    if (!isValidName(folder) || !isValidName(file)) {
        rt.log.admem(QLatin1String("Event request file refused: AllEvents\\") + folder +
                     QLatin1Char('\\') + file +
                     QLatin1String(" -> the name fails the naming rule"));
        return;
    }
    cevt(rt, QLatin1String("AllEvents\\") + folder + QLatin1Char('\\') + file, line);
}

// A missing list is an empty one; an unreadable one too (logged).
QStringList readList(Runtime& rt, const QString& name) {
    return rt.logFiles.readLines(name, LogFiles::Missing::Silent).value_or(QStringList());
}

// The text C of an IR macro: its first four parts, each cut before "{" (with the blank before
// it) and before "["; the non-empty ones joined, each but the first part's after a ";".
QString macroCaption(const QStringList& parts) {
    QString c;
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        QString p = parts[i];
        const qsizetype brace = p.indexOf(QLatin1Char('{'));
        // The blank before "{" is cut too. A brace at the very start leaves nothing, and that part
        // is skipped. {"Power {x}", "Vol[2]", "", "Mute"} gives "Power;Vol;Mute".
        if (brace >= 0)
            p.truncate(std::max<qsizetype>(brace - 1, 0));
        const qsizetype bracket = p.indexOf(QLatin1Char('['));
        if (bracket >= 0)
            p.truncate(bracket);
        if (p.isEmpty())
            continue;
        if (i > 0)
            c += QLatin1Char(';');
        c += p;
    }
    return c;
}

void irMacros(Runtime& rt, const DeviceEventSource& d, EventLines& out) {
    // The name becomes part of a path, so a name that fails the rule gives no IR events.
    if (!isValidName(d.name))
        return;
    const QString base = QLatin1String("ir\\") + d.name;
    const QStringList codes = readList(rt, base + QLatin1String(".ext"));
    QStringList macros = readList(rt, base + QLatin1String(".mac"));
    if (!rt.root.exists(base + QLatin1String(".mac")))
        macros = codes;  // without a macro file every external code is a macro of its own
    for (int i = 0; i < macros.size(); ++i) {
        const QStringList parts = macros[i].split(QLatin1Char(';'));
        const QString c = macroCaption(parts);
        QString positions;
        // Each of the first four parts becomes its line number in the code list, or -1 when it is
        // empty or not found. With codes {"Power", "Mute"}, the macro "Mute;Power" gives
        // "1;0;-1;-1;".
        for (int s = 0; s < 4; ++s) {
            const QString part = parts.value(s);
            positions +=
                num(part.isEmpty() ? -1 : static_cast<int>(codes.indexOf(part))) + QLatin1Char(';');
        }
        const QString caption = QLatin1String("IR (") + c + QLatin1Char(')');
        add(out, caption, QLatin1String("IR") + num(i), caption,
            QLatin1String("IR (") + positions + QLatin1Char(')'),
            caption + QLatin1Char(' ') + macros[i]);
        requestFile(rt, d.name, QLatin1String("IR (") + getfilename(c) + QLatin1Char(')'),
                    d.name + QLatin1String("; ") + caption);
    }
}

// The device's own events, group by group.
void deviceEvents(Runtime& rt, const DeviceEventSource& d, EventLines& out) {
    // Devices without outrel get 24 outputs with three actions each (sev 0, 1, 2, where the cev
    // word for 2 is "toggle") and three light controllers done the same way. Outrel devices get 24
    // Ext outputs with the four action names of outrelActions, sev 0 to 3.
    if (!d.outrel) {
        // This writes the output request files only; it adds nothing to the lists.
        getoutputsnames(rt, d);
        for (int k = 1; k <= 24; ++k) {
            const QString n = d.outputs.value(k - 1);
            const QString id = QLatin1String("O") + num(k);
            add(out, n + QLatin1String("<-(0)"), id, n, QStringLiteral("0"),
                cevLine(n + QLatin1String("<-(0)"), id, n, QStringLiteral("0")));
            add(out, n + QLatin1String("<-(1)"), id, n, QStringLiteral("1"),
                cevLine(n + QLatin1String("<-(1)"), id, n, QStringLiteral("1")));
            add(out, n + QLatin1String("<-(toggle)"), id, n, QStringLiteral("2"),
                cevLine(n + QLatin1String("<-(toggle)"), id, n, QStringLiteral("toggle")));
        }
        for (int k = 1; k <= 3; ++k) {
            const QString n = d.lightControllers.value(k - 1);
            const QString id = QLatin1String("LightContr") + num(k);
            const struct {
                const char* suffix;
                const char* state;
                const char* word;
            } actions[] = {{"<-(-)", "0", "-"}, {"<-(+)", "1", "+"}, {"<-(toggle)", "2", "toggle"}};
            for (const auto& a : actions) {
                const QString name = n + QLatin1String(a.suffix);
                add(out, name, id, n, QLatin1String(a.state),
                    cevLine(name, id, n, QLatin1String(a.word)));
            }
        }
    } else {
        for (int j = 1; j <= 24; ++j) {
            const QString n = d.outrelOutputs.value(j - 1);
            const QString id = QLatin1String("Ext") + num(j);
            const QStringList& actions = d.outrelActions[static_cast<std::size_t>(j - 1)];
            for (int e = 0; e < 4; ++e) {
                const QString name = n + QLatin1String("<-(") + actions.value(e) + QLatin1Char(')');
                add(out, name, id, n, num(e), cevLine(name, id, n, num(e)));
            }
        }
    }
    for (int n = 1; n <= 24; ++n) {
        // Names are read at index n, 1 to 24, and a missing one becomes "Program <n>".
        const QString p = d.programs.value(n, QLatin1String("Program ") + num(n));
        const QString id = QLatin1String("PGM") + num(n);
        add(out, p, id, p, num(n),
            p + QLatin1Char('\t') + id + QLatin1Char('\t') + id + QLatin1Char('\t') + id);
        requestFile(rt, d.name, p, d.name + QLatin1String("; ") + p);
    }
    const QString minMax = QStringLiteral("(Min;Max)");
    for (int k = 1; k <= 8; ++k) {
        const QString n = d.adcs.value(k - 1);
        const QString name = n + QLatin1String("<-") + minMax;
        const QString id = QLatin1String("ADC") + num(k);
        add(out, name, id, n, minMax, cevLine(name, id, n, minMax));
    }
    // These are ten more ADC sets. The id digits are the channel and then the variant, so channel
    // 3, variant 1 is "ADC31", named "<name> (1)".
    for (int v = 0; v <= 9; ++v) {
        for (int k = 1; k <= 8; ++k) {
            const QString n = d.adcs.value(k - 1) + QLatin1String(" (") + num(v) + QLatin1Char(')');
            const QString name = n + QLatin1String("<-") + minMax;
            const QString id = QLatin1String("ADC") + num(k) + num(v);
            add(out, name, id, n, minMax, cevLine(name, id, n, minMax));
        }
    }
    if (!d.outrel)
        irMacros(rt, d, out);
    // Levels are the outer loop, so the lists hold all eight digital and eight fast inputs at
    // None, then all of them at Warning, and so on, 64 lines in total.
    for (int v = 0; v < 4; ++v) {
        const QString level = QLatin1String(kLevels[v]);
        for (int group = 0; group < 2; ++group) {
            const QStringList& names = group == 0 ? d.digitalInputs : d.fastInputs;
            const QString field =
                group == 0 ? QStringLiteral("DigitalIn") : QStringLiteral("IntInp");
            for (int k = 1; k <= 8; ++k) {
                const QString n = names.value(k - 1);
                const QString name = n + QLatin1String("->(") + level + QLatin1Char(')');
                const QString id = field + num(k);
                add(out, name, id, n, num(v), cevLine(name, id, n, num(v)));
            }
        }
    }
}

}  // namespace

QString eventFilesStem(const QString& type, const QString& adrh, const QString& adrl) {
    // Type "Quartel" with 2 and 1 gives events\Quartel\2-1.
    return QLatin1String("events\\") + type + QLatin1Char('\\') + adrh + QLatin1Char('-') + adrl;
}

bool writeEventSet(Runtime& rt, const QString& stem, const EventLines& lines) {
    const QStringList* files[] = {&lines.lev, &lines.cev, &lines.iev, &lines.nev, &lines.sev};
    for (int i = 0; i < 5; ++i) {
        // The first failing write stops the set, and files written before it stay on disk.
        if (!rt.logFiles.writeLines(stem + QLatin1String(kExtensions[i]), *files[i]))
            return false;
    }
    return true;
}

// A set is complete only when all five files exist, can be read and have the same line count. That
// holds only if every add kept the lists in step.
bool eventFilesComplete(const DataRoot& root, const QString& stem) {
    qsizetype lines = -1;
    for (const char* ext : kExtensions) {
        const QString name = stem + QLatin1String(ext);
        if (!root.exists(name))
            return false;
        const auto read = readLines(root.path(name));
        if (!read || (lines >= 0 && read->size() != lines))
            return false;
        lines = read->size();
    }
    return true;
}

bool cevt(Runtime& rt, const QString& relativePath, const QString& line) {
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('\\'));
    // slash > 0 means there is a folder part, and it is created before the write.
    if (slash > 0)
        rt.root.makeDir(relativePath.left(slash));
    return rt.logFiles.writeLines(relativePath, {line});
}

bool chk_external(const QString& text) {
    // These are the suffixes of ADC and input events, and a text holding one gets no request file.
    for (const char* word : {"(None)", "(Min;Max)", "(Warning)", "(Alarm)", "(Error)"}) {
        if (text.contains(QLatin1String(word)))
            return false;
    }
    return true;
}

void getoutputsnames(Runtime& rt, const DeviceEventSource& d) {
    for (int k = 0; k < 24; ++k) {
        const QString n = d.outputs.value(k);
        // Output "Out1" of device "Pump" gives three request files, for "(1)", "(0)" and
        // "(toggle)". Each holds the line "Pump; Out1<-(state)".
        for (const char* state : {"1", "0", "toggle"}) {
            const QString s = QLatin1String(state);
            requestFile(
                rt, d.name, n + QLatin1String(" (") + s + QLatin1Char(')'),
                d.name + QLatin1String("; ") + n + QLatin1String("<-(") + s + QLatin1Char(')'));
        }
    }
}

EventLines recreateexternprograms(Runtime& rt, const DeviceEventSource& d) {
    EventLines out;
    const QString zones = QStringLiteral("devices aliases\\Sensel zones.ext");
    // The zones file is optional. Each of its first 26 lines at most gets a file "Secu -
    // <zone>.run" holding "Secu; <zone>".
    if (rt.root.exists(zones)) {
        rt.root.makeDir(QStringLiteral("AllEvents\\Secu"));
        const QStringList lines = readList(rt, zones);
        for (int i = 0; i < lines.size() && i < 26; ++i) {
            const QString file = getascival(getfilename(QLatin1String("Secu - ") + lines[i])) +
                                 QLatin1String(".run");
            if (!isValidName(file)) {
                rt.log.admem(QLatin1String("Event request file refused: AllEvents\\Secu\\") + file +
                             QLatin1String(" -> the name fails the naming rule"));
                continue;
            }
            cevt(rt, QLatin1String("AllEvents\\Secu\\") + file, QLatin1String("Secu; ") + lines[i]);
        }
    }
    for (int n = 0; n < d.externalPrograms.size(); ++n) {
        const QString& p = d.externalPrograms[n];
        if (chk_external(p))
            requestFile(rt, d.name, p, d.name + QLatin1String("; ") + p);
        // Every external program is listed, with ids Bat0, Bat1 and so on. chk_external only
        // decides whether it also gets a request file.
        add(out, p, QLatin1String("Bat") + num(n), p, num(n), p);
    }
    return out;
}

bool recreateevents(Runtime& rt, const DeviceEventSource& d, bool force) {
    rt.root.makeDir(QStringLiteral("AllEvents"));
    // Returning false here, and for a complete set without force, means nothing was written, not
    // that something failed.
    if (d.adrh == QLatin1String("1") && d.adrl == QLatin1String("1"))
        return false;  // the heating controller's set is its own
    const QString stem = eventFilesStem(d.type, d.adrh, d.adrl);
    if (!force && eventFilesComplete(rt.root, stem))
        return false;
    rt.root.makeDir(QStringLiteral("events"));
    rt.root.makeDir(QLatin1String("events\\") + d.type);
    std::map<QString, EventLines> sets;
    // An outrel device also rewrites the Quartel 2-1 set from its external programs. If the
    // device's own stem is that one, its events follow those programs in the same lists.
    if (d.outrel)
        sets[eventFilesStem(QStringLiteral("Quartel"), QStringLiteral("2"), QStringLiteral("1"))] =
            recreateexternprograms(rt, d);
    deviceEvents(rt, d, sets[stem]);
    rt.root.makeDir(QStringLiteral("all events"));
    bool ok = true;
    for (const auto& [setStem, lines] : sets)
        ok = writeEventSet(rt, setStem, lines) && ok;
    return ok;
}

PickerEvents readevents(Runtime& rt, const QString& type, const QString& adrh,
                        const QString& adrl) {
    const QString stem = eventFilesStem(type, adrh, adrl);
    // Every file that cannot be read is logged, not only the first; a set cut short is no set,
    // and no line says so.
    const EventListRead read =
        readEventListSet(rt.root, rt.logFiles,
                         {{{stem + QLatin1String(".iev"), &EventListSet::iev},
                           {stem + QLatin1String(".nev"), &EventListSet::nev},
                           {stem + QLatin1String(".sev"), &EventListSet::sev},
                           {stem + QLatin1String(".lev"), &EventListSet::lev}}},
                         AfterUnreadable::ReadOn);
    // The .cev list is not read, and a partial read gives an empty picker.
    if (read.result != EventListRead::Result::Read)
        return {};
    PickerEvents e;
    e.EvntID = read.lists.iev;
    e.evntname = read.lists.lev;
    e.SignalName = read.lists.nev;
    e.EvntState = read.lists.sev;
    return e;
}

Compiled<EventArray> convert_eventc(Runtime& rt, const PickerEvents& events, const QString& text,
                                    const QString& picker) {
    EventArray out{};
    // An empty text is not looked up, so it cannot match an empty list line. Otherwise the match
    // is on the whole name.
    const qsizetype b = text.isEmpty() ? -1 : events.evntname.indexOf(text);
    if (b >= 0) {
        const int at = static_cast<int>(b);
        const auto code = compileEventCode({events.EvntID.value(at), events.EvntState.value(at),
                                            events.evntname.value(at), EventSource::Picker, at});
        if (!code.ok())
            return Compiled<EventArray>::failure(code.error);
        std::copy(code.value->begin(), code.value->end(), out.begin());
        return {out, {}};
    }
    if (text.startsWith(QLatin1String("lDirEvt-")))
        return {DecodeDirect(text), {}};
    if (text.startsWith(QLatin1String("lExtDev-"))) {
        const EventBytes e = DecodeExt(text);
        std::copy(e.begin(), e.end(), out.begin());
        return {out, {}};
    }
    // Anything else becomes kUnknownEvent and still counts as success. Only a non-empty text is
    // logged.
    std::copy(kUnknownEvent.begin(), kUnknownEvent.end(), out.begin());
    if (!text.isEmpty())
        rt.log.admem(QLatin1String("Event not in the device's list: ") + picker +
                     QLatin1String(" -> ") + text);
    return {out, {}};
}

std::array<QByteArray, 22> clear_events_ram(int adrh, int adrl, bool alarmEv) {
    std::array<QByteArray, 22> tables;
    for (int t = 0; t < 22; ++t) {
        QByteArray b(260, '\0');
        b[0] = static_cast<char>(alarmEv ? 39 : 254);
        b[1] = static_cast<char>(adrh);
        b[2] = static_cast<char>(adrl);
        // Table ids run '0' to '9', then '0' + 10, which is ':', then 'A' to 'K' for t from 11 to
        // 21.
        b[3] = static_cast<char>(t < 11 ? '0' + t : 'A' + (t - 11));
        // Bytes 4 to 257 are set to 0xFF, while bytes 258 and 259 stay zero.
        for (int i = 4; i <= 257; ++i)
            b[i] = '\xFF';
        tables[static_cast<std::size_t>(t)] = b;
    }
    return tables;
}

}  // namespace velmar
