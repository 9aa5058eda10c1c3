/*
 * Keeps the loaded device's 25 programs in `profiles` and moves them between three forms: the
 * ".pro" text lines (parsePro and proLines, used by ReadProfiles and SaveProfiles), the 1501-byte
 * program image (profileImage and decode_profiles), and the five EEPROM blocks cut from any image
 * (eepromBlocks). The form's fields meet the table through selectProgram and saveProfile, and both
 * emit `changed`. An upload runs uploadRefusal first, then write_eeprom, then hands the blocks to
 * the upload engine; updateProfiles saves the ".pro" before that. A device with address high 1
 * takes its image from the heating source's records instead of the table and is addressed as 1-1.
 */
#include "config/profiles.h"

#include <algorithm>

#include "base/chkint.h"

namespace velmar {

namespace {

// 24 output lines, 8 pairs of limits and the program number: 24 + 16 + 1 = 41 lines per program,
// 1025 for all 25.
constexpr int kLinesPerProgram = 41;
// Polls resume this long after the engine refused the programs' upload.
constexpr int kRefusedResumeMs = 10000;

// The limits of a program without ".pro", by input.
constexpr std::int32_t defaultMin(int input) {
    return input == 1 || input == 2 ? 600 : 0;
}
constexpr std::int32_t defaultMax(int input) {
    return input == 1 || input == 2 ? 604 : 1023;
}

}  // namespace

// Every entry starts at the defaults, so a device whose ".pro" is never read still has programs.
// The timer only gets its interval here and is started by downloadProfiles. Every MemoryBank
// message goes to Read_EepromProfiles, which routes it by the read's state.
Profiles::Profiles(Runtime& rt, BusPort& port, MessageDispatcher& messages, Commands& commands,
                   UploadEngine& engine, LoadedDevice& config)
    : rt_(rt), port_(port), commands_(commands), engine_(engine), config_(config) {
    profiles.fill(defaultProfile());
    EepromRead.setInterval(kReadTickMs);
    connect(&EepromRead, &QTimer::timeout, this, &Profiles::EepromReadTick);
    messages.subscribe<msg::MemoryBank>(
        [this](const msg::MemoryBank& m) { Read_EepromProfiles(m); });
}

profile Profiles::defaultProfile() {
    profile p;
    for (int n = 0; n < 8; ++n) {
        p.adcmin[static_cast<std::size_t>(n)] = defaultMin(n);
        p.adcmax[static_cast<std::size_t>(n)] = defaultMax(n);
    }
    return p;
}

ProfileTable Profiles::parsePro(const QStringList& lines) {
    ProfileTable table;
    table.fill(defaultProfile());
    for (int i = 0; i < kPrograms; ++i) {
        profile& p = table[static_cast<std::size_t>(i)];
        const int base = i * kLinesPerProgram;
        for (int j = 0; j < 24; ++j)
            p.o[static_cast<std::size_t>(j)] = lines.value(base + j) == QLatin1String("1");
        for (int n = 0; n < 8; ++n) {
            const auto un = static_cast<std::size_t>(n);
            p.adcmin[un] = chkint(lines.value(base + 24 + 2 * n), 0, 1023, defaultMin(n));
            p.adcmax[un] = chkint(lines.value(base + 25 + 2 * n), 0, 1023, defaultMax(n));
        }
        p.profileno = chkint(lines.value(base + 40), 0, 1023, 255);
    }
    return table;
}

// Writes the fields in the order parsePro reads them; only outputs 1..24 are written.
QStringList Profiles::proLines(const ProfileTable& table) {
    QStringList lines;
    lines.reserve(kPrograms * kLinesPerProgram);
    for (int i = 0; i < kPrograms; ++i) {
        const profile& p = table[static_cast<std::size_t>(i)];
        for (int j = 0; j < 24; ++j)
            lines << (p.o[static_cast<std::size_t>(j)] ? QStringLiteral("1") : QStringLiteral("0"));
        for (int n = 0; n < 8; ++n)
            lines << QString::number(p.adcmin[static_cast<std::size_t>(n)])
                  << QString::number(p.adcmax[static_cast<std::size_t>(n)]);
        lines << QString::number(p.profileno);
    }
    return lines;
}

// Program i fills bytes 40i .. 40i + 39: output j is bit j % 8 of byte j / 8 (output index 10 is
// bit 2 of byte 1), each input's minimum then maximum as two big-endian bytes from byte 3 (600
// becomes 0x02 0x58), bytes 35..38 stay 255 and byte 39 holds i. Bytes 1000..1500 stay 255.
QByteArray Profiles::profileImage(const ProfileTable& table) {
    QByteArray image(kImageSize, static_cast<char>(255));
    for (int i = 0; i < kPrograms; ++i) {
        const profile& p = table[static_cast<std::size_t>(i)];
        char* b = image.data() + i * kProgramBytes;
        // The buffer starts at 255, so an output that is off must clear its bit.
        for (int j = 0; j < 24; ++j) {
            if (p.o[static_cast<std::size_t>(j)])
                b[j / 8] = static_cast<char>(b[j / 8] | (1 << (j % 8)));
            else
                b[j / 8] = static_cast<char>(b[j / 8] & ~(1 << (j % 8)));
        }
        for (int n = 0; n < 8; ++n) {
            const std::int32_t lo = p.adcmin[static_cast<std::size_t>(n)];
            const std::int32_t hi = p.adcmax[static_cast<std::size_t>(n)];
            b[3 + 4 * n] = static_cast<char>((lo >> 8) & 0xFF);
            b[4 + 4 * n] = static_cast<char>(lo & 0xFF);
            b[5 + 4 * n] = static_cast<char>((hi >> 8) & 0xFF);
            b[6 + 4 * n] = static_cast<char>(hi & 0xFF);
        }
        b[39] = static_cast<char>(i);
    }
    return image;
}

// Block k carries image bytes from (k - 1) x 248 at positions 5..255, and positions 256..258 stay
// 255. Example: bank 2 holds image bytes 248..498, so consecutive banks share three bytes.
std::array<QByteArray, Profiles::kBanks> Profiles::eepromBlocks(const QByteArray& image, int h,
                                                                int l) {
    std::array<QByteArray, kBanks> blocks;
    for (int k = 1; k <= kBanks; ++k) {
        QByteArray& b = blocks[static_cast<std::size_t>(k - 1)];
        b = QByteArray(kBlockSize, static_cast<char>(255));
        b[0] = static_cast<char>(254);
        b[1] = static_cast<char>(h);
        b[2] = static_cast<char>(l);
        b[3] = 7;
        b[4] = static_cast<char>(k);
        const int from = (k - 1) * kBankStride;
        // An image that ends before the bank's offset gives n = 0 and leaves the block at 255
        // after its header.
        const int n = std::clamp<int>(static_cast<int>(image.size()) - from, 0, 251);
        if (n > 0)
            b.replace(5, n, image.constData() + from, n);
    }
    return blocks;
}

// Each record is cut or padded with 255 to 25 bytes before bytes 23 and 24 are overwritten with
// its index. Records past the 40th are dropped, so the records fill at most bytes 0..999.
QByteArray Profiles::thermelImage(const std::vector<QByteArray>& records) {
    QByteArray image(kImageSize, static_cast<char>(255));
    const int count = std::min<int>(static_cast<int>(records.size()), kThermelPrograms);
    for (int i = 0; i < count; ++i) {
        QByteArray r = records[static_cast<std::size_t>(i)].left(kThermelRecord);
        r.resize(kThermelRecord, static_cast<char>(255));
        r[23] = static_cast<char>(i);
        r[24] = static_cast<char>(i);
        image.replace(i * kThermelRecord, kThermelRecord, r);
    }
    return image;
}

// Reads the layout profileImage writes; `at` yields 255 past the image's end, so a short image
// decodes to outputs on and limits of 255 x 256 + 255 = 65535.
ProfileTable Profiles::decode_profiles(const QByteArray& image) {
    auto at = [&image](int i) -> int {
        return i < image.size() ? static_cast<std::uint8_t>(image[i]) : 255;
    };
    ProfileTable table;
    table.fill(defaultProfile());
    for (int i = 0; i < kPrograms; ++i) {
        profile& p = table[static_cast<std::size_t>(i)];
        const int b = i * kProgramBytes;
        for (int j = 0; j < 24; ++j)
            p.o[static_cast<std::size_t>(j)] = (at(b + j / 8) >> (j % 8)) & 1;
        for (int n = 0; n < 8; ++n) {
            p.adcmin[static_cast<std::size_t>(n)] = at(b + 3 + 4 * n) * 256 + at(b + 4 + 4 * n);
            p.adcmax[static_cast<std::size_t>(n)] = at(b + 5 + 4 * n) * 256 + at(b + 6 + 4 * n);
        }
        p.profileno = at(b + 39);
    }
    return table;
}

// Example: address 3-17 gives "devices aliases\3-17.pro".
QString Profiles::proFile() const {
    return QLatin1String("devices aliases\\") + QString::number(config_.wasadrh) +
           QLatin1Char('-') + QString::number(config_.wasadrl) + QLatin1String(".pro");
}

void Profiles::ReadProfiles() {
    // Missing or unreadable (logged): the defaults.
    const auto lines = rt_.logFiles.readLines(proFile(), LogFiles::Missing::Silent);
    if (!lines) {
        profiles.fill(defaultProfile());
        return;
    }
    profiles = parsePro(*lines);
}

// The folder is made first so that the first save of a device can be written.
bool Profiles::SaveProfiles() {
    rt_.root.makeDir(QStringLiteral("devices aliases"));
    return rt_.logFiles.writeLines(proFile(), proLines(profiles));
}

// A negative k changes nothing and emits nothing. A k of 25 or more is still stored in `selected`
// but loads no fields. Negative limits are raised to 0 before chooseIndex receives them.
void Profiles::selectProgram(int k, bool loadFields) {
    if (k < 0)
        return;
    selected = k;
    if (loadFields && k < kPrograms) {
        const profile& p = profiles[static_cast<std::size_t>(k)];
        DeviceSettings& s = config_.settings;
        for (std::size_t j = 0; j < 24; ++j)
            s.DevOut[j] = p.o[j] ? QStringLiteral("1") : QStringLiteral("0");
        for (std::size_t n = 0; n < 8; ++n) {
            // An input without a list (a temperature input of a device whose calibration is not
            // known) keeps its field: a save then keeps the program's limits.
            const QStringList& list = config_.thresholds[n];
            if (list.isEmpty())
                continue;
            s.AdcL[n] = chooseIndex(list, std::max(0, p.adcmin[n]));
            s.AdcH[n] = chooseIndex(list, std::max(0, p.adcmax[n]));
        }
    }
    emit changed();
}

// An output is on when its text sits past the first entry of the on/off list. A limit whose field
// has no selection becomes 0, and inputs without a threshold list keep their stored limits. Only
// memory changes here; SaveProfiles writes the file.
bool Profiles::saveProfile(const QString& typed) {
    const int k = static_cast<int>(config_.settings.programs.indexOf(typed));
    if (k < 0 || k >= kPrograms)
        return false;
    selected = k;
    profile& p = profiles[static_cast<std::size_t>(k)];
    const DeviceSettings& s = config_.settings;
    for (std::size_t j = 0; j < 24; ++j)
        p.o[j] = valueLists().onOff.indexOf(s.DevOut[j]) > 0;
    for (std::size_t n = 0; n < 8; ++n) {
        if (config_.thresholds[n].isEmpty())
            continue;
        p.adcmin[n] = s.AdcL[n].selected() ? s.AdcL[n].index : 0;
        p.adcmax[n] = s.AdcH[n].selected() ? s.AdcH[n].index : 0;
    }
    p.profileno = k;
    emit changed();
    return true;
}

// `why` is set only when there is no heating source, and callers log only a non-empty reason.
std::optional<std::vector<QByteArray>> Profiles::thermelRecords(QString* why) {
    if (!config_.thermel) {
        *why = QStringLiteral("the heating controller is not configured");
        return std::nullopt;
    }
    // The source has logged which program file is at fault: `why` stays empty.
    return config_.thermel->programRecords();
}

// The heating controller's blocks always carry address 1-1, whatever the loaded low byte is.
std::optional<std::array<QByteArray, Profiles::kBanks>> Profiles::write_eeprom() {
    if (config_.wasadrh == 1) {
        QString why;
        const auto records = thermelRecords(&why);
        if (!records) {
            if (!why.isEmpty())
                rt_.log.admem(QLatin1String("Upload refused: heater.evs -> ") +
                              config_.settings.DName + QLatin1String(": ") + why);
            return std::nullopt;
        }
        return eepromBlocks(thermelImage(*records), 1, 1);
    }
    return eepromBlocks(profileImage(profiles), config_.wasadrh, config_.wasadrl);
}

QString Profiles::uploadRefusal() const {
    if (config_.current < 0)
        return QStringLiteral("no device is loaded");
    if (reading_)
        return QStringLiteral("its EEPROM is being read");
    if (engine_.busy())
        return QStringLiteral("another upload is running");
    return {};
}

bool Profiles::refuseUpload(const QString& fault) {
    rt_.log.admem(QLatin1String("Upload refused: EEPROM for ") + config_.settings.DName +
                  QLatin1String(" -> ") + fault);
    return false;
}

bool Profiles::uploadEeprom() {
    if (const QString fault = uploadRefusal(); !fault.isEmpty())
        return refuseUpload(fault);
    const auto blocks = write_eeprom();
    if (!blocks)
        return false;
    UploadJob job;
    job.kind = UploadJob::Kind::Eeprom;
    job.device = config_.settings.DName;
    // The controller takes bytes 0..254 of each block: the count byte and what it counts.
    for (const QByteArray& b : *blocks)
        job.blocks.push_back(b.left(255));
    // The target comes from the header of the first block, so a heating upload goes to 1-1.
    job.target = {static_cast<std::uint8_t>((*blocks)[0][1]),
                  static_cast<std::uint8_t>((*blocks)[0][2])};
    BusHold hold(port_.time, BusReason::Preparation);
    if (!engine_.start(std::move(job))) {
        hold.releaseAfter(kRefusedResumeMs);
        return false;
    }
    return true;
}

// The log line comes before the checks, so a refused attempt is logged as well. A failed ".pro"
// write stops the upload.
bool Profiles::updateProfiles() {
    rt_.log.admem(QLatin1String("Update profile for device: ") + config_.settings.DName);
    if (const QString fault = uploadRefusal(); !fault.isEmpty())
        return refuseUpload(fault);
    // The heating controller's programs are its program files.
    if (config_.wasadrh != 1 && !SaveProfiles())
        return refuseUpload(proFile() + QLatin1String(" could not be written"));
    return uploadEeprom();
}

}  // namespace velmar
