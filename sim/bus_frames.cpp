/*
 * Builds and splits the bytes that pass between the simulated controllers and the PC: address and
 * number parsing for commands, splitting a PC frame into destination and payload, the echo a
 * controller returns, and the text, IR and radio-code messages it sends, each with the Linkel
 * prefix when Linkel addressing is on. FrameCutter turns the timed byte stream from the PC into
 * frames. A frame closes when its length byte says it is full, or when expire sees more than
 * kGapUs of silence. feed calls expire first, so a stale open frame is reported before new bytes
 * start another. monotonicUs supplies the timestamps these calls expect.
 */
#include "sim/bus_frames.h"

#include <time.h>

namespace velmar::sim {

// At most five digits keeps value * 10 from overflowing int before the maximum check. A sign makes
// the text fail because '-' is not a digit. Example: " 42 " trims to "42" and gives 42, accepted
// when maximum is 42 or more.
std::optional<int> parseDecimal(QByteArrayView text, int maximum) {
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > maximum) {
        return std::nullopt;
    }
    return value;
}

QString Address::toString() const {
    return QStringLiteral("%1-%2").arg(high).arg(low);
}

namespace {

// Returns -1 for any non-hex character; parseHexTokens rejects the whole input on it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// What the Linkel puts before a controller's message on its way to the PC: the length it
// announces, then the PC's address.
QByteArray linkelPrefix(int length) {
    // The length is cast to one byte, so callers keep it at 255 or less; textMessage stays within
    // this through kMaxTextLength (252 + 3 = 255).
    QByteArray p;
    p.append(static_cast<char>(length));
    p.append(static_cast<char>(kPcAddress.high));
    p.append(static_cast<char>(kPcAddress.low));
    return p;
}

}  // namespace

std::optional<Address> parseAddress(QByteArrayView text) {
    // The text is split at its first '-', so "55-1-2" fails: the low part "1-2" holds a non-digit.
    // parseDecimal trims, so blanks around each number are accepted.
    const qsizetype dash = text.indexOf('-');
    if (dash < 0) {
        return std::nullopt;
    }
    const auto high = parseDecimal(text.first(dash), 255);
    const auto low = parseDecimal(text.sliced(dash + 1), 255);
    if (!high || !low) {
        return std::nullopt;
    }
    return Address{static_cast<std::uint8_t>(*high), static_cast<std::uint8_t>(*low)};
}

std::optional<PcFrame> parsePcFrame(const QByteArray& bytes, bool linkelAddressing) {
    // The Linkel header adds the PC's own address pair, which is skipped, not checked. The
    // destination is bytes 1 and 2 in both layouts, and a frame of exactly header length has an
    // empty payload.
    const int header = linkelAddressing ? 5 : 3;
    if (bytes.size() < header) {
        return std::nullopt;
    }
    PcFrame frame;
    frame.bytes = bytes;
    frame.destination =
        Address{static_cast<std::uint8_t>(bytes[1]), static_cast<std::uint8_t>(bytes[2])};
    frame.payload = bytes.mid(header);
    return frame;
}

QByteArray echoOf(const QByteArray& frame, bool linkelAddressing) {
    if (!linkelAddressing) {
        return frame.mid(1);
    }
    // Example: [L][55][1][254][254]... becomes [L][254][254][55][1]... A frame shorter than 5
    // bytes comes back unchanged.
    QByteArray echo = frame;
    if (echo.size() >= 5) {
        std::swap(echo[1], echo[3]);
        std::swap(echo[2], echo[4]);
    }
    return echo;
}

std::optional<QByteArray> textMessage(Address sender, const QByteArray& text, bool linkelAddressing,
                                      QString* error) {
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    if (text.isEmpty()) {
        return fail(QStringLiteral("empty text"));
    }
    if (text.contains('\0')) {
        return fail(QStringLiteral("text holds a zero byte"));
    }
    if (text.size() > kMaxTextLength) {
        return fail(QStringLiteral("text longer than %1 bytes").arg(kMaxTextLength));
    }
    QByteArray message =
        linkelAddressing ? linkelPrefix(static_cast<int>(text.size()) + 3) : QByteArray();
    message.append(static_cast<char>(sender.high));
    message.append(static_cast<char>(sender.low));
    message.append(text);
    message.append('\0');
    return message;
}

