/*
 * Turns a captured infrared signal into a remote type and a key code, and can learn a timing row
 * from a capture. countsFromMessage reads 16-bit big-endian capture counts, and
 * durationsFromCounts scales them into durations. Even slots are marks (corrected by calibrateh)
 * and odd slots are spaces (corrected by calibratel). analyseCapture measures the signal length
 * and tries the table rows first, then RC-5. When learning is asked and no row matched, it derives
 * a new row and keeps it only if no existing record is close to it. Results are written as
 * "#<hex>" and "$<type>#<hex>".
 */
#include "ir/ir_analysis.h"

#include <QRegularExpression>
#include <algorithm>

namespace velmar::ir {

namespace {

// Reads past the buffer's end as 0.
std::int64_t at(const IredBuffer& B, int i) {
    // Slots outside the buffer read as 0, so a frame running past its end sees zero durations.
    return i >= 0 && i < kBufferSize ? B[static_cast<std::size_t>(i)] : 0;
}

// x within p: 0.75 p < x < 1.25 p; x inside p: the same with the bounds included.
bool within(std::int64_t x, std::int64_t p) {
    const double v = static_cast<double>(x), q = static_cast<double>(p);
    // For p = 1000, within accepts 751..1249 and inside accepts 750..1250. For p = 0, within never
    // holds, and inside holds only for 0.
    return 0.75 * q < v && v < 1.25 * q;
}
bool inside(std::int64_t x, std::int64_t p) {
    const double v = static_cast<double>(x), q = static_cast<double>(p);
    return 0.75 * q <= v && v <= 1.25 * q;
}

// RC-5 half bit (889 us) and whole bit (1778 us), each +-15 %.
bool rc5Short(std::int64_t d) {
    // The bounds are 889 and 1778 times 0.85 and 1.15.
    return 755.65 < static_cast<double>(d) && static_cast<double>(d) < 1022.35;
}
bool rc5Long(std::int64_t d) {
    return 1511.3 < static_cast<double>(d) && static_cast<double>(d) < 2044.7;
}

// The frame's bits are gathered from bit 55 downwards; the shift puts its first bit at bit 0.
std::uint64_t frameCode(std::uint64_t acc, int maxBits) {
    // For example, MaxBits 32 gives a shift of 24, and MaxBits above 56 shifts left instead.
    // Shifts of 64 or more either way are avoided by returning 0.
    const int shift = 56 - maxBits;
    if (shift >= 64 || shift <= -64)
        return 0;
    return shift >= 0 ? acc >> shift : acc << -shift;
}

// Matches one row; the reasons of a rejection go to `log`.
bool matchRow(const IredBuffer& B, int N, const IrTiming& r, std::uint64_t& code,
              QStringList& log) {
    constexpr std::uint64_t kTop = std::uint64_t{1} << 55;
    int err = 0;
    const auto reject = [&err, &log](const char* why) {
        ++err;
        log << QLatin1String(why);
    };
    // The header mark and space are checked first; a failure there returns before any bit is read.
    // Without a header, the first mark and space must look like a bit's.
    std::int64_t d = at(B, 0) + calibrateh;
    if (r.HeaderH > 0) {
        if (!inside(d, r.HeaderH))
            reject("header");
    } else if (!within(d, r.PulseH) && !within(d, r.PulseL)) {
        reject("pulsehfl.");
    }
    d = at(B, 1) + calibratel;
    if (r.HeaderL > 0) {
        if (!inside(d, r.HeaderL))
            reject("headerlf");
    } else if (!within(d, r.SpaceH) && !within(d, r.SpaceL)) {
        reject("spacehf");
    }
    if (err > 0)
        return false;

    // Bits start at slot 2 when the row has both header widths, and at slot 0 when it has neither.
    int i = (r.HeaderH > 0 ? 1 : 0) + (r.HeaderL > 0 ? 1 : 0);
    int bit = 1;
    std::uint64_t acc = 0;
    bool separatorSeen = false;
    const std::int64_t repeatDelay = r.RepeatDelay;
    while (i < N) {
        // A separator (mark and space) inside the frame, once, before the bit it precedes.
        if (r.SpaceBit != 255 && !separatorSeen && bit == r.SpaceBit) {
            separatorSeen = true;
            if (!inside(at(B, i) + calibrateh, r.SpacePulseLength) ||
                !inside(at(B, i + 1) + calibratel, r.SpaceLength)) {
                reject("spce ht");
                break;
            }
            i += 2;
        }
        // A bit is decided by its mark+space sum. A sum near PulseH+SpaceH puts a 1 at bit 55, and
        // one near PulseL+SpaceL is a 0. For example, 560+1690 = 2250 accepts a 1 between 1687.5
        // and 2812.5. A bad sum is logged and the loop goes on, so later reasons are logged too.
        const std::int64_t s = at(B, i) + at(B, i + 1);
        if (within(s, std::int64_t{r.PulseH} + r.SpaceH))
            acc += kTop;
        else if (!inside(s, std::int64_t{r.PulseL} + r.SpaceL))
            reject("pulself+spacelf");
        i += 2;
        ++bit;
        const std::int64_t mark = at(B, i), space = at(B, i + 1);
        // Without a stop bit, a gap longer than RepeatDelay before the last bit counts as an error
        // without a log entry. At the last bit, a long space means the frame ended on its mark
        // alone.
        if (r.StopBit == 0) {
            if (r.MaxBits > bit && (mark > repeatDelay || space > repeatDelay))
                ++err;
            if (r.MaxBits == bit && space > repeatDelay) {
                // The frame's last bit is its mark alone.
                acc >>= 1;
                if (within(mark + calibrateh, r.PulseH))
                    acc += kTop;
                else if (!inside(mark + calibratel, r.PulseL))
                    reject("pulself");
                break;
            }
            if (r.MaxBits < bit && (mark > repeatDelay || space > repeatDelay))
                break;
        } else if (r.MaxBits > bit && space > repeatDelay) {
            reject("rep delay");
        }
        // Past MaxBits, a long space ends the frame.
        if (r.MaxBits < bit && space > repeatDelay)
            break;
        // The shift frees bit 55 for the next bit.
        acc >>= 1;
    }
    if (err > 0)
        return false;
    code = frameCode(acc, r.MaxBits);
    return true;
}

}  // namespace

// Count k is read from bytes at+4+2k (high) and at+5+2k (low), and bytes past the block read 0.
// For example, bytes 0x01 0x2C give 300.
Counts countsFromMessage(const QByteArray& block, int at) {
    const auto byte = [&block](qsizetype i) -> std::uint16_t {
        return i >= 0 && i < block.size() ? static_cast<std::uint8_t>(block[i]) : 0;
    };
    Counts counts{};
    for (int k = 0; k < kCaptureCounts; ++k) {
        const qsizetype p = static_cast<qsizetype>(at) + 4 + 2 * k;
        counts[static_cast<std::size_t>(k)] =
            static_cast<std::uint16_t>(byte(p) << 8 | byte(p + 1));
    }
    return counts;
}

IredBuffer durationsFromCounts(const Counts& counts, int FOSC) {
    // An FOSC below 1 is taken as 1, so the division never divides by zero. The integer steps
    // truncate: raw 300 with fosc 8 gives 1200 → 400 → 9600 → 1200.
    const std::uint32_t fosc = FOSC < 1 ? 1u : static_cast<std::uint32_t>(FOSC);
    IredBuffer B{};
    for (int k = 0; k < kCaptureCounts; ++k) {
        const std::uint32_t raw = counts[static_cast<std::size_t>(k)];
        B[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(raw * 4 / 3 * 24 / fosc);
    }
    return B;
}

int signalLength(const IredBuffer& B) {
    // The scan starts one slot before the end, so the last slot is never counted. An all-zero
    // buffer gives 1.
    for (int i = kBufferSize - 2; i >= 0; --i) {
        if (B[static_cast<std::size_t>(i)] != 0)
            return i + 1;
    }
    return 1;
}

bool notthesame(std::int64_t a, std::int64_t b) {
    const double x = static_cast<double>(a), y = static_cast<double>(b);
    // True when either value exceeds the other by more than 20%. For example, 1000 and 1250
    // differ, while 1000 and 1150 do not.
    return x > 1.2 * y || y > 1.2 * x;
}

std::int64_t getmax(std::int64_t a, std::int64_t b) {
    // b replaces a only when it is more than 10% larger. For example, with a = 1000, b = 1100
    // keeps a and b = 1101 is taken.
    return a * 110 < b * 100 ? b : a;
}

QString resultText(std::uint64_t code) {
    // Uppercase hex, for example 0x1FE gives "#1FE" and, with irCodeText for type 3, "$3#1FE".
    return QLatin1Char('#') + QString::number(code, 16).toUpper();
}

QString irCodeText(int type, std::uint64_t code) {
    return QLatin1Char('$') + QString::number(type) + resultText(code);
}

bool isIrCodeText(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^\\$[0-9]{1,3}#[0-9A-F]{1,16}$"));
    return re.match(text).hasMatch();
}

RowMatch CheckPulseSpaceWidth(const IredBuffer& B, int N, const std::vector<IrTiming>& rows) {
    RowMatch m;
    // Only the first kRecognisedRows rows are tried and the first match wins. The log gathers the
    // rejection reasons of every row tried before it.
    const int count = std::min(static_cast<int>(rows.size()), kRecognisedRows);
    for (int t = 0; t < count; ++t) {
        std::uint64_t code = 0;
        if (!matchRow(B, N, rows[static_cast<std::size_t>(t)], code, m.log))
            continue;
        m.row = t;
        m.code = code;
        m.memo << QLatin1String("Device Type: ") + rows[static_cast<std::size_t>(t)].Name +
                      QLatin1String(" Code: ") + resultText(code);
        break;
    }
    return m;
}

std::int64_t check_RC05(const IredBuffer& B, int N) {
    const std::int64_t first = at(B, 0) + at(B, 1);
    const double f = static_cast<double>(first);
    // The first mark+space must be about one, one and a half or two whole RC-5 bits (1778, 2667 or
    // 3556 us), each within 15%.
    if (!((1511.3 < f && f < 2044.7) || (2266.95 < f && f < 3067.05) || (3022.6 < f && f < 4089.4)))
        return -1;
    // Every duration up to N must be a half or a whole bit, otherwise -1.
    for (int k = 0; k < N; ++k) {
        if (!rc5Long(at(B, k)) && !rc5Short(at(B, k)))
            return -1;
    }
    std::uint16_t bits = 0;
    std::uint16_t level = 1;
    int k = 0;
    // Each step shifts the current level in at bit 15. A whole-bit duration flips the level and
    // uses one slot, and two half bits keep it and use two. For example, short, short, long shifts
    // in 1, then 1, and leaves level 0 at k = 3.
    while (k < N) {
        bits = static_cast<std::uint16_t>(bits >> 1 | level << 15);
        if (rc5Long(at(B, k))) {
            level ^= 1;
            k += 1;
        } else {
            k += 2;
        }
    }
    // Bit 2 is the toggle bit: the same key gives the same code at every press.
    return (k > N ? bits >> 2 : bits >> 3) & 0xFFFB;
}

namespace {

// The frame ends at the first space close to the longest one.
int frameEnd(const IredBuffer& B, int N) {
    // The longest space is sought from slot 3 on, with getmax's 10% margin. The end is the first
    // space within 20% of it, and -1 when there is none, for example when N is at most 3.
    std::int64_t irrepeatmax = at(B, 3);
    for (int i = 3; i < N; i += 2)
        irrepeatmax = getmax(irrepeatmax, at(B, i));
    for (int i = 3; i < N; i += 2) {
        if (!notthesame(at(B, i), irrepeatmax))
            return i;
    }
    return -1;
}

// The first of B[from], B[from + 2], ... before `end` unlike `first`; `first` when there is none.
std::int64_t otherWidth(const IredBuffer& B, std::int64_t first, int from, int end) {
    for (int k = from; k < end; k += 2) {
        if (notthesame(at(B, k), first))
            return at(B, k);
    }
    return first;
}

// A frame of 13, 17, ... 57 bits may end in a stop bit: both readings are told, and the one with
// the stop bit is taken.
void chooseStopBit(std::int64_t& maxBits, IrTiming& d, const QString& tablePath,
                   QStringList& memo) {
    // Counts of 13, 17, ... 57 are 8k+1. The reading with one bit fewer and StopBit 1 is kept, and
    // the memo lists both.
    d.StopBit = 0;
    switch (maxBits) {
        case 13:
        case 17:
        case 25:
        case 33:
        case 41:
        case 49:
        case 57:
            memo << QLatin1String("2 possibilities exist: Nr of Bits =") +
                        QString::number(maxBits) + QLatin1String(" , Stopbit = ") +
                        QString::number(d.StopBit) + QLatin1String(" ; and");
            --maxBits;
            d.StopBit = 1;
            memo << QLatin1String("                       Nr of Bits =") +
                        QString::number(maxBits) + QLatin1String(" , Stopbit = ") +
                        QString::number(d.StopBit) + QLatin1String(" ; (Default Value)");
            memo << QLatin1String(
                        "If the problems persist please modify this settings from "
                        "default values in table: ") +
                        tablePath;
            break;
        default:
            break;
    }
}

}  // namespace

std::optional<IrTiming> deriveIrTiming(const IredBuffer& B, int N, const QString& tablePath,
                                       QStringList& memo) {
    const int F = frameEnd(B, N);
    // A frame end at slot 14 or earlier is too short to learn from.
    if (F <= 14)
        return std::nullopt;

    IrTiming d;
    // These three values are fixed, not measured from the capture.
    d.FMod = 36;
    d.FModDuty = 25;
    d.MultipleTimes = 4;
    const std::int64_t repeatDelay = at(B, F) + calibratel;
    // Each mark/space pair up to the end counts one bit, for example F = 67 gives 34. A header, a
    // footer and a separator mark each take one away.
    std::int64_t maxBits = (F + 1) / 2;

    const std::int64_t p1 = at(B, 2);
    const std::int64_t p2 = otherWidth(B, p1, 4, F - 2);
    // A header exists when the first mark is unlike both bit marks.
    if (notthesame(p1, at(B, 0)) && notthesame(at(B, 0), p2)) {
        d.HeaderH = static_cast<int>(at(B, 0) + calibrateh);
        d.HeaderL = static_cast<int>(at(B, 1) + calibratel);
        --maxBits;
    }
    if (notthesame(p1, at(B, F - 1)) && notthesame(at(B, F - 1), p2)) {
        d.FooterH = static_cast<int>(at(B, F - 1) + calibrateh);
        d.FooterL = static_cast<int>(at(B, F - 2) + calibratel);
        --maxBits;
    }
    const std::int64_t s1 = at(B, 3);
    const std::int64_t s2 = otherWidth(B, s1, 5, F - 2);
    // A separator: a space, then a mark, unlike both bit widths.
    int spaceBit = 0;
    // spaceBit counts pairs up to the first space unlike both bit spaces. When there is none,
    // SpaceLength stays unset and SpaceBit becomes 255 below.
    for (int l = d.HeaderH >= 1 ? 3 : 1; l < F - 2; l += 2) {
        ++spaceBit;
        if (notthesame(at(B, l), s1) && notthesame(at(B, l), s2)) {
            d.SpaceLength = static_cast<int>(at(B, l) + calibratel);
            break;
        }
    }
    for (int l = d.HeaderH >= 1 ? 2 : 0; l < F - 2; l += 2) {
        if (notthesame(at(B, l), p1) && notthesame(at(B, l), p2)) {
            d.SpacePulseLength = static_cast<int>(at(B, l) + calibrateh);
            --maxBits;
            break;
        }
    }
    chooseStopBit(maxBits, d, tablePath, memo);
    d.MaxBits = static_cast<int>(maxBits);
    d.SpaceBit = d.SpaceLength == 0 ? 255 : spaceBit;
    // The shorter mark and space make the 0 bit.
    if (p1 + s1 < p2 + s2) {
        d.PulseL = static_cast<int>(p1 + calibrateh);
        d.SpaceL = static_cast<int>(s1 + calibratel);
        d.SpaceH = static_cast<int>(s2 + calibratel);
        d.PulseH = static_cast<int>(p2 + calibrateh);
    } else {
        d.PulseH = static_cast<int>(p1 + calibrateh);
        d.SpaceH = static_cast<int>(s1 + calibratel);
        d.SpaceL = static_cast<int>(s2 + calibratel);
        d.PulseL = static_cast<int>(p2 + calibrateh);
    }
    // RepeatAfter is the measured gap after the frame. RepeatDelay is fixed at 10000 and is what
    // matchRow compares long gaps against.
    d.RepeatAfter = static_cast<int>(repeatDelay);
    d.RepeatDelay = 10000;
    return d;
}

int closeIrTiming(const IrTiming& learned, const std::vector<IrTiming>& records) {
    for (std::size_t k = 0; k < records.size(); ++k) {
        const IrTiming& r = records[k];
        // A record counts as the same only when none of these fields differs by more than 20%. Two
        // zero fields never differ, and the first such record's index is returned.
        const int differing =
            notthesame(r.HeaderH, learned.HeaderH) + notthesame(r.HeaderL, learned.HeaderL) +
            notthesame(r.MaxBits, learned.MaxBits) + notthesame(r.SpaceBit, learned.SpaceBit) +
            notthesame(r.SpaceLength, learned.SpaceLength) +
            notthesame(r.SpacePulseLength, learned.SpacePulseLength) +
            notthesame(r.PulseH, learned.PulseH) + notthesame(r.PulseL, learned.PulseL) +
            notthesame(r.SpaceH, learned.SpaceH) + notthesame(r.SpaceL, learned.SpaceL) +
            notthesame(r.StopBit, learned.StopBit) + notthesame(r.FooterH, learned.FooterH) +
            notthesame(r.FooterL, learned.FooterL) + notthesame(r.RepeatAfter, learned.RepeatAfter);
        if (differing == 0)
            return static_cast<int>(k);
    }
    return -1;
}

std::optional<IrTiming> TryToGetRemoteType(const IredBuffer& B, int N,
                                           const std::vector<IrTiming>& records,
                                           const QString& tablePath, QStringList& memo) {
    std::optional<IrTiming> row = deriveIrTiming(B, N, tablePath, memo);
    if (!row || closeIrTiming(*row, records) >= 0)
        return std::nullopt;
    // The name is numbered after the existing records, for example 12 records give "LEARNED#13".
    row->Name = QLatin1String("LEARNED#") + QString::number(records.size() + 1);
    return row;
}

Analysis analyseCapture(const IredBuffer& B, const AnalysisInput& input) {
    static const std::vector<IrTiming> kNone;
    // Without records no row can match, and a learned row is compared against nothing.
    const std::vector<IrTiming>& records = input.records ? *input.records : kNone;
    Analysis a;
    a.N = signalLength(B);
    RowMatch match = CheckPulseSpaceWidth(B, a.N, records);
    a.memo = std::move(match.memo);
    a.log = std::move(match.log);
    // Learning runs only when no row matched, and before the RC-5 check, so a capture later
    // decoded as RC-5 may still carry a learned row.
    if (match.row < 0 && input.learn)
        a.learned = TryToGetRemoteType(B, a.N, records, input.tablePath, a.memo);
    if (match.row >= 0) {
        a.irdetectedtype = match.row;
        a.code = match.code;
    } else if (const std::int64_t rc5 = check_RC05(B, a.N); rc5 >= 0) {
        a.irdetectedtype = kRc5Type;
        a.code = static_cast<std::uint64_t>(rc5);
    }
    if (a.irdetectedtype == kNoType) {
        a.result = QStringLiteral("Unknown Remote Type");
        return a;
    }
    a.result = resultText(a.code);
    a.codeText = irCodeText(a.irdetectedtype, a.code);
    if (input.remoteType) {
        // The type names are the built-in rows' ("SONY12", "PHILIPS", ...).
        const std::vector<IrTiming>& names = builtInIrTimings();
        // A type past the built-in names, such as a learned row or the RC-5 type, gets an empty
        // name.
        const QString name = a.irdetectedtype < static_cast<int>(names.size())
                                 ? names[static_cast<std::size_t>(a.irdetectedtype)].Name
                                 : QString();
        if (!name.contains(*input.remoteType))
            a.memo << QStringLiteral(
                "Warning: Wrong Type of remote to contol Quartel (must be SONYxx or PHILIPS) and "
                "must match \"Remote Type\" Settings");
    }
    a.memo << QStringLiteral("Press \"Scan\" button again");
    return a;
}

}  // namespace velmar::ir
