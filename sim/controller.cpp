/*
 * Keeps a controller's status in a 72-byte image whose first three bytes hold the address and 's'.
 * Setters write named offsets of that image after checking the type and the range, and the reply
 * to a query is framed from it. Each setter checks before it writes, so a failed call changes
 * nothing, and it reports the reason through an optional error string. statusMessage takes the
 * first 52 or 72 bytes according to the type, and statusBlock frames that message, so a value that
 * was set appears in the next reply. Free functions map type names both ways and turn physical
 * readings into raw 10-bit values.
 */
#include "sim/controller.h"

#include <algorithm>
#include <cmath>

namespace velmar::sim {

namespace {

// Room and heating messages use 52 bytes; only the Outrel uses all 72 bytes of the image.
constexpr int kRoomMessageLength = 52;
constexpr int kExternalMessageLength = 72;

// Offsets in the room and external controllers' status messages.
constexpr int kAnalogOffset = 3;
constexpr int kOutputs1to8 = 19;
constexpr int kOutputs9to16 = 20;
constexpr int kOutputs17to24 = 21;
constexpr int kDigitalInputs = 22;
constexpr int kFastInputs = 23;
constexpr int kOutputs25to32 = 24;
constexpr int kZone = 28;
constexpr int kProgram = 29;
constexpr int kSenselGroupB = 30;
// Group A of module m starts at 42 + 10(m-1), group B at 30 + 4(m-1), so three modules fill
// offsets 30..71 up to the end of the 72-byte image.
constexpr int kSenselGroupA = 42;

// Offsets in the heating controller's status message.
constexpr int kHeatingChannels = 16;
// The heating controller's 16 channels take offsets 3..34, so its outputs begin right after them
// at 35.
constexpr int kHeatingOutputs = 35;
constexpr int kHeatingProgram = 38;

constexpr int kSenselModulesInFrame = 3;
constexpr int kSenselGroupALength = 10;
constexpr int kSenselGroupBLength = 4;

// An alarm device's event table on the wire: the letter and 36 data bytes (count byte 39 in the
// PC's image).
constexpr int kAlarmTablePayload = 37;

}  // namespace

// The names must match exactly, in lower case; any other name gives nullopt.
std::optional<ControllerType> parseControllerType(QByteArrayView name) {
    if (name == "quartel") {
        return ControllerType::Quartel;
    }
    if (name == "outrel") {
        return ControllerType::Outrel;
    }
    if (name == "thermel") {
        return ControllerType::Thermel;
    }
    if (name == "sensel") {
        return ControllerType::Sensel;
    }
    if (name == "linkel") {
        return ControllerType::Linkel;
    }
    if (name == "alarm") {
        return ControllerType::Alarm;
    }
    return std::nullopt;
}

QString controllerTypeName(ControllerType type) {
    switch (type) {
        case ControllerType::Quartel:
            return QStringLiteral("quartel");
        case ControllerType::Outrel:
            return QStringLiteral("outrel");
        case ControllerType::Thermel:
            return QStringLiteral("thermel");
        case ControllerType::Sensel:
            return QStringLiteral("sensel");
        case ControllerType::Linkel:
            return QStringLiteral("linkel");
        case ControllerType::Alarm:
            return QStringLiteral("alarm");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// The address bytes of the image are rewritten too, so the next status message carries the new
// sender address.
void Controller::moveTo(Address address) {
    address_ = address;
    data_[0] = address.high;
    data_[1] = address.low;
}

// data_ starts zeroed, so every byte that is not named stays 0 until a setter writes it.
Controller::Controller(Address address, ControllerType type) : address_(address), type_(type) {
    data_[0] = address.high;
    data_[1] = address.low;
    data_[2] = 's';
}

// Sensel and Alarm return 0, which makes their status message empty. Outrel returns 72, and every
// other type returns 52.
int Controller::messageLength() const {
    switch (type_) {
        case ControllerType::Sensel:
        case ControllerType::Alarm:
            return 0;
        case ControllerType::Outrel:
            return kExternalMessageLength;
        default:
            return kRoomMessageLength;
    }
}

QByteArray Controller::statusMessage() const {
    return QByteArray(reinterpret_cast<const char*>(data_.data()), messageLength());
}

// Example frame sizes: direct addressing gives 104 or 144 bytes. Linkel addressing gives 2 × 55 =
// 110 bytes for a 52-byte message and 3 + 144 = 147 bytes for the Outrel's message.
QByteArray Controller::statusBlock(bool linkelAddressing) const {
    const QByteArray message = statusMessage();
    if (message.isEmpty()) {
        return {};
    }
    if (!linkelAddressing) {
        return message + message;
    }
    // The length byte, then the PC's address as the destination.
    auto prefix = [](int length) {
        QByteArray p;
        p.append(static_cast<char>(length));
        p.append(static_cast<char>(kPcAddress.high));
        p.append(static_cast<char>(kPcAddress.low));
        return p;
    };
    if (message.size() == kExternalMessageLength) {
        return prefix(2 * kExternalMessageLength) + message + message;
    }
    const QByteArray one = prefix(static_cast<int>(message.size())) + message;
    return one + one;
}

// The reason is stored only when error is not null, so callers may pass nullptr. It always returns
// false, so a setter can return it directly.
bool Controller::fail(QString* error, const QString& why) const {
    if (error) {
        *error = why;
    }
    return false;
}

bool Controller::failNoStatus(QString* error) const {
    return fail(error, QStringLiteral("%1 has no status frame").arg(controllerTypeName(type_)));
}

// Non-alarm types take every block except an EEPROM write whose bank eepromWriteBank cannot give.
// The alarm takes only a 'w' block of any length, or a block '0'..'6' of exactly 37 bytes.
bool Controller::takesBlock(const QByteArray& payload) const {
    if (type_ != ControllerType::Alarm) {
        return !isEepromWrite(payload) || eepromWriteBank(payload).has_value();
    }
    if (payload.isEmpty()) {
        return false;
    }
    const char letter = payload[0];
    return letter == 'w' ||
           (letter >= '0' && letter <= '6' && payload.size() == kAlarmTablePayload);
}

// Bit 0 is the lowest. It always returns true, so a caller that has already checked its range can
// return the result directly.
bool Controller::setBit(int offset, int bit, bool on) {
    if (on) {
        data_[offset] = static_cast<std::uint8_t>(data_[offset] | (1u << bit));
    } else {
        data_[offset] = static_cast<std::uint8_t>(data_[offset] & ~(1u << bit));
    }
    return true;
}

bool Controller::setAnalog(int channel, int raw, QString* error) {
    if (!hasStatus()) {
        return failNoStatus(error);
    }
    // A heating controller has 16 channels, every other type with status has 8. Channel 3 sits at
    // offset 3 + 2 × 2 = 7 (high byte) and 8 (low byte); raw 512 writes 0x02 and then 0x00.
    const int channels = type_ == ControllerType::Thermel ? kHeatingChannels : 8;
    if (channel < 1 || channel > channels) {
        return fail(error, QStringLiteral("channel must be 1..%1").arg(channels));
    }
    if (raw < 0 || raw > 0xFFFF) {
        return fail(error, QStringLiteral("raw value must be 0..65535"));
    }
    const int offset = kAnalogOffset + 2 * (channel - 1);
    data_[offset] = static_cast<std::uint8_t>(raw >> 8);
    data_[offset + 1] = static_cast<std::uint8_t>(raw & 0xFF);
    return true;
}

bool Controller::setOutput(int output, bool on, QString* error) {
    if (!hasStatus()) {
        return failNoStatus(error);
    }
    if (type_ == ControllerType::Thermel) {
        if (output < 1 || output > 24) {
            return fail(error, QStringLiteral("output must be 1..24"));
        }
        // Output 10 gives byte 35 + 9 / 8 = 36 and bit 9 % 8 = 1.
        return setBit(kHeatingOutputs + (output - 1) / 8, (output - 1) % 8, on);
    }
    if (output < 1 || output > 32) {
        return fail(error, QStringLiteral("output must be 1..32"));
    }
    // Outputs 25..32 sit at offset 24, after the input bytes, so a table maps each group of eight
    // to its byte: output 27 gives index 3, byte 24, bit 2.
    static constexpr int kOutputBytes[] = {kOutputs1to8, kOutputs9to16, kOutputs17to24,
                                           kOutputs25to32};
    return setBit(kOutputBytes[(output - 1) / 8], (output - 1) % 8, on);
}

bool Controller::setInput(int input, bool on, QString* error) {
    // A heating controller and the types without status share one error, which names the type.
    if (!hasStatus() || type_ == ControllerType::Thermel) {
        return fail(error,
                    QStringLiteral("%1 has no digital inputs").arg(controllerTypeName(type_)));
    }
    if (input < 1 || input > 8) {
        return fail(error, QStringLiteral("input must be 1..8"));
    }
    return setBit(kDigitalInputs, input - 1, on);
}

bool Controller::setFastInput(int input, bool on, QString* error) {
    if (!hasStatus() || type_ == ControllerType::Thermel) {
        return fail(error, QStringLiteral("%1 has no fast inputs").arg(controllerTypeName(type_)));
    }
    if (input < 1 || input > 8) {
        return fail(error, QStringLiteral("input must be 1..8"));
    }
    return setBit(kFastInputs, input - 1, on);
}

bool Controller::setProgram(int program, QString* error) {
    if (!hasStatus()) {
        return failNoStatus(error);
    }
    if (program < 0 || program > 255) {
        return fail(error, QStringLiteral("program must be 0..255"));
    }
    // The program byte is at 38 for the heating controller and at 29 for the others.
    data_[type_ == ControllerType::Thermel ? kHeatingProgram : kProgram] =
        static_cast<std::uint8_t>(program);
    return true;
}

bool Controller::setZone(int zone, QString* error) {
    // The type is the only check; the zone byte exists only in the 72-byte image.
    if (type_ != ControllerType::Outrel) {
        return fail(error, QStringLiteral("only the Outrel reports a zone"));
    }
    if (zone < 0 || zone > 255) {
        return fail(error, QStringLiteral("zone must be 0..255"));
    }
    data_[kZone] = static_cast<std::uint8_t>(zone);
    return true;
}

bool Controller::setSensel(int module, const QByteArray& bytes, QString* error) {
    if (type_ != ControllerType::Outrel) {
        return fail(error, QStringLiteral("Sensel bits are part of the Outrel's frame"));
    }
    if (module < 1 || module > kSenselModulesInFrame) {
        return fail(error, QStringLiteral("module must be 1..%1").arg(kSenselModulesInFrame));
    }
    if (bytes.isEmpty() || bytes.size() > kSenselGroupALength + kSenselGroupBLength) {
        return fail(error, QStringLiteral("give 1..14 bytes (group A, then group B)"));
    }
    // Bytes 0..9 go to group A and bytes 10..13 to group B. For module 2 with 12 bytes, they go to
    // offsets 52..61, then 34 and 35.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int offset =
            i < kSenselGroupALength
                ? kSenselGroupA + (module - 1) * kSenselGroupALength + static_cast<int>(i)
                : kSenselGroupB + (module - 1) * kSenselGroupBLength +
                      static_cast<int>(i - kSenselGroupALength);
        data_[offset] = static_cast<std::uint8_t>(bytes[i]);
    }
    return true;
}

bool Controller::setByte(int offset, int value, QString* error) {
    if (!hasStatus()) {
        return failNoStatus(error);
    }
    // Offsets 0..2 (address and 's') are protected. The upper bound is 51 for a 52-byte message
    // and 71 for the Outrel.
    if (offset < 3 || offset >= messageLength()) {
        return fail(error, QStringLiteral("offset must be 3..%1").arg(messageLength() - 1));
    }
    if (value < 0 || value > 255) {
        return fail(error, QStringLiteral("value must be 0..255"));
    }
    data_[offset] = static_cast<std::uint8_t>(value);
    return true;
}

int rawForTemperature(double celsius) {
    // Kelvin times 10 mV, taken as a fraction of 5000 mV and scaled to 1023. 21.5 °C gives 294.65
    // × 2.046 ≈ 602.9, which rounds to 603; readings above 500 K clamp to 1023.
    const double raw = std::nearbyint((celsius + 273.15) * 10.0 * 1023.0 / 5000.0);
    return static_cast<int>(std::clamp(raw, 0.0, 1023.0));
}

int rawForLight(double percent) {
    // 0 percent gives 1023 and 100 percent gives 0. Values outside 0..100 clamp to the ends.
    const double raw = std::nearbyint(1023.0 * (1.0 - percent / 100.0));
    return static_cast<int>(std::clamp(raw, 0.0, 1023.0));
}

}  // namespace velmar::sim