std::optional<QByteArray> radioCodeMessage(Address sender, const QByteArray& code,
                                           bool linkelAddressing) {
    // The body is always 2 + 1 + 8 = 11 bytes, which is also the Linkel length byte.
    if (code.size() != kRadioCodeBytes) {
        return std::nullopt;
    }
    QByteArray body;
    body.append(static_cast<char>(sender.high));
    body.append(static_cast<char>(sender.low));
    body.append(kRadioCodeCommand);
    body.append(code);
    return linkelAddressing ? linkelPrefix(static_cast<int>(body.size())) + body : body;
}

std::optional<QByteArray> irCodeMessage(Address sender, const std::vector<int>& counts,
                                        bool linkelAddressing, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    if (counts.size() > static_cast<std::size_t>(kIrCounts)) {
        return fail(QStringLiteral("at most %1 counts").arg(kIrCounts));
    }
    QByteArray body;
    body.append(static_cast<char>(sender.high));
    body.append(static_cast<char>(sender.low));
    body.append('r');
    body.append('\0');
    // Always writes kIrCounts pairs, padding with zeros, so the body is 4 + 250 = 254 bytes. A
    // count outside 0..65535 anywhere drops the whole message. Example: 300 is written as 01 2C.
    for (int i = 0; i < kIrCounts; ++i) {
        const int count =
            i < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(i)] : 0;
        if (count < 0 || count > 0xFFFF) {
            return fail(QStringLiteral("a count must be 0..65535"));
        }
        body.append(static_cast<char>(count >> 8));
        body.append(static_cast<char>(count & 0xFF));
    }
    return linkelAddressing ? linkelPrefix(static_cast<int>(body.size())) + body : body;
}

std::int64_t monotonicUs() {
    timespec ts{};
    // A monotonic clock keeps wall-clock changes from distorting the silence gaps FrameCutter
    // measures.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::vector<FrameCutter::Cut> FrameCutter::feed(QByteArrayView data, std::int64_t nowUs) {
    std::vector<Cut> cuts;
    // Silence is measured from lastUs_, the previous call, so an open frame older than the gap
    // ends before these bytes can join it.
    if (auto ended = expire(nowUs)) {
        cuts.push_back(std::move(*ended));
    }
    for (char byte : data) {
        if (open_.isEmpty()) {
            startUs_ = nowUs;
        }
        open_.append(byte);
        // The length is read again on each byte. L = 0 makes a 3-byte frame; a first byte 0x06
        // makes a 9-byte frame.
        const int length = static_cast<std::uint8_t>(open_[0]) + 3;
        if (open_.size() == length) {
            cuts.push_back(Cut{open_, startUs_, true});
            open_.clear();
        }
    }
    // Updated once per call, so all bytes of one feed share nowUs.
    lastUs_ = nowUs;
    return cuts;
}

std::optional<FrameCutter::Cut> FrameCutter::expire(std::int64_t nowUs) {
    // Exactly kGapUs of silence keeps the frame open; only a longer gap ends it.
    if (open_.isEmpty() || nowUs - lastUs_ <= kGapUs) {
        return std::nullopt;
    }
    Cut cut{open_, startUs_, false};
    open_.clear();
    return cut;
}

std::optional<std::int64_t> FrameCutter::deadline() const {
    if (open_.isEmpty()) {
        return std::nullopt;
    }
    // The first microsecond at which expire succeeds, for example lastUs_ + 3001.
    return lastUs_ + kGapUs + 1;
}

QByteArray hexBytes(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

std::optional<QByteArray> parseHexTokens(const std::vector<QByteArray>& tokens) {
    QByteArray bytes;
    for (const QByteArray& token : tokens) {
        // An empty or odd-length token rejects the whole list, not just that token.
        if (token.isEmpty() || token.size() % 2 != 0) {
            return std::nullopt;
        }
        for (qsizetype i = 0; i < token.size(); i += 2) {
            const int hi = hexDigit(token[i]);
            const int lo = hexDigit(token[i + 1]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            bytes.append(static_cast<char>(hi * 16 + lo));
        }
    }
    // Also reached when the list has no tokens.
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace velmar::sim
