// The verified read of a controller's EEPROM programs ("Download Profiles"): each bank asked with
// 05 0A 0F n until two consecutive copies agree, then the programs compared with what an upload
// of the loaded device would write.
#include <QTimer>
#include <algorithm>

#include "config/profiles.h"

namespace velmar {

namespace {

// The bus is quiet this long after a frame of the PC: a controller has answered by then.
constexpr std::int64_t kQuietMs = 100;

}  // namespace

bool Profiles::downloadProfiles() {
    const QString name = config_.settings.DName;
    auto refuse = [this, &name](const QString& fault) {
        rt_.log.admem(QLatin1String("Error reading EEPROM of ") + name + QLatin1String(": ") +
                      fault);
        return false;
    };
    if (config_.current < 0)
        return refuse(QStringLiteral("no device is loaded"));
    // A request would take the place of an upload block's echo.
    if (engine_.busy() || port_.time.uploading())
        return refuse(QStringLiteral("an upload is running"));
    // The read holds the bus until it ends; a read already running starts over.
    if (!reading_)
        port_.time.hold(BusReason::EepromRead, name);
    image_ = QByteArray(kImageSize, '\0');
    disablekeeloqdet = true;
    EepromRead.start(kReadTickMs);
    readok = false;
    current_bank = 0;
    veryfication = false;
    copies_ = 0;
    copy_.clear();
    reading_ = true;
    readFrom_ = {config_.wasadrh, config_.wasadrl};
    readName_ = name;
    // Within 100 ms of the PC's last frame (a poll) the controller's answer would arrive where
    // the request's echo is expected: the first request waits for the quiet bus. The later ones
    // follow a bank message, the controller's answer.
    const int serial = ++readSerial_;
    const auto last = port_.writer.lastFrameMs();
    const std::int64_t since = last ? rt_.clock.monotonicMs() - *last : kQuietMs;
    if (since >= 0 && since < kQuietMs)
        QTimer::singleShot(static_cast<int>(kQuietMs - since), this, [this, serial] {
            if (reading_ && serial == readSerial_ && current_bank == 0 && !readok)
                requestBank(1);
        });
    else
        requestBank(1);
    emit changed();
    return true;
}

void Profiles::requestBank(int n) {
    // Nothing goes out while an upload runs; the read's tick ends it if no answer comes.
    if (port_.time.uploading())
        return;
    commands_.run_command(readFrom_, QByteArray("\x05\x0A\x0F", 3) + static_cast<char>(n));
}

void Profiles::Read_EepromProfiles(const msg::MemoryBank& m) {
    if (!disablekeeloqdet) {
        if (radioBanks)
            radioBanks(m);
        return;
    }
    if (!reading_)
        return;
    const int t = std::max(0, rt_.flags.TCP_INDEX_INC);
    auto at = [&m](int i) -> int {
        return i >= 0 && i < m.block.size() ? static_cast<std::uint8_t>(m.block[i]) : -1;
    };
    // Only the bank being read, from the controller being read.
    if (m.bank != current_bank || at(t) != readFrom_.adrh || at(t + 1) != readFrom_.adrl)
        return;
    readok = true;
    ++copies_;
    const QByteArray data = m.block.mid(t + 3, kBankData);
    if (data.size() < kBankData) {
        // A cut copy is compared with nothing: the next one starts the pair again.
        veryfication = false;
    } else if (!veryfication) {
        copy_ = data;
        veryfication = true;
    } else if (data == copy_) {
        const int offset = current_bank * kBankStride;
        image_.replace(offset, std::min<int>(kBankData, kImageSize - offset), data);
        ++current_bank;
        veryfication = false;
        copies_ = 0;
    } else {
        // Each copy is compared with the one before: a spoiled copy is not kept as the reference.
        copy_ = data;
    }
    if (current_bank >= kBanks) {
        finishRead();
        return;
    }
    if (copies_ >= kMaxCopies) {
        failRead();
        return;
    }
    requestBank(current_bank + 1);
}

void Profiles::EepromReadTick() {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral("eeprom reads"));
    if (!reading_) {
        EepromRead.stop();
        return;
    }
    const bool answered = readok;
    readok = false;
    requestBank(current_bank + 1);
    if (!answered)
        failRead();
}

void Profiles::endRead(int queryMs) {
    reading_ = false;
    EepromRead.stop();
    disablekeeloqdet = false;
    veryfication = false;
    copies_ = 0;
    port_.time.release(BusReason::EepromRead, queryMs);
}

void Profiles::failRead() {
    rt_.log.admem(QLatin1String("Error reading EEPROM of ") + readName_ + QLatin1String(": bank ") +
                  QString::number(current_bank + 1));
    endRead(2222);
    emit changed();
}

void Profiles::compare(const QByteArray& expected, int programs, int size) {
    QStringList differing;
    for (int i = 0; i < programs; ++i) {
        if (image_.mid(i * size, size) != expected.mid(i * size, size))
            differing << QString::number(i);
    }
    if (differing.isEmpty())
        rt_.log.admem(QLatin1String("EEPROM matches the programs of ") + readName_);
    else
        rt_.log.admem(QLatin1String("EEPROM differs from the programs of ") + readName_ +
                      QLatin1String(": ") + differing.join(QLatin1String(", ")));
}

void Profiles::finishRead() {
    // The programs in memory are the loaded device's: another one loaded meanwhile gets none of
    // this controller's.
    if (DeviceAddress{config_.wasadrh, config_.wasadrl} != readFrom_) {
        rt_.log.admem(QLatin1String("Error reading EEPROM of ") + readName_ + QLatin1String(": ") +
                      config_.settings.DName + QLatin1String(" was loaded meanwhile"));
        endRead(2222);
        emit changed();
        return;
    }
    rt_.log.admem(QStringLiteral("Read EEPROM Successfully"));
    endRead(1111);
    if (readFrom_.adrh == 1) {
        // The heating controller's programs are its program files' records, not Outrel programs.
        QString why;
        const auto records = thermelRecords(&why);
        if (!records) {
            rt_.log.admem(
                QLatin1String("EEPROM of ") + readName_ + QLatin1String(" not compared: ") +
                (why.isEmpty() ? QStringLiteral("the heating programs cannot be read") : why));
        } else {
            const int count = std::min<int>(static_cast<int>(records->size()), kThermelPrograms);
            compare(thermelImage(*records), count, kThermelRecord);
        }
        emit changed();
        return;
    }
    // What an upload would write, before the programs read take the table's place.
    const QByteArray expected = profileImage(profiles);
    profiles = decode_profiles(image_);
    selectProgram(selected, config_.settings.CheckBox2);
    compare(expected, kPrograms, kProgramBytes);
    const QString file = proFile();
    if (!rt_.root.exists(file)) {
        rt_.root.makeDir(QStringLiteral("devices aliases"));
        if (rt_.logFiles.writeLines(file, proLines(profiles)))
            rt_.log.admem(QLatin1String("Programs of ") + readName_ +
                          QLatin1String(" read from the controller into ") + file);
    }
}

}  // namespace velmar
