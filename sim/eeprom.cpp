/*
 * Holds a controller's EEPROM as one byte array of kEepromSize bytes, all 0xFF at first, and reads
 * or writes it by bank. The free functions turn bus payloads into a bank 1..5. storeBank copies a
 * write block's data into the array. answer builds the reply to a read request from three pieces
 * of state: the per-bank count of corrupted answers still owed, the running corruption counter,
 * and an optional budget of answers left.
 */
#include "sim/eeprom.h"

#include <algorithm>

namespace velmar::sim {

namespace {

// The data bytes of a bank message the PC takes (message bytes 3..251): corruptions go there.
constexpr int kCheckedData = 249;
// Bank n answers with type byte kFirstBankType + n - 1.
constexpr std::uint8_t kFirstBankType = 8;
// The Linkel length byte of a bank message: its 256 bytes do not fit, the most a byte holds.
constexpr int kLinkelBankLength = 255;

}  // namespace

std::optional<int> bankReadRequest(const QByteArray& payload) {
    if (payload.size() != 4 || payload[0] != 0x05 || payload[1] != 0x0A || payload[2] != 0x0F) {
        return std::nullopt;
    }
    // The cast through uint8_t makes a byte of 0x80 or more give 128..255 rather than a negative
    // int.
    const int bank = static_cast<std::uint8_t>(payload[3]);
    if (bank < 1 || bank > kEepromBanks) {
        return std::nullopt;
    }
    return bank;
}

bool isEepromWrite(const QByteArray& payload) {
    return payload.size() >= 2 && payload[0] == kEepromWriteCommand;
}

std::optional<int> eepromWriteBank(const QByteArray& payload) {
    if (!isEepromWrite(payload)) {
        return std::nullopt;
    }
    const int bank = static_cast<std::uint8_t>(payload[1]);
    if (bank < 1 || bank > kEepromBanks) {
        return std::nullopt;
    }
    return bank;
}

Eeprom::Eeprom() : bytes_(kEepromSize, static_cast<char>(0xFF)) {}

bool Eeprom::write(int offset, const QByteArray& bytes, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (offset < 0 || offset >= kEepromSize) {
        return fail(QStringLiteral("offset must be 0..%1").arg(kEepromSize - 1));
    }
    if (bytes.isEmpty()) {
        return fail(QStringLiteral("no bytes to write"));
    }
    // For example, offset 1400 allows at most 100 bytes.
    if (bytes.size() > kEepromSize - offset) {
        return fail(QStringLiteral("%1 bytes at %2 end past the EEPROM's %3 bytes")
                        .arg(bytes.size())
                        .arg(offset)
                        .arg(kEepromSize));
    }
    // Replacing with an equal length keeps bytes_ at exactly kEepromSize.
    bytes_.replace(offset, bytes.size(), bytes);
    return true;
}

void Eeprom::storeBank(int bank, const QByteArray& payload) {
    if (bank < 1 || bank > kEepromBanks) {
        return;
    }
    // Bank 3 starts at 2 x 248 = 496, so its block of up to 250 data bytes spans 496..745.
    const int at = (bank - 1) * kEepromBankStride;
    // mid() returns fewer bytes when the payload is short, so only what the payload holds is
    // stored.
    const QByteArray data = payload.mid(2, std::min(kEepromWriteData, kEepromSize - at));
    bytes_.replace(at, data.size(), data);
}

bool Eeprom::corrupt(int bank, int copies, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (bank < 1 || bank > kEepromBanks) {
        return fail(QStringLiteral("bank must be 1..%1").arg(kEepromBanks));
    }
    if (copies < 0) {
        return fail(QStringLiteral("copies must be 0 or more"));
    }
    // This replaces, not adds to, any count still pending for that bank.
    corruptCopies_[static_cast<std::size_t>(bank - 1)] = copies;
    return true;
}

std::optional<QByteArray> Eeprom::answer(Address sender, int bank, bool linkelAddressing) {
    if (bank < 1 || bank > kEepromBanks) {
        return std::nullopt;
    }
    // Without a budget every request is answered. With one, each answered request spends one, and
    // an empty budget silences the controller. The bank is checked first, so an invalid bank
    // spends nothing.
    if (answersLeft_) {
        if (*answersLeft_ <= 0) {
            return std::nullopt;
        }
        --*answersLeft_;
    }
    // Bank 5 reads bytes 992..1244. The append fills the slice up to exactly kBankMessageData
    // bytes whenever it comes up short.
    const int at = (bank - 1) * kEepromBankStride;
    QByteArray data = bytes_.mid(at, kBankMessageData);
    data.append(QByteArray(kBankMessageData - data.size(), static_cast<char>(0xFF)));
    int& corrupted = corruptCopies_[static_cast<std::size_t>(bank - 1)];
    if (corrupted > 0) {
        --corrupted;
        // Every corruption flips a different (position, mask) pair, so no two corrupted copies
        // agree (for the first 249 x 255 of them).
        const std::uint32_t n = corruptionsMade_++;
        // n = 0 flips byte 0 with 0xFF, and n = 249 wraps to byte 0 again with 0xFE. The mask runs
        // from 0xFF down to 0x01 and is never 0, so a corrupted copy always differs from the
        // stored bytes.
        const int position = static_cast<int>(n % kCheckedData);
        const auto mask = static_cast<std::uint8_t>(0xFF - (n / kCheckedData) % 255);
        data[position] = static_cast<char>(static_cast<std::uint8_t>(data[position]) ^ mask);
    }
    QByteArray message;
    // The Linkel prefix is the length byte, then kPcAddress. A direct answer is 2 + 1 + 253 = 256
    // bytes, and a Linkel one is 259.
    if (linkelAddressing) {
        message.append(static_cast<char>(kLinkelBankLength));
        message.append(static_cast<char>(kPcAddress.high));
        message.append(static_cast<char>(kPcAddress.low));
    }
    message.append(static_cast<char>(sender.high));
    message.append(static_cast<char>(sender.low));
    message.append(static_cast<char>(kFirstBankType + bank - 1));
    return message + data;
}

}  // namespace velmar::sim
