#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "sim/bus_frames.h"

namespace velmar::sim {

// A controller's EEPROM: 1500 bytes, 255 when new, read and written in five banks of 248 bytes.
inline constexpr int kEepromSize = 1500;
inline constexpr int kEepromBanks = 5;
inline constexpr int kEepromBankStride = 248;
// Bytes of a bank message after the sender address and the type byte.
inline constexpr int kBankMessageData = 253;
// Bytes a write block carries from its frame byte 5 on (frame bytes 5..254).
inline constexpr int kEepromWriteData = 250;
// The command byte of an EEPROM write block: [254][h][l][7][bank] data.
inline constexpr char kEepromWriteCommand = 7;

// The bank a read request names: a payload of exactly 05 0A 0F n with n = 1..5.
std::optional<int> bankReadRequest(const QByteArray& payload);
// The bank of an EEPROM write block (payload [7][bank] data); nullopt when the payload is not
// one or names no bank 1..5.
std::optional<int> eepromWriteBank(const QByteArray& payload);
// Whether the payload is an EEPROM write block, whatever bank it names.
bool isEepromWrite(const QByteArray& payload);

// The EEPROM and how the controller answers bank read requests.
class Eeprom {
  public:
    Eeprom();

    const QByteArray& bytes() const { return bytes_; }

    // Writes bytes at offset; fails, changing nothing, unless all of them fit.
    bool write(int offset, const QByteArray& bytes, QString* error = nullptr);
    // An acknowledged write block of bank 1..5: its data bytes (payload from byte 2 on, at most
    // kEepromWriteData) go to (bank - 1) x 248, whatever lies past the EEPROM's end is dropped.
    void storeBank(int bank, const QByteArray& payload);

    // The next `copies` answers for bank 1..5 each carry one corrupted data byte; no two of
    // them agree with each other or with the EEPROM. 0 cancels those still pending.
    bool corrupt(int bank, int copies, QString* error = nullptr);
    // Answers to the next `requests` bank requests, then none; nullopt: every request.
    void setAnswers(std::optional<int> requests) { answersLeft_ = requests; }

    // The answer to a confirmed read request of bank 1..5, or nullopt when the controller
    // answers no more requests. Direct addressing: [h][l][7 + bank] and 253 bytes from
    // (bank - 1) x 248 (255 past the end), 256 bytes. Linkel addressing: the same after
    // [L][254][254], L being 255 (the 256 bytes after the destination do not fit in the
    // length byte; the PC skips the prefix without reading it).
    std::optional<QByteArray> answer(Address sender, int bank, bool linkelAddressing);

  private:
    QByteArray bytes_;
    std::array<int, kEepromBanks> corruptCopies_{};
    std::uint32_t corruptionsMade_ = 0;
    std::optional<int> answersLeft_;
};

}  // namespace velmar::sim
