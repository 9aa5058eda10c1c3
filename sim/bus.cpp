/*
 * Simulates the controllers on the bus answering the PC's frames. onFrame resolves a frame to a
 * non-silent controller, answers a status query at once, and otherwise echoes the frame and holds
 * its payload. A following "OK" hands that payload to onConfirmation, which applies it (event,
 * program erase, address change, IR or radio reply, zone, bank read) or passes it to
 * onProgrammingBlock. That step stores the block, mirrors it into the controller's zone images,
 * program image, EEPROM banks or Sensel masks, and picks the text reply. Every reply is a
 * Transmission pairing a delay in milliseconds with the bytes to send.
 */
#include "sim/bus.h"

#include <array>
#include <optional>

#include "src/config/firmware_scramble.h"

namespace velmar::sim {

namespace {

// A payload this long counts as a programming block whatever its first byte.
constexpr int kMinimumMemoryBlockPayload = 37;
// Frames shorter than this are never echoed, so they never wait for confirmation.
constexpr qsizetype kShortestEchoedFrame = 6;
constexpr std::uint8_t kSenselMasksCommand = 251;
constexpr std::uint8_t kZoneCommand = 252;
constexpr int kFirstZoneLetter = 97;

// A Sensel masks block: [251][module letter "a".."e"], then the masks.
bool isSenselMasksBlock(const QByteArray& payload) {
    return payload.size() > 2 && static_cast<std::uint8_t>(payload[0]) == kSenselMasksCommand &&
           payload[1] >= 'a' && payload[1] <= 'e';
}

// The zone a zone command (252, 97 + z, 255, 255, 255) selects.
std::optional<int> zoneCommand(const QByteArray& payload) {
    // Only the first two bytes are checked; the zone is the second byte less 97, so 'c' (99)
    // selects zone 2.
    if (payload.size() != 5 || static_cast<std::uint8_t>(payload[0]) != kZoneCommand ||
        static_cast<std::uint8_t>(payload[1]) < kFirstZoneLetter) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(payload[1]) - kFirstZoneLetter;
}

}  // namespace

bool isProgrammingBlock(const QByteArray& payload) {
    if (payload.isEmpty()) {
        return false;
    }
    if (payload.size() >= kMinimumMemoryBlockPayload) {
        return true;
    }
    const char letter = payload[0];
    return letter == 'w' || letter == 'W' || letter == 'u' || letter == 'U' ||
           (letter >= '0' && letter <= ':') || (letter >= 'A' && letter <= 'K');
}

bool isZoneFrame(const QByteArray& payload, bool linkelAddressing) {
    // A direct zone frame is two leading bytes, one block of data and three trailing bytes; under
    // Linkel addressing it arrives cut to 249 bytes.
    constexpr qsizetype kDirect = 2 + kZoneBlockData + 3;
    constexpr qsizetype kCutByLinkel = 254 - 5;
    if (payload.isEmpty() || (payload[0] != 't' && payload[0] != 'a')) {
        return false;
    }
    return payload.size() == (linkelAddressing ? kCutByLinkel : kDirect);
}

bool isFirmwareBlock(const QByteArray& payload, bool linkelAddressing) {
    // Firmware blocks exist only without Linkel addressing: three header bytes, 255 then at least
    // 253 in front, then one block of data.
    constexpr qsizetype kPayload = 3 + kZoneBlockData;
    return !linkelAddressing && payload.size() == kPayload &&
           static_cast<std::uint8_t>(payload[0]) == 255 &&
           static_cast<std::uint8_t>(payload[1]) >= 253;
}

std::pair<int, QByteArray> firmwareBlockData(const QByteArray& payload, Address destination) {
    // The frame image as the PC scrambled it: its count byte (the wire length + 2), the
    // address, then the payload; bytes 254.. were never sent and are not needed.
    std::array<std::uint8_t, firmware::kFrameImage> m{};
    // Rebuilds the frame image so load_decrypt sees each byte in the position it had when
    // scrambled.
    m[0] = static_cast<std::uint8_t>(payload.size() + 2);
    m[1] = destination.high;
    m[2] = destination.low;
    for (qsizetype i = 0; i < payload.size(); ++i) {
        m[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(payload[i]);
    }
    firmware::load_decrypt(m.data(), 3 + static_cast<std::size_t>(payload.size()));
    // The block index comes from unscrambled bytes 4 and 5: 254 and 3 give (254 - 253) * 256 + 3 =
    // 259, so the data lands 259 blocks into the program image.
    const int index = (m[4] - 253) * 256 + m[5];
    return {index, QByteArray(reinterpret_cast<const char*>(m.data()) + 6, kZoneBlockData)};
}

namespace {

void writeProgram(Controller& c, int index, const QByteArray& data) {
    const qsizetype at = qsizetype{index} * kZoneBlockData;
    // Growing fills any gap with 255 bytes, so blocks not yet written read as 255; replace then
    // overwrites the block's own range.
    if (c.program.size() < at + data.size()) {
        c.program.append(QByteArray(at + data.size() - c.program.size(), static_cast<char>(255)));
    }
    c.program.replace(at, data.size(), data);
}

void writeZone(Controller& c, const QByteArray& payload) {
    // Zone images are keyed by the frame's letter ('t' or 'a') and offset by the block number in
    // the second byte; mid takes at most one block, fewer when the frame is shorter.
    QByteArray& image = c.zones[payload[0]];
    const qsizetype at = static_cast<std::uint8_t>(payload[1]) * qsizetype{kZoneBlockData};
    const QByteArray data = payload.mid(2, kZoneBlockData);
    if (image.size() < at + data.size()) {
        image.append(QByteArray(at + data.size() - image.size(), static_cast<char>(255)));
    }
    image.replace(at, data.size(), data);
}

}  // namespace

// Refuses the broadcast and PC addresses and any address already taken; the reason is written only
// when error is non-null.
bool Bus::add(Address address, ControllerType type, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (address == kBroadcast) {
        return fail(QStringLiteral("0-0 is the broadcast address"));
    }
    if (address == kPcAddress) {
        return fail(QStringLiteral("254-254 is the PC's address"));
    }
    if (find(address)) {
        return fail(QStringLiteral("%1 is already on the bus").arg(address.toString()));
    }
    controllers_.emplace_back(address, type);
    return true;
}

Controller* Bus::find(Address address) {
    for (Controller& c : controllers_) {
        if (c.address() == address) {
            return &c;
        }
    }
    return nullptr;
}

const Controller* Bus::find(Address address) const {
    for (const Controller& c : controllers_) {
        if (c.address() == address) {
            return &c;
        }
    }
    return nullptr;
}

// A broadcast reaches the first controller that is not silent; an addressed frame reaches its
// controller only if it is not silent, so silent controllers never answer.
Controller* Bus::target(Address destination) {
    if (destination == kBroadcast) {
        for (Controller& c : controllers_) {
            if (!c.silent) {
                return &c;
            }
        }
        return nullptr;
    }
    Controller* c = find(destination);
    return c && !c->silent ? c : nullptr;
}

std::vector<Transmission> Bus::onFrame(const QByteArray& frame, bool complete) {
    const bool linkel = settings.linkelAddressing;
    // An incomplete frame is still taken under Linkel addressing when its size is its first byte
    // plus one.
    if (!complete) {
        const bool insertedForm =
            linkel && !frame.isEmpty() && frame.size() == static_cast<std::uint8_t>(frame[0]) + 1;
        if (!insertedForm) {
            return {};
        }
    }
    const auto parsed = parsePcFrame(frame, linkel);
    if (!parsed || parsed->payload.isEmpty()) {
        return {};
    }
    Controller* c = target(parsed->destination);
    if (!c) {
        return {};
    }
    const QByteArray& payload = parsed->payload;
    std::vector<Transmission> out;
    // A status query is answered with no echo and leaves any held payload as it is.
    if (payload == "q") {
        if (c->hasStatus()) {
            out.push_back({settings.turnaroundMs, c->statusBlock(linkel)});
        }
        return out;
    }
    if (payload == "OK") {
        return onConfirmation(*c);
    }
    // Any other command is echoed and held; a later one replaces it, so only the latest is applied
    // when "OK" comes. With noConfirm set nothing is echoed or held, so nothing is applied.
    if (frame.size() >= kShortestEchoedFrame && !c->noConfirm) {
        out.push_back({settings.turnaroundMs, echoOf(frame, linkel)});
        c->awaitingConfirmation = payload;
    }
    return out;
}

std::vector<Transmission> Bus::onConfirmation(Controller& c) {
    const bool linkel = settings.linkelAddressing;
    std::vector<Transmission> out;
    // Moving out leaves the optional engaged, so the reset is needed for a second "OK" to find
    // nothing held.
    const std::optional<QByteArray> confirmed = std::move(c.awaitingConfirmation);
    c.awaitingConfirmation.reset();
    if (!confirmed) {
        return out;
    }
    QByteArray text;
    if (confirmed->startsWith("eEV")) {
        c.executed.push_back(*confirmed);
        text = "lEXEC";
    } else if (*confirmed == "eFCLR") {
        c.program.clear();
        c.programErased = true;
        c.programDone = false;
    } else if (*confirmed == "ePROK") {
        c.programDone = true;
    } else if (confirmed->size() == 9 && confirmed->startsWith("eADRCH")) {
        const Address to{static_cast<std::uint8_t>(confirmed->at(6)),
                         static_cast<std::uint8_t>(confirmed->at(7))};
        if (to != kBroadcast && to != kPcAddress && !find(to)) {
            c.moveTo(to);
        }
    } else if (*confirmed == "eIRSCAN") {
        // Each scan consumes one queued IR reply, sent after that reply's own delay; with the
        // queue empty nothing is sent.
        if (!c.irReplies.empty()) {
            const Controller::IrReply reply = std::move(c.irReplies.front());
            c.irReplies.pop_front();
            if (auto m = irCodeMessage(c.address(), reply.counts, linkel)) {
                out.push_back({reply.delayMs, std::move(*m)});
            }
        }
    } else if (*confirmed == "eLRNRF") {
        // The radio code is sent once and then forgotten.
        if (c.radioCode) {
            if (auto m = radioCodeMessage(c.address(), *c.radioCode, linkel)) {
                out.push_back({settings.textPauseMs, std::move(*m)});
            }
            c.radioCode.reset();
        }
    } else if (const auto z = zoneCommand(*confirmed)) {
        if (c.type() == ControllerType::Outrel) {
            c.setZone(*z);
        }
    } else if (const auto bank = bankReadRequest(*confirmed)) {
        if (auto bankMessage = c.eeprom.answer(c.address(), *bank, linkel)) {
            out.push_back({settings.turnaroundMs, std::move(*bankMessage)});
        }
    } else if (isProgrammingBlock(*confirmed)) {
        text = onProgrammingBlock(c, *confirmed);
    }
    // Only an executed event or a programming block that drew an answer produces text, sent after
    // the text pause.
    if (!text.isEmpty()) {
        out.push_back({settings.textPauseMs, *textMessage(c.address(), text, linkel)});
    }
    return out;
}

QByteArray Bus::onProgrammingBlock(Controller& c, const QByteArray& block) {
    const bool linkel = settings.linkelAddressing;
    // A per-controller answer overrides the bus setting; with programBlocks at 2 it covers two
    // blocks and is then dropped, while with programBlocks at 0 it stays.
    const ProgramAnswer answer = c.programAnswer.value_or(settings.programAnswer);
    if (c.programAnswer && c.programBlocks > 0 && --c.programBlocks == 0)
        c.programAnswer.reset();
    // The block is kept under its first byte and also mirrored into each image it matches; more
    // than one may match the same block.
    if (answer == ProgramAnswer::Ok && c.takesBlock(block)) {
        c.memory[block.at(0)] = block;
        if (isZoneFrame(block, linkel)) {
            writeZone(c, block);
        }
        if (isFirmwareBlock(block, linkel)) {
            const auto [index, data] = firmwareBlockData(block, c.address());
            writeProgram(c, index, data);
        }
        if (const auto bank = eepromWriteBank(block)) {
            c.eeprom.storeBank(*bank, block);
        }
        if (isSenselMasksBlock(block) && c.type() == ControllerType::Outrel) {
            c.senselMasks[block.at(1)] = block;
        }
        return "lOKWRROM";
    }
    // A block not stored under any answer other than None reports an error; None sends no text at
    // all.
    if (answer != ProgramAnswer::None) {
        return "lERWRROM";
    }
    return {};
}

}  // namespace velmar::sim
