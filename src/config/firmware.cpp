/*
 * Locates, checks and descrambles firmware images and cuts them into block frames. loadController
 * and loadSensel first resolve the processor type from an optional ".prc" file. They then build
 * the ".bin" name and pass it to loadFile. loadFile reads the key from "firmware.cfg" before the
 * firmware file, so a key fault names that file. It then unpacks the bounded read into an Image.
 * buildBlock later takes any block index of such an Image. Every failure is returned as text
 * through an optional fault pointer rather than thrown.
 */
#include "config/firmware.h"

#include <algorithm>
#include <cstring>

#include "base/chkint.h"
#include "base/names.h"
#include "base/text_file.h"

namespace velmar::firmware {

namespace {

const QString kKeyFile = QStringLiteral("firmware.cfg");
// Far more than any firmware file: a larger one is not read at all.
constexpr std::int64_t kMaxFileBytes = 4 * 1024 * 1024;

// Callers may pass a null fault pointer when they do not need the text.
void setFault(QString* fault, const QString& text) {
    if (fault)
        *fault = text;
}

QString readFault(const BoundedRead& r) {
    switch (r.result) {
        case BoundedRead::Result::Missing:
            return QStringLiteral("file not found");
        case BoundedRead::Result::NotRegular:
            return QLatin1String("not a regular file (") + fileKindName(r.facts.mode) +
                   QLatin1Char(')');
        case BoundedRead::Result::TooLarge:
            return QStringLiteral("file larger than %1 bytes").arg(kMaxFileBytes);
        default:
            return QLatin1String("cannot read the file: ") + r.error;
    }
}

}  // namespace

std::optional<Key> readKey(const DataRoot& root, QString* fault) {
    // The key must fill nine lines, each read and range-checked in turn. The first value becomes
    // the seed and the other eight fill key.c.
    const BoundedRead r = readRegularFile(root.path(kKeyFile), 4096);
    if (r.result != BoundedRead::Result::Read) {
        setFault(fault, readFault(r));
        return std::nullopt;
    }
    const QStringList lines = splitLines(r.bytes);
    std::array<std::uint8_t, 9> v{};
    for (int i = 0; i < 9; ++i) {
        const QString line = lines.value(i).trimmed();
        const auto n = parseInt32(line);
        // The missing-line case is tested first, so a short file reports "line N missing" rather
        // than a number error.
        if (i >= lines.size() || !n || *n < 0 || *n > 255) {
            setFault(fault, i >= lines.size()
                                ? QStringLiteral("line %1 missing").arg(i + 1)
                                : QStringLiteral("line %1 \"%2\" is not a number 0..255")
                                      .arg(i + 1)
                                      .arg(line.left(40)));
            return std::nullopt;
        }
        v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*n);
    }
    Key key;
    key.seed = v[0];
    std::copy(v.begin() + 1, v.end(), key.c.begin());
    return key;
}

QString prcFile(DeviceAddress address) {
    return QLatin1String("devices aliases\\") + address.stem() + QLatin1String(".prc");
}

std::optional<QString> processorType(const DataRoot& root, DeviceAddress address,
                                     const QString& fallback, QString* fault) {
    // Without the ".prc" file the fallback is returned and nothing is read.
    bool exists = false;
    const QString path = root.path(prcFile(address), &exists);
    if (!exists)
        return fallback;
    const BoundedRead r = readRegularFile(path, 4096);
    if (r.result != BoundedRead::Result::Read) {
        setFault(fault, readFault(r));
        return std::nullopt;
    }
    // The first line is used as it stands; only isValidName decides whether it is accepted.
    const QString chip = splitLines(r.bytes).value(0);
    if (!isValidName(chip)) {
        setFault(fault, QLatin1String("the processor \"") + chip.left(40) +
                            QLatin1String("\" is not a valid file name part"));
        return std::nullopt;
    }
    return chip;
}

QString controllerFile(DeviceAddress address, const QString& chip) {
    QString prefix = QStringLiteral("comp_");
    // For example, (254, 3) gives "ethcomp_", and (1, x) gives "heart_" whatever x is.
    if (address.adrh == 1)
        prefix = QStringLiteral("heart_");
    else if (address.adrh == 254)
        prefix = address.adrl == 254 ? QStringLiteral("ethcomm_") : QStringLiteral("ethcomp_");
    return prefix + chip + QLatin1String(".bin");
}

QString senselFile(bool io, const QString& chip) {
    return (io ? QLatin1String("inextio_") : QLatin1String("inext_")) + chip +
           QLatin1String(".bin");
}

