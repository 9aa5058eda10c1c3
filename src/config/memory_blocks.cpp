/*
 * Builds the blank IR memory blocks for a controller address and turns two hexadecimal characters
 * into one byte.
 */
#include "config/memory_blocks.h"

#include "base/chkint.h"

namespace velmar {

namespace {

constexpr std::uint8_t kLetters[kIrBlockCount] = {'p', 'x', 123, 124, 125, 126, 127,
                                                  128, 129, 130, 131, 132, 133, 134};

}  // namespace

IrBlocks emptyIrBlocks(int adrh, int adrl) {
    IrBlocks blocks;
    for (int b = 0; b < kIrBlockCount; ++b) {
        QByteArray block(kIrBlockSize, '\xFF');
        block[0] = static_cast<char>(254);
        block[1] = static_cast<char>(adrh);
        block[2] = static_cast<char>(adrl);
        block[3] = static_cast<char>(kLetters[b]);
        blocks[static_cast<std::size_t>(b)] = block;
    }
    return blocks;
}

// Example: '3' and 'z' give high 3; if 'z' has no digit value, low repeats 3, so the result is 16
// x 3 + 3 = 51.
std::uint8_t hextochars(QChar c1, QChar c2) {
    int high = hexDigit(c1);
    if (high < 0)
        high = 0;
    int low = hexDigit(c2);
    if (low < 0)
        low = high;
    return static_cast<std::uint8_t>(16 * high + low);
}

}  // namespace velmar
