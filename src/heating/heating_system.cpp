/*
 * Implements the HeatingSystem model apart from its programs. This covers the entries and entry
 * counts of each list field, and the state create builds from heater.evs, heater.evt and
 * heater.dev. It also covers packing Level, T_RECU, S_W, A_M and the check boxes into went_mode
 * and recu_mode and unpacking them again. Finally it holds the ThermelSource side, which writes
 * heater.dev and turns that file into the Thermel's configuration bytes. Each list field holds an
 * entry index, or -1 for none, and entryCount limits which index a file may select. Changes that
 * the window must show end with the changed signal.
 */
#include "heating/heating_system.h"

#include "base/chkint.h"
#include "base/text_file.h"
#include "devices/conversions.h"

namespace velmar {

namespace {

// The event names shown in ComboBox24, one per line. Entry j is sent as eventCode(j).
const QString kEventList = QStringLiteral("heater.evt");
// The saved fields, one line per Field in enum order.
const QString kSettings = QStringLiteral("heater.dev");

// Written for a field without selection: beyond every field's entries, so it reads back as none.
constexpr int kNoSelectionLine = 260;

// Decimal labels 0, step, 2*step and so on: numbers(4, 1) gives 0 to 3, and numbers(256, 10) gives
// 0 to 2550.
QStringList numbers(int count, int step) {
    QStringList l;
    for (int i = 0; i < count; ++i)
        l << QString::number(i * step);
    return l;
}

}  // namespace

// Indexed by Field, so the order must follow the enum.
const std::array<const char*, HeatingSystem::kFieldCount> HeatingSystem::kFieldNames{
    "ComboBox1",  "ComboBox2",  "ComboBox3",  "ComboBox4",  "ComboBox13", "ComboBox5",
    "ComboBox6",  "ComboBox9",  "ComboBox12", "ComboBox17", "ComboBox22", "ComboBox7",
    "ComboBox8",  "ComboBox10", "ComboBox18", "ComboBox14", "ComboBox11", "ComboBox15",
    "ComboBox16", "ComboBox19", "ComboBox20", "ComboBox21", "Level",      "A_M",
    "S_W",        "T_RECU",     "ComboBox23", "ComboBox24"};

HeatingSystem::HeatingSystem(Runtime& rt, BusPort& port, Commands& commands, EventsModule& events,
                             Configuration& config)
    : rt_(rt), port_(port), commands_(commands), events_(events), config_(config) {
    // Every field is without selection until create runs.
    selection.fill(-1);
}

// Entries below F take one byte from heart_ev. Later entries take heart_ev[F] followed by a second
// byte: j = 31 gives 97 + 1 = 98, and the last code, j = 188, gives 255. Out-of-range j gives an
// empty code.
QByteArray HeatingSystem::eventCode(int j) {
    if (j < 0 || j >= kMaxEvents)
        return {};
    if (j < F)
        return QByteArray(1, heart_ev[j]);
    return QByteArray(1, heart_ev[F]) + QByteArray(1, static_cast<char>(97 + j - F));
}

// Thirty names in code order, so entry j matches eventCode(j) for j below F.
QStringList HeatingSystem::defaultEvents() {
    return {QStringLiteral("Włącz Kocioł"),
            QStringLiteral("Wyłącz Kocioł"),
            QStringLiteral("Blokowanie Podajnika"),
            QStringLiteral("Odblokowanie Podajnika"),
            QStringLiteral("Włączenie Podajnika"),
            QStringLiteral("Wyłączenie Podajnika"),
            QStringLiteral("Włączenie Wentylacji"),
            QStringLiteral("Wyłączenie Wentylacji"),
            QStringLiteral("Ogrzewanie Max"),
            QStringLiteral("Ogrzewanie Min"),
            QStringLiteral("Ogrzewanie +"),
            QStringLiteral("Ogrzewanie -"),
            QStringLiteral("Włączenie Pompy Kotła"),
            QStringLiteral("Wyłączenie Pompy Kotła"),
            QStringLiteral("Włączenie Pompy Kominka"),
            QStringLiteral("Wyłączenie Pompy Kominka"),
            QStringLiteral("Włączenie Nagrzewnicy"),
            QStringLiteral("Wyłączenie Nagrzewnicy"),
            QStringLiteral("Reset Alarmu Czyszczenia"),
            QStringLiteral("Reset Alarmu Ładowania"),
            QStringLiteral("Włącz Zasilanie Kotła"),
            QStringLiteral("Wyłącz Zasilanie Kotła"),
            QStringLiteral("Włączenie Pompy Solara"),
            QStringLiteral("Wyłączenie Pompy Solara"),
            QStringLiteral("PWM1+"),
            QStringLiteral("PWM1-"),
            QStringLiteral("PWM2+"),
            QStringLiteral("PWM2-"),
            QStringLiteral("PWM3+"),
            QStringLiteral("PWM3-")};
}

QString HeatingSystem::programFile(const QString& name) {
    // The separator is a backslash, and the name is used unchanged, which is why programs must
    // pass the naming rule.
    return QLatin1String("heater events\\") + name + QLatin1String(".evt");
}

const QStringList& HeatingSystem::temperatureList() {
    // Built once on first use. Entry i converts the two bytes of 512 + i: entry 0 uses high byte 2
    // and low byte 0, and entry 258 uses 3 and 2.
    static const QStringList list = [] {
        QStringList l;
        for (int i = 0; i < 259; ++i) {
            const int v = 512 + i;
            l << numberText(gettemplm(static_cast<std::uint8_t>(v / 256),
                                      static_cast<std::uint8_t>(v % 256), -27315, 5000, 10));
        }
        return l;
    }();
    return list;
}

// Must agree with entryCount, which gives the same sizes without building the lists.
QStringList HeatingSystem::entries(Field f) const {
    switch (f) {
        case Level:
            return numbers(4, 1);
        case T_RECU:
            return numbers(31, 1);
        case S_W:
            return numbers(2, 1);
        case A_M:
            return {QStringLiteral("Auto"), QStringLiteral("Manual")};
        case ComboBox22:
        case ComboBox23:
            return numbers(256, 10);
        case ComboBox24:
            return events;
        default:
            return temperatureList();
    }
}

int HeatingSystem::entryCount(Field f) const {
    switch (f) {
        case Level:
            return 4;
        case T_RECU:
            return 31;
        case S_W:
        case A_M:
            return 2;
        case ComboBox22:
        case ComboBox23:
            return 256;
        case ComboBox24:
            return static_cast<int>(events.size());
        default:
            return static_cast<int>(temperatureList().size());
    }
}

// Each line is bounded to 0..260 with 48 as chkint's fallback. The value 260, written by
// saveHeating for none, exceeds the 259 temperature entries and the 256 of ComboBox22 and
// ComboBox23, so it reads back as -1.
std::array<int, HeatingSystem::kFieldCount> HeatingSystem::readDevLines(
    const QStringList& lines) const {
    std::array<int, kFieldCount> s{};
    for (int f = 0; f < kFieldCount; ++f) {
        const int index = chkint(lines.value(f), 0, 260, 48);
        s[static_cast<std::size_t>(f)] = index < entryCount(static_cast<Field>(f)) ? index : -1;
    }
    return s;
}

// The event list must be read before heater.dev, because the bound for ComboBox24 is the number of
// events.
void HeatingSystem::create() {
    // The program list.
    programIndex = -1;
    programs = rt_.logFiles.readLines(QStringLiteral("heater.evs"), LogFiles::Missing::Silent)
                   .value_or(QStringList());
    // The lists and their initial selections.
    selection.fill(kInitialTemperature);
    for (Field f : {Level, T_RECU, S_W, A_M, ComboBox22, ComboBox23})
        selection[f] = -1;
    // The event list: the file's, or the defaults written as the file.
    if (rt_.root.exists(kEventList)) {
        events = rt_.logFiles.readLines(kEventList).value_or(QStringList());
    } else {
        events = defaultEvents();
        // The defaults are written as the file; a failed write is not checked here.
        rt_.logFiles.writeLines(kEventList, events);
    }
    selection[ComboBox24] = events.isEmpty() ? -1 : 0;
    // The fields as the last configuration save left them.
    if (const auto lines = rt_.logFiles.readLines(kSettings, LogFiles::Missing::Silent))
        selection = readDevLines(*lines);
    emit changed();
}

std::pair<int, int> HeatingSystem::get_recu_mode() {
    // Level (0 to 3) fills bits 0 and 1, and each check box adds its own bit. Level 2 with
    // CoolingC and gwcon gives 2 + 4 + 64 = 70.
    went_mode = std::max(selection[Level], 0);
    if (CoolingC)
        went_mode += 4;
    if (Uncondition)
        went_mode += 8;
    if (Rgwc)
        went_mode += 128;
    if (gwcon)
        went_mode += 64;
    if (Wgwc)
        went_mode += 32;
    if (DGP)
        went_mode += 16;
    // Without a supply temperature the mode starts from 0, never from the previous value.
    recu_mode = std::max(selection[T_RECU], 0);
    if (selection[S_W] == 1)
        recu_mode += 128;
    if (selection[A_M] == 1)
        recu_mode += 64;
    if (FullAuto)
        recu_mode += 32;
    return {recu_mode, went_mode};
}

// The inverse of get_recu_mode. went_mode 70 gives Level 2 with CoolingC and gwcon set. A T_RECU
// value of 31 is past its 31 entries and becomes none.
void HeatingSystem::set_recu_mode() {
    const auto entry = [this](Field f, int index) {
        selection[f] = index < entryCount(f) ? index : -1;
    };
    entry(Level, went_mode & 3);
    entry(T_RECU, recu_mode & 31);
    Rgwc = (went_mode & 128) != 0;
    gwcon = (went_mode & 64) != 0;
    Wgwc = (went_mode & 32) != 0;
    DGP = (went_mode & 16) != 0;
    CoolingC = (went_mode & 4) != 0;
    Uncondition = (went_mode & 8) != 0;
    entry(S_W, (recu_mode >> 7) & 1);
    entry(A_M, (recu_mode >> 6) & 1);
    FullAuto = (recu_mode & 32) != 0;
    emit changed();
}

// Writes the in-memory selections in Field order. None is written as kNoSelectionLine.
bool HeatingSystem::saveHeating() {
    QStringList lines;
    for (int s : selection)
        lines << QString::number(s < 0 ? kNoSelectionLine : s);
    return rt_.logFiles.writeLines(kSettings, lines);
}

// Built from heater.dev on disk, not from the in-memory fields, so only what saveHeating last
// wrote is sent. On a read failure the reason goes to error, when it is given, and nullopt is
// returned.
std::optional<QByteArray> HeatingSystem::configurationBytes(QString* error) {
    QString why;
    const auto bytes = readFile(rt_.root.path(kSettings), &why);
    if (!bytes) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    const auto s = readDevLines(splitLines(*bytes));
    // A field without selection is sent as entry 0.
    const auto index = [&s](Field f) { return std::max(s[f], 0); };
    QByteArray out;
    const auto value = [&out](int v) {
        std::uint8_t high = 0;
        std::uint8_t low = 0;
        // Each value becomes a high byte and then a low byte. The 21 values give 42 bytes, and the
        // four bytes after them make 46 in all.
        get_temp_value_for_heart(v, high, low);
        out.append(static_cast<char>(high));
        out.append(static_cast<char>(low));
    };
    for (Field f : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox14, ComboBox11, ComboBox15,
                    ComboBox5, ComboBox9, ComboBox12, ComboBox7, ComboBox10, ComboBox19})
        value(index(f) + 512);
    for (Field f :
         {ComboBox13, ComboBox16, ComboBox6, ComboBox17, ComboBox8, ComboBox18, ComboBox20})
        value(index(f) - kHysteresisOffset);
    value(index(ComboBox21) + 512);
    // ComboBox22 and ComboBox23 have 256 entries, so each index fits in one byte. Each is followed
    // by a zero byte.
    out.append(static_cast<char>(index(ComboBox22)));
    out.append('\0');
    out.append(static_cast<char>(index(ComboBox23)));
    out.append('\0');
    return out;
}

}  // namespace velmar
