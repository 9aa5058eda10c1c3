#pragma once

#include <QByteArray>
#include <QChar>
#include <array>
#include <cstdint>

namespace velmar {

// The 14 memory blocks a room controller keeps its IR codes in and an Outrel the actions of its
// radio remotes, in sending order: `irmem` ("p", the codes' high bytes), `irmem2` ("x", their
// low bytes), `irextdevm` (123, the external codes' types), `irextdev1` .. `irextdev6`
// (124..129, the external codes' six bytes, most significant first), `ireventaliase`,
// `ireventalias1` .. `ireventalias4` (130..134, the user functions' event bytes). Each is a
// frame image of 259 bytes: 254, adrh, adrl, the command letter, then 255 wherever nothing is
// set. Positions 0..254 reach the wire.
inline constexpr int kIrBlockCount = 14;
inline constexpr int kIrBlockSize = 259;
using IrBlocks = std::array<QByteArray, kIrBlockCount>;

enum IrBlockIndex : int {
    irmem = 0,
    irmem2 = 1,
    irextdevm = 2,
    irextdev1 = 3,      // .. irextdev6 = 8
    ireventaliase = 9,  // .. ireventalias4 = 13
};

// Every block filled with 255, its bytes 0..3 set.
IrBlocks emptyIrBlocks(int adrh, int adrl);

// `hextochars`: 16 x value(c1) + value(c2) for the digits "0".."9", "A".."F", "a".."f"; a
// character that is not a hexadecimal digit takes the value of the digit before it (0 for c1).
std::uint8_t hextochars(QChar c1, QChar c2);

}  // namespace velmar
