#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace velmar {

// What "Update" turns an event of a device into: the event code and its four arguments, the
// values the Events Manager uploads into the controller's scheduler memory.
struct RecordCode {
    int id = 0;
    std::array<int, 4> args{};
    bool operator==(const RecordCode&) const = default;
};

// The selected event as the code table reads it.
struct RecordCodeInput {
    QString signalId;
    QString state;
    int position = -1;  // the event's position in the device's event list
    int minIndex = -1;  // the limit fields' list indexes
    int maxIndex = -1;
    QString minText;  // and their texts
    QString maxText;
};

struct RecordCodeResult {
    enum class Status {
        Set,       // `code` holds the event code
        NoMatch,   // no row matches: the record keeps its code
        BadState,  // the row wants the state as an integer and it is none
    };
    Status status = Status::NoMatch;
    RecordCode code;
};

// The event code table: "PGM", "PGR", "heart" and "ADC" (or else "Bat") are tested each on its
// own; "IR", "TempContr1".."TempContr4", "LightContr", "Ext", "O", "DigitalIn", "IntInp", "AL"
// one after another, the first match winning.
RecordCodeResult eventCodeFor(const RecordCodeInput& in);

// The arguments of an IR macro state: the text after its first "(", fields separated by ";";
// a field counts only when a ";" follows it, and anything but an integer 0..255 gives 255.
std::array<int, 4> irArguments(const QString& state);

// A temperature limit as the controllers take it: a count of 1/16 degree (0 when the text is no
// number in -50..127), 16-bit two's complement.
std::uint16_t eventTempValue(const QString& text);

// The limits a state "(" a ";" b ")" carries: a is the text between the first character and the
// first ";", b the text after it without its last character. Nothing without a ";".
std::optional<std::pair<QString, QString>> limitsOfState(const QString& state);

// The number n of an identifier's limit list for "ADC" events: its fourth character, 1..8,
// else 3.
int adcInputOf(const QString& signalId);

// The percentage label of a voltage threshold: "(" + index / (count - 1) * 100 with two
// decimals + "%)"; "(24.93%)" for entry 255 of 1024. Empty without an entry.
QString percentLabel(int index, int count);

// The name and state of an analogue event with its limits filled in: the first "Min" and then
// the first "Max" replaced by the texts. In a name only its "<-(" part is searched (a device or
// input name containing "Min" stays as it is).
QString fillLimits(const QString& text, const QString& minimum, const QString& maximum);

// The name of an analogue event back to its placeholder: cut after "<-" and "(Min;Max)"
// appended; a name without "<-(" stays.
QString placeholderName(const QString& name);

// True when the text is a decimal number (with ".") within [low, high].
bool isNumberIn(const QString& text, double low, double high);

}  // namespace velmar
