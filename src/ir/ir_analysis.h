#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ir/ir_timing.h"

namespace velmar {

// The analysis of a captured IR signal: the controller's counts turned into durations, the
// durations matched against the protocol rows of the timing table, RC-5 decoding, and the timing
// row learned from an unknown remote. Pure functions: what they would report comes back as
// lines (memo lines for the operator, log lines for the event log), nothing is written.
namespace ir {

// Correction constants: added to a mark (`calibrateh`) and to a space (`calibratel`).
inline constexpr int calibrateh = -50;
inline constexpr int calibratel = 50;
// `IredBuffer`: alternating mark and space durations in microseconds, the first mark first.
inline constexpr int kBufferSize = 256;
// A capture carries 125 counts (250 bytes, high byte first).
inline constexpr int kCaptureCounts = 125;
// The rows the recognition tries; learned rows (from 24 on) only go to the controller.
inline constexpr int kRecognisedRows = 24;
// `irdetectedtype` when nothing was recognised; the RC-5 type.
inline constexpr int kNoType = 255;
inline constexpr int kRc5Type = 7;

using IredBuffer = std::array<std::int32_t, kBufferSize>;
using Counts = std::array<std::uint16_t, kCaptureCounts>;

// The 125 counts of an "r" message whose sender address is at `at` (the message start plus
// `TCP_INDEX_INC`): the count k is bytes at+4+2k (high) and at+5+2k (low); bytes past the
// block read as 0.
Counts countsFromMessage(const QByteArray& block, int at);
// Entries 0..124 := ((count x 4) div 3 x 24) div `FOSC` (unsigned, in that order); the rest 0.
// A `FOSC` below 1 counts as 1.
IredBuffer durationsFromCounts(const Counts& counts, int FOSC);
// N: the index of the last non-zero entry among 0..254, plus one (1 when all are zero).
int signalLength(const IredBuffer& B);

// True when the two durations differ by more than 20 % (a > 1.2 b or b > 1.2 a).
bool notthesame(std::int64_t a, std::int64_t b);
// b when a x 110 < b x 100 (b is more than 10 % above a), else a.
std::int64_t getmax(std::int64_t a, std::int64_t b);

// "#" + the code in upper-case hexadecimal without leading zeros ("#81").
QString resultText(std::uint64_t code);
// A code text as the lists keep it: "$" + type index + "#" + hexadecimal ("$2#81").
QString irCodeText(int type, std::uint64_t code);
// Whether `text` is such a code text (and nothing else: "$255Unknown Remote Type" is not).
bool isIrCodeText(const QString& text);

// `CheckPulseSpaceWidth`: the first of rows 0..23 the signal of length N matches, with its code
// (the frame's first bit at bit 0). `memo` holds "Device Type: <name> Code: #<hex>" for a match;
// `log` the reason of every rejected row ("header", "pulself+spacelf", "spce ht", ...).
struct RowMatch {
    int row = -1;
    std::uint64_t code = 0;
    QStringList memo;
    QStringList log;
};
RowMatch CheckPulseSpaceWidth(const IredBuffer& B, int N, const std::vector<IrTiming>& rows);

// `check_RC05`: the RC-5 code (toggle bit cleared), or -1 when the signal is no RC-5 frame.
std::int64_t check_RC05(const IredBuffer& B, int N);

// The learning's derivation (`TryToGetRemoteType` up to the table): the timing row the signal
// suggests, unnamed, or nothing when no frame end is found or the frame is shorter than 15
// entries to it. Ambiguous bit counts add the memo lines naming `tablePath` (the table's file).
std::optional<IrTiming> deriveIrTiming(const IredBuffer& B, int N, const QString& tablePath,
                                       QStringList& memo);
// The first of `records` with no field that differs (`notthesame`) from `learned`, -1 for none.
int closeIrTiming(const IrTiming& learned, const std::vector<IrTiming>& records);
// `TryToGetRemoteType`: the row to append to a table holding `records`, named "LEARNED#" +
// (record count + 1), or nothing (too short, or close to a record).
std::optional<IrTiming> TryToGetRemoteType(const IredBuffer& B, int N,
                                           const std::vector<IrTiming>& records,
                                           const QString& tablePath, QStringList& memo);

// The whole analysis of one capture, as the reply to "eIRSCAN" runs it.
struct AnalysisInput {
    // The table's records in order: rows 0..23 are recognised, all are compared when learning.
    const std::vector<IrTiming>* records = nullptr;
    // "Learn Code": derive a row when no row matches.
    bool learn = false;
    // The table's file, named by the learning's memo lines.
    QString tablePath;
    // The device's remote type ("SONY", "PHILIPS", "N/A") when it is checked (`irwarn`).
    std::optional<QString> remoteType;
};
struct Analysis {
    int N = 1;
    int irdetectedtype = kNoType;
    std::uint64_t code = 0;
    // The capture button's caption: "#<hex>", or "Unknown Remote Type".
    QString result;
    // "$<type>#<hex>", empty when no code was found.
    QString codeText;
    QStringList memo;
    QStringList log;
    std::optional<IrTiming> learned;
};
Analysis analyseCapture(const IredBuffer& B, const AnalysisInput& input);

}  // namespace ir
}  // namespace velmar
