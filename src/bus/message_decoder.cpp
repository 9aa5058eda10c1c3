/*
 * Splits a received block into its messages and hands each one to the dispatcher as a typed
 * message. DecodeMessageBuff clamps the size and logs any exception; decode walks the block from
 * one zero-separated message start to the next. At each start it reads the sender address and
 * command byte, which come after TCP_INDEX_INC prefix bytes. A text message is dispatched and the
 * walk goes on. Any other kind (status, IR, radio, memory bank, Bluetooth or external event) is
 * dispatched with the whole block and ends the walk.
 */
#include "bus/message_decoder.h"

#include <exception>

#include "base/chkint.h"
#include "base/cp1250.h"

namespace velmar {

namespace {

// Command bytes that never start a text message.
bool isTextCommand(int c) {
    // Outside 20..122 nothing is text, so command bytes 254 and 8..14 fall out here and decode
    // reaches their binary branches.
    if (c < 20 || c > 122)
        return false;
    if (c >= 48 && c <= 58)
        return false;  // digits and ':'
    if (c >= 65 && c <= 76)
        return false;  // 'A'..'L'
    // Among these letters are 's' and 'r', which decode's status and IR branches handle, so they
    // are never read as text.
    static constexpr char kBinary[] = "ajpqrstuwxTU";
    for (const char* p = kBinary; *p; ++p) {
        if (c == *p)
            return false;
    }
    return true;
}

}  // namespace

void MessageDecoder::DecodeMessageBuff(const QByteArray& block, int size) {
    // A negative or oversized size means the whole block: size -1 on a 40-byte block decodes all
    // 40 bytes.
    if (size < 0 || size > block.size())
        size = static_cast<int>(block.size());
    // Any std::exception from decoding or from a subscriber is logged instead of reaching the
    // caller, so one bad block does not stop the receive path.
    try {
        decode(block, size);
    } catch (const std::exception& e) {
        rt_.log.admem(QLatin1String("Error decoding buffer: ") + QString::fromLocal8Bit(e.what()));
    }
}

void MessageDecoder::decode(const QByteArray& block, int size) {
    // Bytes past the block read as zero, as in the zero-filled receive buffer.
    auto at = [&block, size](int i) -> int {
        return i >= 0 && i < size ? static_cast<std::uint8_t>(block[i]) : 0;
    };
    // t is the number of prefix bytes before each sender address: with t = 0 the sender is bytes s
    // and s+1, and the command is byte s+2.
    const int t = rt_.flags.TCP_INDEX_INC;
    // first is the text up to the first zero byte, clamped to size. The command-word checks and
    // the external event read only this first message.
    const int firstZero = [&] {
        const int z = static_cast<int>(block.indexOf('\0'));
        return z < 0 || z > size ? size : z;
    }();
    const QString first = fromCp1250(QByteArrayView(block.constData(), firstZero));
    // True only when the word's first occurrence in first sits exactly at pos. For a message after
    // the first zero byte, pos lies past first and the check is false.
    auto atCommandPosition = [&first](const char* word, int pos) {
        return first.indexOf(QLatin1String(word)) == pos;
    };

    int p = 0;
    while (p < size) {
        // Zero bytes separate messages; a block that holds only zeros ends the loop here.
        while (p < size && at(p) == 0)
            ++p;
        if (p >= size)
            break;
        const int s = p;
        const DeviceAddress sender{at(s + t), at(s + t + 1)};
        const SenderInfo info = messages_.sender(sender);
        const int c = at(s + t + 2);
        // A sender the device tables do not know ends the block (55-55 is decoded all the same).
        if (!rt_.flags.admins && !info.known && sender != DeviceAddress{55, 55})
            return;
        const int cmdPos = s + t + 2;
        const bool text = isTextCommand(c) && !atCommandPosition("eEV", cmdPos) &&
                          !atCommandPosition("lExt", cmdPos) && !atCommandPosition("lRecu", cmdPos);
        if (text) {
            // The text runs from s, prefix and address included, to the next zero byte or size. p
            // moves past it so the loop goes on with the next message.
            int end = s;
            while (end < size && at(end) != 0)
                ++end;
            const QString message = fromCp1250(QByteArrayView(block.constData() + s, end - s));
            p = end;
            // Short messages are dropped. With t = 0 a message needs at least 4 characters, and
            // mid(t + 2) keeps the command from index 2 on.
            if (message.size() > t + 3)
                textMessage(sender, info, message.mid(t + 2));
            continue;
        }
        // Each binary branch hands on the whole block up to size, not only this message, and
        // clears the writer's was-send flag before dispatching.
        if (c == 254) {
            bluetooth(block, size);
        } else if (c == 's') {
            port_.writer.setWasSend(false);
            messages_.dispatch(msg::StatusBlock{block.left(size)});
        } else if (c == 'r') {
            port_.writer.setWasSend(false);
            // The IR message also carries s, the offset where this message starts in the block.
            messages_.dispatch(msg::IrCode{block.left(size), s});
        } else if (c == 14) {
            port_.writer.setWasSend(false);
            messages_.dispatch(msg::RadioCode{block.left(size)});
        } else if (c >= 8 && c <= 12) {
            port_.writer.setWasSend(false);
            // Command bytes 8..12 become banks 0..4; for example, 10 is bank 2.
            messages_.dispatch(msg::MemoryBank{c - 8, block.left(size)});
        } else if (atCommandPosition("lExt", cmdPos)) {
            externalEvent(first);
        }
        return;  // after any other kind the block ends
    }
}

void MessageDecoder::textMessage(DeviceAddress sender, const SenderInfo& info,
                                 const QString& command) {
    messages_.dispatch(msg::Text{sender, info.name, info.type, command});
    // Each text is dispatched first. An "ired-" in it also yields a media command from chkint over
    // the text after the 5-character marker, with bounds 0 and 65535.
    const int ired = static_cast<int>(command.indexOf(QLatin1String("ired-")));
    if (ired >= 0)
        messages_.dispatch(msg::MediaCommand{chkint(command.mid(ired + 5), 0, 65535, 0)});
}

void MessageDecoder::bluetooth(const QByteArray& block, int size) {
    // The commands start at byte 3 and run to the first zero byte or size. If nothing is there,
    // the text is empty and an empty command list is dispatched.
    int end = 3;
    while (end < size && block[end] != '\0')
        ++end;
    const QByteArray text = end > 3 ? block.mid(3, end - 3) : QByteArray();
    msg::Bluetooth commands;
    int start = 0;
    for (;;) {
        // Each command ends at the 3-byte terminator "; \t", and text after the last terminator is
        // not taken. "ab; \t" gives command "ab" with end 3 + 2 = 5.
        const int term = static_cast<int>(text.indexOf(QByteArray("; \t", 3), start));
        if (term < 0)
            break;
        commands.commands << fromCp1250(text.mid(start, term - start));
        commands.ends << 3 + term;
        start = term + 3;
    }
    messages_.dispatch(commands);
}

void MessageDecoder::externalEvent(const QString& first) {
    msg::ExternalEvent e{first, std::nullopt, {}};
    // Without a '-', the event goes out with only its text and no target.
    const int dash = static_cast<int>(first.indexOf(QLatin1Char('-')));
    if (dash < 0) {
        messages_.dispatch(e);
        return;
    }
    // The address is at most 3 characters after the first '-', cut at any further '-'.
    QString address = first.mid(dash + 1, 3);
    const int cut = static_cast<int>(address.indexOf(QLatin1Char('-')));
    if (cut >= 0)
        address.truncate(cut);
    // Example: "lExtDev-5-O-3-1" gives address "5" and rest "O-3-1", hence kind 1, number 3, state
    // 1 and target (55,5).
    const int group =
        static_cast<int>(first.indexOf(QLatin1Char('-') + address + QLatin1Char('-')));
    QString rest = group >= 0 ? first.mid(group + 3) : QString();
    const std::uint8_t kind = rest.startsWith(QLatin1String("O-"))   ? 1
                              : rest.startsWith(QLatin1String("I-")) ? 39
                                                                     : 0;
    // When rest has no '-', indexOf gives -1 and mid(0) keeps all of rest.
    rest = rest.mid(rest.indexOf(QLatin1Char('-')) + 1);
    const int next = static_cast<int>(rest.indexOf(QLatin1Char('-')));
    const auto number =
        static_cast<std::uint8_t>(chkint(next >= 0 ? rest.left(next) : rest, 0, 255, 255));
    rest = next >= 0 ? rest.mid(next + 1) : QString();
    // A leading '0', '1' or 'n' gives state 0, 1 or 2; anything else, including empty text, gives
    // 255.
    const std::uint8_t state = rest.startsWith(QLatin1Char('0'))   ? 0
                               : rest.startsWith(QLatin1Char('1')) ? 1
                               : rest.startsWith(QLatin1Char('n')) ? 2
                                                                   : 255;
    const int adrl = chkint(address, 0, 255, 255);
    // A target is set only when chkint reads the address below 255. The five event bytes are kind,
    // number and the state three times.
    if (adrl < 255) {
        e.target = DeviceAddress{55, adrl};
        e.event = {kind, number, state, state, state};
    }
    messages_.dispatch(e);
}

}  // namespace velmar
