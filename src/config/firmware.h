#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "base/data_root.h"
#include "base/device_address.h"
#include "config/firmware_scramble.h"

namespace velmar {

// Firmware images: the producer's constants ("firmware.cfg"), the file that fits a controller or
// a Sensel module, the checks of that file and its descrambled image, and the block frames.
// Everything here is checked and built before anything goes on the bus.
namespace firmware {

inline constexpr int kBlockData = 248;
// The longest image of a controller and of a Sensel module (more overruns its program memory).
inline constexpr int kMaxImage = 128511;
inline constexpr int kSenselMaxImage = 30208;
// A block frame image: count byte 253, address, 255, index high (253..255), index low, 248
// image bytes; 256 bytes handed to the writer, which sends 0..253.
inline constexpr int kFrameCount = 253;
inline constexpr int kFrameSize = 256;
inline constexpr int kSenselHigh = 85;

// `flash_size` div 248 + 1: an image of a multiple of 248 bytes gets one more block of 255s.
inline int blockCount(int flashSize) {
    return flashSize / kBlockData + 1;
}

// "firmware.cfg" in the data root: lines 1..9 are S and C1..C8, each a decimal 0..255. Nothing
// when the file is missing or unreadable or a line is not such a number; `fault` tells which.
std::optional<Key> readKey(const DataRoot& root, QString* fault);

// The processor named by the first line of "devices aliases\<h>-<l>.prc"; `fallback` without
// the file. Nothing when the line is not a valid name (it becomes part of a file name).
std::optional<QString> processorType(const DataRoot& root, DeviceAddress address,
                                     const QString& fallback, QString* fault);
// "devices aliases\<h>-<l>.prc"
QString prcFile(DeviceAddress address);

// The firmware file of a controller: "heart_" for the heating controller (high 1), "ethcomm_"
// for the Linkel (254,254), "ethcomp_" for another 254, "comp_" else; then chip + ".bin".
QString controllerFile(DeviceAddress address, const QString& chip);
// A Sensel module's: "inext" (or "inextio" for the SN2) + "_" + chip + ".bin".
QString senselFile(bool io, const QString& chip);

// A descrambled image: `buff` holds the blocks' bytes (block count x 248), 255 from `flashSize`
// on.
struct Image {
    QByteArray buff;
    int flashSize = 0;
    int blocks() const { return blockCount(flashSize); }
};

// Checks a firmware file's contents (bytes 0..2 the image length L, most significant first,
// then the scrambled image) and descrambles the image. Nothing, with the fault, when L is 0,
// larger than `maxImage` or the file is shorter than 3 + L.
std::optional<Image> unpack(const QByteArray& file, int maxImage, const Key& key, QString* fault);

// One block's frame as it is sent: built, scrambled (`load_encrypt`), and checked by restoring
// a copy (`load_decrypt`): `encodingOk` false when bytes 0..254 did not come back.
struct Block {
    QByteArray frame;
    bool encodingOk = true;
};
Block buildBlock(const Image& image, int index, DeviceAddress target);

// Everything an upgrade needs, checked: the data-root-relative file name and its image; or the
// file at fault (the ".bin", the ".prc" or "firmware.cfg") and why.
struct Loaded {
    QString file;
    std::optional<Image> image;
    QString fault;  // empty when `image` is there
};
// A controller's firmware (processor type default "18F8723").
Loaded loadController(const DataRoot& root, DeviceAddress address);
// Sensel module 1..5 (address 85, module; processor default "18F4523").
Loaded loadSensel(const DataRoot& root, int module, bool io);

}  // namespace firmware
}  // namespace velmar
