#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "log/runtime.h"

namespace velmar {

// One row of the IR timing table ("db\AllIR.db", table "AllIR"): a remote control protocol's
// timings, in the table's column order. Durations in microseconds.
struct IrTiming {
    QString Name;
    int HeaderH = 0;
    int HeaderL = 0;
    int FMod = 0;
    int FModDuty = 0;
    int MaxBits = 0;
    int SpaceBit = 255;
    int SpaceLength = 0;
    int SpacePulseLength = 0;
    int PulseH = 0;
    int PulseL = 0;
    int SpaceH = 0;
    int SpaceL = 0;
    int StopBit = 0;
    int FooterH = 0;
    int FooterL = 0;
    int RepeatAfter = 0;
    int MultipleTimes = 0;
    int RepeatDelay = 0;
    bool operator==(const IrTiming&) const = default;
};

// The 18 integer columns of a row, in the table's order (`HeaderH` .. `RepeatDelay`); the
// column names of the table are "Name" followed by these.
inline constexpr int kIrTimingFields = 18;
const char* const* irTimingFieldNames();
int& irTimingField(IrTiming& row, int field);
int irTimingField(const IrTiming& row, int field);

// The 24 built-in protocol rows, in their order ("SONY20" .. "LG").
const std::vector<IrTiming>& builtInIrTimings();

// `maxirtimingcount`'s limit: the rows the controller's timing zone takes from the table.
inline constexpr int kMaxIrTimingCount = 255;
// The timing image: 17 columns of 256 entries each (28 bytes a row) ...
inline constexpr int kIrTimingImageRows = 256;
inline constexpr int irtimingmaxindex = 7168;
// ... followed by 256 bytes of 255, so that the last zone block ends in 255s.
inline constexpr int kIrTimingImageSize = irtimingmaxindex + 256;

// The factors that turn a duration into the controller's timer counts:
// c = v x `MUL_IR_TIM` x `mmmm` / `DIV_IR_TIM`.
struct IrTimingFactors {
    int MUL_IR_TIM = 3;
    int DIV_IR_TIM = 2;
    double mmmm = 1.0;
    bool operator==(const IrTimingFactors&) const = default;
};

// The timing image `irtiming` of the rows (row index = position; rows past the given ones and
// past 255 are zero): kIrTimingImageSize bytes. A duration's count is rounded half to even and
// kept within 0..65535 (a count too large for the controller's timer becomes its longest
// time); stored is its 16-bit two's complement, low byte first. One-byte columns hold the
// value's low byte.
QByteArray irTimingImage(const std::vector<IrTiming>& rows, const IrTimingFactors& factors);

// `getosctype`: the processor of the controller adrh-adrl, line 1 of
// "devices aliases\<adrh>-<adrl>.prc" upper-cased ("18F8723" without the file), and the timing
// factors for it: "18F8722" and "18F8723" count at 10 / 8, every other processor at 3 / 4.
// A file that cannot be read is logged and taken as missing.
struct OscType {
    QString processor;
    IrTimingFactors factors;
};
OscType getosctype(Runtime& rt, int adrh, int adrl);

}  // namespace velmar