std::optional<Image> unpack(const QByteArray& file, int maxImage, const Key& key, QString* fault) {
    if (file.size() < 3) {
        setFault(fault, QStringLiteral("file of %1 bytes has no length field").arg(file.size()));
        return std::nullopt;
    }
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(file[i]); };
    // The length is big-endian over three bytes. For example, 00 01 F4 gives 500. Bytes past 3 +
    // length are ignored.
    const int length = byte(0) << 16 | byte(1) << 8 | byte(2);
    if (length == 0) {
        setFault(fault, QStringLiteral("image length 0"));
        return std::nullopt;
    }
    if (length > maxImage) {
        setFault(fault,
                 QStringLiteral("image length %1 larger than %2 bytes").arg(length).arg(maxImage));
        return std::nullopt;
    }
    if (file.size() < 3 + length) {
        setFault(fault, QStringLiteral("image length %1 but only %2 bytes follow")
                            .arg(length)
                            .arg(file.size() - 3));
        return std::nullopt;
    }
    Image image;
    image.flashSize = length;
    // For example, with length 500, blocks() is 500 div 248 + 1 = 3. The buffer is then 744 bytes,
    // and the last 244 of them are 255.
    image.buff = QByteArray(image.blocks() * kBlockData, static_cast<char>(255));
    std::memcpy(image.buff.data(), file.constData() + 3, static_cast<std::size_t>(length));
    // Each byte descrambles from the bytes before it only: the fill past the image is left as it
    // is (255), as the controller expects.
    decrypt_firmw(reinterpret_cast<std::uint8_t*>(image.buff.data()),
                  static_cast<std::size_t>(length), key);
    return image;
}

Block buildBlock(const Image& image, int index, DeviceAddress target) {
    std::array<std::uint8_t, kFrameImage> m;
    m.fill(255);
    m[0] = kFrameCount;
    m[1] = target.high();
    m[2] = target.low();
    m[3] = 255;
    // The index's high part is 253 plus index div 256, capped at 255. For example, block 300 gives
    // 254 and then 44, and block 600 gives 255 and then 88.
    m[4] = static_cast<std::uint8_t>(253 + std::min(index / 256, 2));
    m[5] = static_cast<std::uint8_t>(index % 256);
    const qsizetype from = static_cast<qsizetype>(index) * kBlockData;
    // A block wholly past the buffer copies nothing and keeps its 255 fill after the header.
    const qsizetype n = std::clamp<qsizetype>(image.buff.size() - from, 0, kBlockData);
    if (n > 0)
        std::memcpy(m.data() + 6, image.buff.constData() + from, static_cast<std::size_t>(n));
    const std::array<std::uint8_t, kFrameImage> plain = m;
    load_encrypt(m.data());
    Block block;
    // Only the first kFrameSize bytes of the scrambled image form the frame.
    block.frame = QByteArray(reinterpret_cast<const char*>(m.data()), kFrameSize);
    load_decrypt(m.data());
    // A copy is descrambled in place and compared with the plain frame over bytes 0..254.
    block.encodingOk = std::equal(m.begin(), m.begin() + 255, plain.begin());
    return block;
}

namespace {

Loaded loadFile(const DataRoot& root, const QString& file, int maxImage) {
    Loaded out;
    out.file = file;
    QString fault;
    const auto key = readKey(root, &fault);
    if (!key) {
        out.file = kKeyFile;
        out.fault = fault;
        return out;
    }
    const BoundedRead r = readRegularFile(root.path(file), kMaxFileBytes);
    if (r.result != BoundedRead::Result::Read) {
        out.fault = readFault(r);
        return out;
    }
    // unpack writes its fault straight into out.fault, and out.file stays the firmware file.
    out.image = unpack(r.bytes, maxImage, *key, &out.fault);
    return out;
}

Loaded refusedPrc(DeviceAddress address, const QString& fault) {
    Loaded out;
    out.file = prcFile(address);
    out.fault = fault;
    return out;
}

}  // namespace

Loaded loadController(const DataRoot& root, DeviceAddress address) {
    QString fault;
    const auto chip = processorType(root, address, QStringLiteral("18F8723"), &fault);
    if (!chip)
        return refusedPrc(address, fault);
    return loadFile(root, controllerFile(address, *chip), kMaxImage);
}

Loaded loadSensel(const DataRoot& root, int module, bool io) {
    const DeviceAddress address{kSenselHigh, module};
    QString fault;
    const auto chip = processorType(root, address, QStringLiteral("18F4523"), &fault);
    if (!chip)
        return refusedPrc(address, fault);
    return loadFile(root, senselFile(io, *chip), kSenselMaxImage);
}

}  // namespace velmar::firmware
