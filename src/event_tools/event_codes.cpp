/*
 * Turns an event record's signal identifier, state and limits into an event code with four
 * arguments, and provides small text tools for the "(Min;Max)" limit placeholder. eventCodeFor
 * chooses a row by the identifier's prefix and builds the arguments from the state, the limit
 * indexes or the temperature texts, using the helpers defined above it. If a row needs the state
 * as an integer and it does not parse, the whole result becomes BadState.
 */
#include "event_tools/event_codes.h"

#include <QLocale>

#include "base/chkint.h"
#include "base/cp1250.h"
#include "devices/conversions.h"

namespace velmar {

namespace {

// n of an identifier: the text from the 1-based character `from` on, checked against 1..max.
int numberFrom(const QString& id, int from, int max) {
    // Example: numberFrom("Ext12", 4, 24) checks "12" against 1..24, with 1 passed as chkint's
    // fallback.
    return chkint(id.mid(from - 1), 1, max, 1);
}

RecordCode code(int id, int a1, int a2, int a3, int a4) {
    return RecordCode{id, {a1, a2, a3, a4}};
}

}  // namespace

bool isNumberIn(const QString& text, double low, double high) {
    bool ok = false;
    // The C locale makes "." the decimal separator whatever the system locale is. Surrounding
    // blanks are ignored, and both bounds are inclusive.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && v >= low && v <= high;
}

std::uint16_t eventTempValue(const QString& text) {
    return temp_value(text, 0, 127, -50);
}

std::array<int, 4> irArguments(const QString& state) {
    // With no "(", indexOf returns -1 and mid(0) takes the whole state. Example: "IR(1;2;3)"
    // splits into "1", "2", "3)", giving 1, 2, 255, 255. "IR(1;2;3;4;" gives all four.
    const qsizetype open = state.indexOf(QLatin1Char('('));
    const QStringList fields = state.mid(open + 1).split(QLatin1Char(';'));
    std::array<int, 4> args{255, 255, 255, 255};
    // The last piece of the split has no ";" after it.
    for (qsizetype k = 0; k < 4 && k + 1 < fields.size(); ++k)
        args[static_cast<std::size_t>(k)] = chkint(fields[k], 0, 255, 255);
    return args;
}

std::optional<std::pair<QString, QString>> limitsOfState(const QString& state) {
    const qsizetype semi = state.indexOf(QLatin1Char(';'));
    if (semi < 0)
        return std::nullopt;
    // Drops the first and last characters around the ";". Example: "(10;20)" has semi at 3, so a =
    // mid(1, 2) = "10" and b = mid(4, 7 - 3 - 2) = "20".
    const QString a = state.mid(1, std::max<qsizetype>(semi - 1, 0));
    const QString b = state.mid(semi + 1, std::max<qsizetype>(state.size() - semi - 2, 0));
    return std::make_pair(a, b);
}

int adcInputOf(const QString& signalId) {
    // Takes the fourth character, e.g. "ADC5" gives 5, checked against 1..8 with 3 as chkint's
    // fallback.
    return chkint(signalId.mid(3, 1), 1, 8, 3);
}

QString percentLabel(int index, int count) {
    // count < 2 would divide by zero, so it returns empty, as does an index out of range. Example:
    // index 1 of 3 gives 1 * 10000 / 2 = 5000, then 50.00, then "(50.00%)".
    if (index < 0 || count < 2 || index >= count)
        return {};
    return QLatin1Char('(') +
           QString::asprintf("%.2f", std::nearbyint(index * 10000.0 / (count - 1)) / 100) +
           QLatin1String("%)");
}

QString fillLimits(const QString& text, const QString& minimum, const QString& maximum) {
    QString s = text;
    // The search starts at "<-(" when present, otherwise at 0. Only the first "Min" and the first
    // "Max" after that point are replaced.
    const qsizetype from = std::max<qsizetype>(s.indexOf(QLatin1String("<-(")), 0);
    const qsizetype min = s.indexOf(QLatin1String("Min"), from);
    if (min >= 0)
        s.replace(min, 3, minimum);
    const qsizetype max = s.indexOf(QLatin1String("Max"), from);
    if (max >= 0)
        s.replace(max, 3, maximum);
    return s;
}

QString placeholderName(const QString& name) {
    const qsizetype at = name.indexOf(QLatin1String("<-("));
    if (at < 0)
        return name;
    // Example: "Temp<-(5;9)" has "<-(" at 4, so left(6) = "Temp<-" and the result is
    // "Temp<-(Min;Max)".
    return name.left(at + 2) + QLatin1String("(Min;Max)");
}

RecordCodeResult eventCodeFor(const RecordCodeInput& in) {
    const QString& id = in.signalId;
    const auto starts = [&id](const char* prefix) { return id.startsWith(QLatin1String(prefix)); };
    RecordCodeResult r;
    bool badState = false;
    // A parse failure is only noted in badState and 0 is used meanwhile; the result is discarded
    // at the end.
    const auto stateInt = [&]() {
        const auto v = parseInt32(in.state);
        if (!v)
            badState = true;
        return v.value_or(0);
    };
    const auto set = [&r](RecordCode c) {
        r.status = RecordCodeResult::Status::Set;
        r.code = c;
    };

    // Rows tested each on its own.
    if (starts("PGM"))
        set(code(2, stateInt(), 0, 0, 0));
    if (starts("PGR"))
        set(code(170, stateInt(), 0, 0, 0));
    if (starts("heart")) {
        // The state is taken as Windows-1250 bytes, and its first four bytes become the arguments;
        // bytes past the end count as 0.
        const QByteArray b = toCp1250(in.state);
        const auto at = [&b](int k) { return k < b.size() ? static_cast<std::uint8_t>(b[k]) : 0; };
        set(code(104, at(0), at(1), at(2), at(3)));
    }
    // Rows tested one after another.
    if (starts("ADC")) {
        const int n = chkint(id.mid(3, 1), 1, 8, 1);
        // Example: min 20, max 35 gives the arguments 1, 2, 3 * 16 + 4 = 52 and 3; the low nibbles
        // of both limits share one byte.
        const int min = in.minIndex, max = in.maxIndex;
        set(code(11 + n, min / 16, max / 16, (max % 16) * 16 + min % 16, 3));
    } else if (starts("Bat")) {
        set(code(38, stateInt(), 255, 255, 255));
    } else if (starts("IR")) {
        const auto a = irArguments(in.state);
        set(code(39, a[0], a[1], a[2], a[3]));
    } else if (starts("TempContr1") || starts("TempContr2") || starts("TempContr3") ||
               starts("TempContr4")) {
        // The code is 7 plus the digit at position 9, e.g. "TempContr3" gives 10. Each converted
        // limit is split into two nibble arguments.
        const std::uint16_t lo = eventTempValue(in.minText);
        const std::uint16_t hi = eventTempValue(in.maxText);
        set(code(7 + id.at(9).digitValue(), temp_high_nibble(lo), temp_low_nibble(lo),
                 temp_high_nibble(hi), temp_low_nibble(hi)));
    } else if (starts("LightContr")) {
        set(code(4, numberFrom(id, 11, 8), in.minIndex, in.maxIndex, 4));
    } else if (starts("Ext")) {
        const int n = numberFrom(id, 4, 24);
        set(code(21, n, stateInt(), 0, 0));
    } else if (starts("O")) {
        // Tested after the longer prefixes above it, since any identifier still unmatched that
        // begins with "O" lands here.
        const int n = numberFrom(id, 2, 24);
        set(code(1, n, stateInt(), 0, 0));
    } else if (starts("DigitalIn")) {
        const int n = numberFrom(id, 10, 10);
        set(code(5, n, stateInt(), 1, 1));
    } else if (starts("IntInp")) {
        // Internal inputs follow the digital ones under the same code 5, e.g. "IntInp2" gives
        // input argument 12.
        const int n = numberFrom(id, 7, 8);
        set(code(5, 10 + n, stateInt(), 1, 1));
    } else if (starts("AL")) {
        set(code(in.position + 1, 255, 255, 255, 255));
    }
    // A failed parse in any matched row discards the code set by every row, leaving the code
    // zeroed with BadState.
    if (badState) {
        r.status = RecordCodeResult::Status::BadState;
        r.code = {};
    }
    return r;
}

}  // namespace velmar
