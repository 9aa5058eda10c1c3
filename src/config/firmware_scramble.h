#pragma once

// The firmware files' scrambling, shared by the manager and the bus simulator: plain bytes, no
// Qt, nothing else included.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmar::firmware {

// The producer's constants of the firmware files: the seed S and C1..C8.
struct Key {
    std::uint8_t seed = 0;
    std::array<std::uint8_t, 8> c{};
};

// The descrambler covers the first 128 512 bytes of the image buffer.
inline constexpr std::size_t kDescrambledBytes = 128512;

// The key byte for position i >= 1, from the running value r and the plain byte before.
inline std::uint8_t firmwareStep(const Key& key, std::uint8_t r, std::uint8_t plainBefore,
                                 std::size_t i) {
    unsigned v = r ^ plainBefore;
    if ((i & 6) == 6)
        v ^= key.c[0];
    if ((i & 8) != 0)
        v ^= key.c[1];
    if ((i & 7) == 7)
        v ^= key.c[2];
    if ((i & 9) == 9)
        v ^= key.c[3];
    if ((i & 1) != 0)
        v ^= key.c[4];
    if ((i & 2) != 0)
        v ^= key.c[5];
    if ((i & 4) != 0)
        v ^= key.c[6];
    if ((i & 5) == 5)
        v ^= key.c[7];
    return static_cast<std::uint8_t>((v ^ (i & 255) ^ (i / 64)) & 255);
}

// `decrypt_firmw`: descrambles buf[0 .. min(size, 128 512) - 1] in place.
inline void decrypt_firmw(std::uint8_t* buf, std::size_t size, const Key& key) {
    const std::size_t n = size < kDescrambledBytes ? size : kDescrambledBytes;
    if (n == 0)
        return;
    buf[0] ^= key.seed;
    std::uint8_t r = key.seed;
    for (std::size_t i = 1; i < n; ++i) {
        r = firmwareStep(key, r, buf[i - 1], i);
        buf[i] ^= r;
    }
}

// The inverse of `decrypt_firmw` (how the producer builds a file; tests and the bench use it).
inline void encrypt_firmw(std::uint8_t* buf, std::size_t size, const Key& key) {
    const std::size_t n = size < kDescrambledBytes ? size : kDescrambledBytes;
    if (n == 0)
        return;
    std::uint8_t r = key.seed;
    std::uint8_t plainBefore = buf[0];
    buf[0] ^= key.seed;
    for (std::size_t i = 1; i < n; ++i) {
        r = firmwareStep(key, r, plainBefore, i);
        plainBefore = buf[i];
        buf[i] ^= r;
    }
}

// A block frame image as the scrambler sees it: bytes 0..256 (the frame is 0..253, the rest is
// scrambled along but never sent).
inline constexpr std::size_t kFrameImage = 257;

// `load_encrypt`: scrambles m[8..256] in place with the frame's own bytes.
inline void load_encrypt(std::uint8_t* m) {
    m[8] = static_cast<std::uint8_t>(m[8] ^ (m[7] & 0x55) ^ (m[6] & 0xAA));
    for (std::size_t i = 9; i < kFrameImage; ++i) {
        unsigned v = m[i] ^ m[i - 1];
        if ((i & 2) != 0)
            v ^= m[0];
        if ((i & 8) != 0)
            v ^= m[1];
        m[i] = static_cast<std::uint8_t>(v);
    }
}

// `load_decrypt`: the inverse of `load_encrypt`. Byte i comes back from bytes 0, 1 and i - 1
// only, so a frame whose tail (254..256) was never sent still restores 8..253.
inline void load_decrypt(std::uint8_t* m, std::size_t end = kFrameImage) {
    unsigned a = (m[7] & 0x55) ^ (m[6] & 0xAA);
    m[8] = static_cast<std::uint8_t>(m[8] ^ a);
    for (std::size_t i = 9; i < end; ++i) {
        a ^= m[i - 1];
        if ((i & 2) != 0)
            a ^= m[0];
        if ((i & 8) != 0)
            a ^= m[1];
        a &= 255;
        m[i] = static_cast<std::uint8_t>(m[i] ^ a);
    }
}

}  // namespace velmar::firmware
