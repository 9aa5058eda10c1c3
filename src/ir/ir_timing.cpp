/*
 * Defines the IR timing table's columns and built-in protocol rows, and turns a table into the
 * byte image the controller loads. kFields, kFieldNames and kImageWidths share one column order,
 * so a single field index picks a member, its name and its image width. irTimingImage writes the
 * columns one after another and converts durations with the factors that getosctype picks from the
 * processor named in a controller's alias file.
 */
#include "ir/ir_timing.h"

#include <QLatin1String>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/cp1250.h"
#include "base/text_file.h"

namespace velmar {

namespace {

// The columns' addresses in a row, in the table's order.
constexpr int IrTiming::*kFields[kIrTimingFields] = {
    &IrTiming::HeaderH,     &IrTiming::HeaderL,          &IrTiming::FMod,
    &IrTiming::FModDuty,    &IrTiming::MaxBits,          &IrTiming::SpaceBit,
    &IrTiming::SpaceLength, &IrTiming::SpacePulseLength, &IrTiming::PulseH,
    &IrTiming::PulseL,      &IrTiming::SpaceH,           &IrTiming::SpaceL,
    &IrTiming::StopBit,     &IrTiming::FooterH,          &IrTiming::FooterL,
    &IrTiming::RepeatAfter, &IrTiming::MultipleTimes,    &IrTiming::RepeatDelay,
};

// Kept in kFields' order, so one index gives both a column's member and its name;
// irTimingFieldNames returns this array as is.
const char* const kFieldNames[kIrTimingFields] = {
    "HeaderH",     "HeaderL",          "FMod",    "FModDuty",    "MaxBits",       "SpaceBit",
    "SpaceLength", "SpacePulseLength", "PulseH",  "PulseL",      "SpaceH",        "SpaceL",
    "StopBit",     "FooterH",          "FooterL", "RepeatAfter", "MultipleTimes", "RepeatDelay",
};

// The image's columns: the first 17 fields (`RepeatDelay` stays on the PC), each 1 or 2 bytes
// wide; a 2-byte column holds a duration in timer counts.
constexpr int kImageWidths[kIrTimingFields - 1] = {2, 2, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 2, 2, 1, 2, 2, 2, 1};

// A built-in row, its values in the order the protocol list gives them.
IrTiming t(const char* name, int headerH, int headerL, int maxBits, int spaceBit, int spaceLength,
           int spacePulseLength, int pulseH, int pulseL, int spaceH, int spaceL, int stopBit,
           int repeatDelay, int fMod, int fModDuty, int footerH, int footerL, int repeatAfter,
           int multipleTimes) {
    // The parameters follow the protocol list, where RepeatDelay comes before FMod and the footer,
    // so each argument is stored by member name rather than by position.
    IrTiming r;
    r.Name = QLatin1String(name);
    r.HeaderH = headerH;
    r.HeaderL = headerL;
    r.FMod = fMod;
    r.FModDuty = fModDuty;
    r.MaxBits = maxBits;
    r.SpaceBit = spaceBit;
    r.SpaceLength = spaceLength;
    r.SpacePulseLength = spacePulseLength;
    r.PulseH = pulseH;
    r.PulseL = pulseL;
    r.SpaceH = spaceH;
    r.SpaceL = spaceL;
    r.StopBit = stopBit;
    r.FooterH = footerH;
    r.FooterL = footerL;
    r.RepeatAfter = repeatAfter;
    r.MultipleTimes = multipleTimes;
    r.RepeatDelay = repeatDelay;
    return r;
}

// A duration in timer counts, as the controller loads it: 65536 - c, low byte first.
std::uint16_t timerValue(int v, const IrTimingFactors& f) {
    // A zero divisor gives 0 instead of a division by zero.
    if (f.DIV_IR_TIM == 0)
        return 0;
    // The count is v * MUL_IR_TIM * mmmm / DIV_IR_TIM. With the 10/8 factors and mmmm 1, v = 600
    // gives 750, stored as 65536 - 750 = 64786 (0xFD12); with 3/4 it gives 450, stored as 65086.
    const double exact = static_cast<double>(v) * f.MUL_IR_TIM * f.mmmm / f.DIV_IR_TIM;
    // Rounding to the nearest count and clamping to 0..65535 keeps the subtraction in range. A
    // count of 0 gives 65536, which the uint16 cast wraps to 0.
    const double c = std::clamp(std::nearbyint(exact), 0.0, 65535.0);
    return static_cast<std::uint16_t>(65536 - static_cast<int>(c));
}

}  // namespace

const char* const* irTimingFieldNames() {
    return kFieldNames;
}

// field must lie in 0..kIrTimingFields-1 because it indexes kFields directly; the reference lets
// callers edit a column in place.
int& irTimingField(IrTiming& row, int field) {
    return row.*kFields[field];
}

int irTimingField(const IrTiming& row, int field) {
    return row.*kFields[field];
}

// Built once on the first call and shared after that. For example, SONY20 reads HeaderH 2400,
// MaxBits 20, RepeatDelay 10000, FMod 40, FModDuty 25, RepeatAfter 45000, MultipleTimes 4.
const std::vector<IrTiming>& builtInIrTimings() {
    static const std::vector<IrTiming> rows = {
        // clang-format off
        t("SONY20", 2400, 600, 20, 255, 0, 0, 1200, 600, 600, 600, 0, 10000, 40, 25, 0, 0, 45000, 4),
        t("SONY15", 2400, 600, 15, 255, 0, 0, 1200, 600, 600, 600, 0, 10000, 40, 25, 0, 0, 45000, 4),
        t("SONY12", 2400, 600, 12, 255, 0, 0, 1200, 600, 600, 600, 0, 10000, 40, 25, 0, 0, 45000, 4),
        t("PANASONIC", 4350, 1740, 48, 255, 0, 0, 435, 435, 1305, 435, 1, 7000, 38, 33, 0, 0, 9700, 1),
        t("PANASONIC2", 4300, 2053, 15, 255, 0, 0, 373, 373, 2054, 853, 1, 7000, 38, 25, 0, 0, 9700, 1),
        t("JAPAN", 9000, 4500, 42, 255, 0, 0, 550, 550, 1660, 550, 1, 10000, 38, 25, 0, 0, 23000, 1),
        t("JAPAN2", 0, 0, 16, 255, 0, 0, 1, 1, 1, 1, 1, 10000, 1, 25, 0, 0, 23000, 1),
        t("PHILIPS", 0, 0, 0, 255, 0, 0, 1, 1, 1, 1, 1, 10000, 36, 25, 0, 0, 38000, 3),
        t("RC05A", 0, 0, 0, 255, 0, 0, 1, 1, 1, 1, 1, 10000, 36, 25, 0, 0, 38000, 3),
        t("DAEWOO", 8000, 4000, 16, 9, 4000, 550, 550, 550, 1450, 450, 1, 10000, 38, 25, 0, 0, 1, 1),
        t("MITSUBISHI", 0, 0, 16, 255, 0, 0, 350, 350, 1950, 880, 1, 10000, 32, 25, 0, 0, 25000, 1),
        t("NEC", 8800, 2200, 32, 255, 0, 0, 550, 550, 1650, 550, 1, 10000, 32, 25, 0, 0, 1, 1),
        t("CANON", 8800, 4400, 32, 255, 0, 0, 550, 550, 1650, 550, 1, 10000, 37, 25, 0, 0, 1, 1),
        t("ORION", 9000, 4400, 32, 255, 0, 0, 550, 550, 1650, 550, 1, 10000, 37, 25, 0, 0, 1, 1),
        t("SANYO", 7850, 4400, 32, 255, 0, 0, 525, 525, 1575, 525, 1, 10000, 37, 25, 0, 0, 1, 1),
        t("JVC", 2080, 4400, 16, 255, 0, 0, 520, 520, 1560, 520, 1, 10000, 35, 25, 0, 0, 1, 1),
        t("PIONEER", 8000, 4400, 16, 255, 0, 0, 500, 500, 1500, 500, 1, 10000, 35, 25, 0, 0, 1, 1),
        t("FUNAI", 3200, 3200, 24, 255, 0, 0, 800, 800, 2400, 800, 1, 10000, 32, 25, 0, 0, 1, 1),
        t("TECHNICS", 4000, 1600, 48, 255, 0, 0, 400, 400, 1200, 400, 1, 10000, 32, 25, 0, 0, 1, 1),
        t("TECHOLD", 3640, 2730, 22, 255, 0, 0, 910, 910, 2730, 910, 1, 10000, 32, 25, 0, 0, 1, 1),
        t("TECHUS", 3376, 2532, 22, 255, 0, 0, 844, 844, 2532, 844, 1, 10000, 32, 25, 0, 0, 1, 1),
        t("DENON", 0, 0, 15, 255, 0, 0, 275, 275, 1900, 275, 1, 10000, 32, 25, 0, 0, 1, 1),
        t("SALORA", 50, 550, 12, 255, 0, 0, 10, 10, 375, 190, 1, 10000, 32, 25, 0, 0, 1, 1),
        t("LG", 4500, 4500, 32, 255, 0, 0, 560, 560, 1680, 560, 1, 10000, 38, 25, 0, 0, 50000, 3),
        // clang-format on
    };
    return rows;
}

QByteArray irTimingImage(const std::vector<IrTiming>& rows, const IrTimingFactors& factors) {
    // Every byte from irtimingmaxindex to the end is set to 0xff, the rest to zero, before the
    // columns are written from the front.
    QByteArray image(kIrTimingImageSize, '\0');
    std::fill(image.begin() + irtimingmaxindex, image.end(), '\xff');
    // Rows past kIrTimingImageRows are left out. Slots past the given rows are written as 0, which
    // a 2-byte column also gets because timerValue(0) wraps to 0.
    const int count = std::min<int>(static_cast<int>(rows.size()), kIrTimingImageRows);
    char* out = image.data();
    for (int field = 0; field < kIrTimingFields - 1; ++field) {
        const int width = kImageWidths[field];
        for (int r = 0; r < kIrTimingImageRows; ++r) {
            const int v = r < count ? irTimingField(rows[r], field) : 0;
            // A 1-byte column keeps only the low byte: MaxBits 48 becomes 0x30 and SpaceBit 255
            // becomes 0xff.
            if (width == 1) {
                out[r] = static_cast<char>(v & 0xff);
            } else {
                const std::uint16_t w = timerValue(v, factors);
                // Low byte first, so 64786 (0xFD12) is written as 0x12 then 0xFD.
                out[2 * r] = static_cast<char>(w & 0xff);
                out[2 * r + 1] = static_cast<char>(w >> 8);
            }
        }
        // Each field's whole column, width * kIrTimingImageRows bytes, is written before the next
        // field starts; rows are not interleaved.
        out += width * kIrTimingImageRows;
    }
    return image;
}

// Reads the processor name from the first line of the device's alias file under the runtime root,
// named from the two address bytes (3 and 17 give "devices aliases\3-17.prc"), and chooses the
// timer factors from it.
OscType getosctype(Runtime& rt, int adrh, int adrl) {
    OscType o;
    // Kept when the file is missing or cannot be read, so such devices get the 10/8 factors.
    o.processor = QStringLiteral("18F8723");
    const QString name = QLatin1String("devices aliases\\") + QString::number(adrh) +
                         QLatin1Char('-') + QString::number(adrl) + QLatin1String(".prc");
    // A processor name is a short line; anything large is not this file.
    const BoundedRead read = readRegularFile(rt.root.path(name), 64 * 1024);
    switch (read.result) {
        case BoundedRead::Result::Read:
            // Only the first line counts, trimmed and upper-cased, so "18f8722 " matches. An empty
            // file gives an empty name, which takes the 3/4 factors.
            o.processor = splitLines(read.bytes).value(0).trimmed().toUpper();
            break;
        case BoundedRead::Result::Missing:
            break;
        case BoundedRead::Result::NotRegular:
            rt.log.admem(QLatin1String("Error reading processor type: ") + name +
                         QLatin1String(" -> not a regular file but a ") +
                         fileKindName(read.facts.mode));
            break;
        case BoundedRead::Result::TooLarge:
            rt.log.admem(QLatin1String("Error reading processor type: ") + name +
                         QLatin1String(" -> larger than 64 KiB"));
            break;
        case BoundedRead::Result::Failed:
            rt.log.admem(QLatin1String("Error reading processor type: ") + name +
                         QLatin1String(" -> ") + read.error);
            break;
    }
    o.factors.mmmm = 1.0;
    // Only these two names get 10/8; every other name gets 3/4. For example, 1200 counts become
    // 1500 or 900.
    if (o.processor == QLatin1String("18F8722") || o.processor == QLatin1String("18F8723")) {
        o.factors.MUL_IR_TIM = 10;
        o.factors.DIV_IR_TIM = 8;
    } else {
        o.factors.MUL_IR_TIM = 3;
        o.factors.DIV_IR_TIM = 4;
    }
    return o;
}

}  // namespace velmar
