#include "config/upload_engine.h"

#include <algorithm>

#include "base/clock.h"

namespace velmar {

namespace {

constexpr int kMaxErrors = 14;
// A flash-zone frame: count 255, address, zone letter, block index, 248 image bytes, 3 x 255.
constexpr int kZoneData = 248;
constexpr int kZoneFrameSize = 256;
constexpr int kZoneMaxBlocks = 256;  // the index byte numbers them
// Polls resume this long after an upload: configuration and event tables, EEPROM (after a
// finish, after an abort), IR settings, a flash zone (after a finish, also one with refusals,
// which all blocks survived; after an abort).
constexpr int kResumeMs = 7000;
constexpr int kEepromResumeMs = 1200;
constexpr int kEepromAbortResumeMs = 4700;
constexpr int kIrResumeMs = 30000;
constexpr int kZoneResumeMs = 2100;
constexpr int kZoneAbortResumeMs = 5100;
// A firmware block follows its confirmation after 10 ms; the query cycle resumes 2100 ms after a
// clean upgrade, 5100 ms after one with refusals or an abort.
constexpr int kFirmwareNextMs = 10;
constexpr int kFirmwareResumeMs = 2100;
constexpr int kFirmwareErrorResumeMs = 5100;
// The bus is quiet this long after a frame of the PC: a controller has answered by then.
constexpr std::int64_t kQuietMs = 100;

const char* kindName(UploadJob::Kind k) {
    switch (k) {
        case UploadJob::Kind::Configuration:
            return "configuration";
        case UploadJob::Kind::FlashEvents:
            return "flash event tables";
        case UploadJob::Kind::RamEvents:
            return "RAM event tables";
        case UploadJob::Kind::Eeprom:
            return "EEPROM";
        case UploadJob::Kind::FlashZone:
            return "flash zone";
        case UploadJob::Kind::Firmware:
            return "firmware";
        default:
            return "IR settings";
    }
}

std::uint8_t at(const QByteArray& b, int i) {
    return i >= 0 && i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0;
}

}  // namespace

UploadEngine::UploadEngine(Runtime& rt, BusPort& port, MessageDispatcher& messages, QObject* parent)
    : QObject(parent), rt_(rt), port_(port), commands_(rt, port) {
    SendCfg.setInterval(100);
    TimeOut.setInterval(500);
    SendCfg.setTimerType(Qt::PreciseTimer);
    TimeOut.setTimerType(Qt::PreciseTimer);
    connect(&SendCfg, &QTimer::timeout, this, &UploadEngine::SendCfgTick);
    connect(&TimeOut, &QTimer::timeout, this, &UploadEngine::TimeOutTick);
    messages.subscribe<msg::BlockWritten>([this](const msg::BlockWritten& m) { onWritten(m); });
    messages.subscribe<msg::BlockRefused>([this](const msg::BlockRefused&) { onRefused(); });
}

UploadEngine::Timing UploadEngine::timing(UploadJob::Kind kind) {
    switch (kind) {
        case UploadJob::Kind::Configuration:
            return {500, 1000, "Error Writing config to Device"};
        case UploadJob::Kind::FlashEvents:
        case UploadJob::Kind::RamEvents:
            return {3050, 300, "Error Writing Events to Device "};
        case UploadJob::Kind::Eeprom:
            return {3001, 300, "Error Writing eeprom "};
        case UploadJob::Kind::FlashZone:
            return {2200, 500, "Error Writing Zone to Flash Device "};
        case UploadJob::Kind::Firmware:
            return {2200, 100, "Error Writing Firmware to Device "};
        default:
            return {1450, 100, "Error Writing IR settings to Device "};
    }
}

std::vector<QByteArray> UploadEngine::zoneFrames(const UploadJob& job) {
    std::vector<QByteArray> frames;
    const int count = std::max(job.flashSize, 0) / kZoneData + 1;
    frames.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        QByteArray f(kZoneFrameSize, static_cast<char>(255));
        f[1] = static_cast<char>(job.target.high());
        f[2] = static_cast<char>(job.target.low());
        f[3] = job.zone;
        f[4] = static_cast<char>(index % 256);
        const qsizetype from = static_cast<qsizetype>(index) * kZoneData;
        const qsizetype n = std::clamp<qsizetype>(job.image.size() - from, 0, kZoneData);
        if (n > 0)
            f.replace(5, n, job.image.constData() + from, n);
        frames.push_back(std::move(f));
    }
    return frames;
}

bool UploadEngine::refuse(const UploadJob& job, const QString& fault) {
    rt_.log.admem(QLatin1String("Upload refused: ") + QLatin1String(kindName(job.kind)) +
                  QLatin1String(" for ") + job.device + QLatin1String(" -> ") + fault);
    return false;
}

bool UploadEngine::start(UploadJob job) {
    if (active_) {
        rt_.log.admem(QLatin1String("Upload refused while another runs: ") +
                      QLatin1String(kindName(job.kind)) + QLatin1String(" for ") + job.device +
                      QLatin1String(" (") + QLatin1String(kindName(job_.kind)) +
                      QLatin1String(" for ") + job_.device + QLatin1String(" is running)"));
        return false;
    }
    if (job.kind == UploadJob::Kind::FlashZone) {
        const auto inByte = [](int v) { return v >= 0 && v <= 255; };
        if (job.zone == 0)
            return refuse(job, QStringLiteral("no zone letter"));
        if (job.target == DeviceAddress{} || !inByte(job.target.adrh) || !inByte(job.target.adrl))
            return refuse(job, QLatin1String("no valid target address (") + job.target.stem() +
                                   QLatin1Char(')'));
        if (job.flashSize < 0 || job.flashSize > job.image.size())
            return refuse(job, QStringLiteral("flash_size %1 outside the image of %2 bytes")
                                   .arg(job.flashSize)
                                   .arg(job.image.size()));
        if (job.flashSize / kZoneData + 1 > kZoneMaxBlocks)
            return refuse(job, QStringLiteral("flash_size %1 needs more than %2 blocks")
                                   .arg(job.flashSize)
                                   .arg(kZoneMaxBlocks));
        job.blocks = zoneFrames(job);
        if (port_.flags.linkel_addressing) {
            // The Linkel carries 254 bytes: each frame loses its last image byte and the 255s.
            int lost = 0;
            for (const QByteArray& f : job.blocks)
                lost += cutThroughLinkel(f, 252, static_cast<int>(f.size()) - 1, false);
            if (lost > 0)
                rt_.log.admem(QLatin1String("Block cut through the Linkel: zone ") +
                              QLatin1Char(job.zone) + QLatin1String(" to ") + job.device +
                              QStringLiteral(" loses %1 bytes (252-255 of each frame)").arg(lost));
        }
    }
    if (job.kind == UploadJob::Kind::Firmware) {
        const auto inByte = [](int v) { return v >= 0 && v <= 255; };
        if (job.target == DeviceAddress{} || !inByte(job.target.adrh) || !inByte(job.target.adrl))
            return refuse(job, QLatin1String("no valid target address (") + job.target.stem() +
                                   QLatin1Char(')'));
        if (job.firmware.flashSize <= 0 ||
            job.firmware.buff.size() != job.firmware.blocks() * firmware::kBlockData)
            return refuse(job, QStringLiteral("no firmware image"));
        job.blocks.clear();
    } else if (job.blocks.empty()) {
        rt_.log.admem(QLatin1String("Upload refused: no blocks for ") + job.device);
        return false;
    }
    job_ = std::move(job);
    active_ = true;
    index_flash_buff = 0;
    errors_events = 0;
    flash_buff_writ_ok = 0;
    flash_buff_writ_er = 0;
    flash_buff_next = true;
    flash_buff_written_ok = false;
    firstSend_ = true;
    sent_all_bytes_ = false;
    port_.time.holdForUpload(QLatin1String(kindName(job_.kind)) + QLatin1String(" for ") +
                             job_.device);
    // The first block goes out at once when the bus is quiet; within 100 ms of a frame (a poll)
    // the controller's answer would arrive where the block's echo is expected, so it waits.
    const auto last = port_.writer.lastFrameMs();
    const std::int64_t since = last ? rt_.clock.monotonicMs() - *last : kQuietMs;
    const int quietLeft = since >= 0 && since < kQuietMs ? static_cast<int>(kQuietMs - since) : 0;
    if (quietLeft > 0 || job_.firstBlockDelayMs > 0) {
        SendCfg.setInterval(std::max(quietLeft, job_.firstBlockDelayMs));
        SendCfg.start();
    } else {
        SendCfgTick();
    }
    return true;
}

void UploadEngine::stop() {
    SendCfg.stop();
    TimeOut.stop();
    if (!active_)
        return;
    active_ = false;
    port_.time.releaseStopped(BusReason::Upload);
    sent_all_bytes_ = true;
    index_flash_buff = 0;
    flash_buff_next = true;
}

int UploadEngine::cutThroughLinkel(const QByteArray& frame, int from, int to, bool zeroIsFiller) {
    int lost = 0;
    for (int i = from; i <= to && i < frame.size(); ++i) {
        const std::uint8_t b = at(frame, i);
        lost += b != 255 && !(zeroIsFiller && b == 0) ? 1 : 0;
    }
    return lost;
}

bool UploadEngine::sendSingle(const QByteArray& block, const QString& device, const QString& label,
                              int resumeMs, BusReason why) {
    if (active_)
        return false;
    if (port_.flags.linkel_addressing) {
        // The Linkel carries 254 bytes: the block loses bytes 252..254.
        if (const int lost = cutThroughLinkel(block, 252, 254, false); lost > 0)
            rt_.log.admem(QLatin1String("Block cut through the Linkel: ") + label +
                          QLatin1String(" to ") + device +
                          QStringLiteral(" loses %1 bytes (252-254)").arg(lost));
    }
    const bool sent = port_.writer.write_bin_rs232(block, true);
    port_.time.pace(resumeMs, why);
    return sent;
}

void UploadEngine::SendCfgTick() {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral("sned cfg"));
    SendCfg.stop();
    TimeOut.setInterval(1450);
    if (active_)
        routine();
}

void UploadEngine::TimeOutTick() {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral("tmo ut"));
    SendCfg.stop();
    TimeOut.stop();
    if (!active_)
        return;
    flash_buff_written_ok = false;
    flash_buff_next = true;
    SendCfg.setInterval(400);
    SendCfg.start();
    ++errors_events;
}

// The routine of the running upload (the query cycle stays held): send the next block unless
// one is still unconfirmed.
void UploadEngine::routine() {
    const Timing t = timing(job_.kind);
    sent_all_bytes_ = false;
    TimeOut.setInterval(t.timeOutMs);
    TimeOut.start();
    SendCfg.setInterval(t.sendMs);
    if (!flash_buff_next)
        return;
    flash_buff_next = false;
    SendCfg.stop();
    if (errors_events >= kMaxErrors) {
        end(false);
        return;
    }
    const bool firmware = job_.kind == UploadJob::Kind::Firmware;
    const int count = firmware ? job_.firmware.blocks() : static_cast<int>(job_.blocks.size());
    if (index_flash_buff < count) {
        if (firmware)
            sendFirmware();
        else
            send(job_.blocks[static_cast<std::size_t>(index_flash_buff)]);
        if (job_.kind == UploadJob::Kind::Configuration) {
            TimeOut.setInterval(1000);
            TimeOut.start();
        }
        if (firstSend_ && job_.firstTimeOutMs > 0) {
            TimeOut.setInterval(job_.firstTimeOutMs);
            TimeOut.start();
        }
        firstSend_ = false;
        return;
    }
    end(true);
}

void UploadEngine::send(const QByteArray& block) {
    // Through a Linkel the sender's address goes into the frame, which may not grow past 254
    // bytes: the block loses its last bytes. Filler (0 or 255) is no loss worth a word.
    const int n = at(block, 0);
    // A flash zone's loss is told once, at its start.
    if (port_.flags.linkel_addressing && n + 3 > 254 && job_.kind != UploadJob::Kind::FlashZone) {
        if (cutThroughLinkel(block, 252, n, true) > 0)
            rt_.log.admem(QLatin1String("Block cut through the Linkel: ") +
                          QLatin1Char(static_cast<char>(at(block, 3))) + QLatin1String(" to ") +
                          job_.device + QLatin1String(" loses bytes 252-") + QString::number(n));
    }
    port_.writer.write_bin_rs232(block, true);
}

// A firmware block is built and scrambled as it goes out; a scrambler that would not restore
// it is told, and the block sent all the same. It goes without the sender's address.
void UploadEngine::sendFirmware() {
    const firmware::Block block =
        firmware::buildBlock(job_.firmware, index_flash_buff, job_.target);
    if (!block.encodingOk)
        rt_.log.admem(QStringLiteral("Eror encoding"));
    if (port_.flags.tcpgatewayenabled)
        port_.writer.write_bin_rs232_TCP(block.frame);
    else
        port_.writer.write_bin_rs232(block.frame, false);
}

void UploadEngine::end(bool written) {
    const UploadJob job = job_;
    const QByteArray first = job.blocks.empty() ? QByteArray() : job.blocks.front();
    index_flash_buff = 0;
    flash_buff_written_ok = false;
    flash_buff_next = true;
    SendCfg.stop();
    SendCfg.setInterval(100);
    TimeOut.stop();
    errors_events = 0;
    if (!written) {
        const bool targeted = job.target != DeviceAddress{};
        const int high = targeted ? job.target.adrh : at(first, 1);
        const int low = targeted ? job.target.adrl : at(first, 2);
        rt_.log.admem(dateTimeText(rt_.clock.now()) + QLatin1String(" :    ") + job.device +
                      QLatin1String(" ->    ") + QLatin1String(timing(job.kind).error) +
                      QLatin1String(" at Address (") + QString::number(high) + QLatin1Char(',') +
                      QString::number(low) + QLatin1Char(')'));
    }
    // When polls resume: the kind's own time, a flash zone's and a firmware's by how they ended.
    int resumeMs = kResumeMs;
    if (job.kind == UploadJob::Kind::FlashZone) {
        resumeMs = endFlashZone(written, job);
    } else if (job.kind == UploadJob::Kind::Firmware) {
        resumeMs = endFirmware(written, job);
    } else if (written && job.kind == UploadJob::Kind::FlashEvents) {
        rt_.log.admem(QStringLiteral("Write Events Complete"));
        if (!job.ramBlocks.empty()) {
            // The RAM tables follow at once; the query cycle stays held.
            job_ = job;
            job_.kind = UploadJob::Kind::RamEvents;
            job_.blocks = job.ramBlocks;
            job_.ramBlocks.clear();
            job_.firstBlockDelayMs = 0;
            job_.firstTimeOutMs = 0;
            SendCfg.setInterval(300);
            SendCfg.start();
            return;
        }
    } else if (job.kind == UploadJob::Kind::Eeprom) {
        resumeMs = written ? kEepromResumeMs : kEepromAbortResumeMs;
        if (written)
            rt_.log.admem(QStringLiteral("Write EEPROM Complete"));
    } else if (job.kind == UploadJob::Kind::Ir) {
        resumeMs = kIrResumeMs;
        if (written)
            rt_.log.admem(QStringLiteral("Write IR Settings Complete"));
    }
    active_ = false;
    sent_all_bytes_ = true;
    port_.time.releaseAfterUpload(resumeMs);
    for (const Finished& f : finished_)
        f(job, written);
}

// A flash zone's ending: the counts of confirmed and refused blocks, and the query cycle again
// soon after a finish (also one with refusals, which all blocks survived), later after an abort.
int UploadEngine::endFlashZone(bool written, const UploadJob& job) {
    const QString count = QString::number(job.blocks.size());
    if (!written) {
        rt_.log.admem(QLatin1String("Errors upgrading Firmware: ") +
                      QString::number(flash_buff_writ_ok) + QLatin1Char('/') + count +
                      QLatin1String(" blocks"));
    } else {
        if (flash_buff_writ_er == 0 && flash_buff_writ_ok == static_cast<int>(job.blocks.size()))
            rt_.log.admem(QLatin1String("Flash zone Upgraded Succesfully: ") +
                          QString::number(flash_buff_writ_ok) + QLatin1Char('/') + count +
                          QLatin1String("blocks"));
        else
            rt_.log.admem(QLatin1String("Errors upgrading Firmware: ") +
                          QString::number(flash_buff_writ_er) + QLatin1Char('/') + count +
                          QLatin1String(" blocks"));
    }
    flash_buff_writ_ok = 0;
    flash_buff_writ_er = 0;
    return written ? kZoneResumeMs : kZoneAbortResumeMs;
}

// A firmware upgrade's ending. Only a clean one tells the controller "ePROK" (its program is
// whole); after refusals or an abort the query cycle resumes later and the controller stays in
// its loader.
int UploadEngine::endFirmware(bool written, const UploadJob& job) {
    const QString count = QString::number(job.firmware.blocks());
    const bool clean =
        written && flash_buff_writ_er == 0 && flash_buff_writ_ok == job.firmware.blocks();
    if (clean) {
        rt_.log.admem(QLatin1String("Firmware Upgraded Succesfully: ") +
                      QString::number(flash_buff_writ_ok) + QLatin1Char('/') + count +
                      QLatin1String("blocks"));
        commands_.run_command(job.target, QByteArrayLiteral("ePROK"));
    } else {
        rt_.log.admem(QLatin1String("Errors upgrading Firmware: ") +
                      QString::number(written ? flash_buff_writ_er : flash_buff_writ_ok) +
                      QLatin1Char('/') + count + QLatin1String(" blocks"));
    }
    flash_buff_writ_ok = 0;
    flash_buff_writ_er = 0;
    return clean ? kFirmwareResumeMs : kFirmwareErrorResumeMs;
}

int UploadEngine::firmwareNextDelayMs(std::int64_t heardUs, std::int64_t nowUs) {
    // The pause counts from the acknowledgement's last byte: the silence that ended its block and
    // the event loop's turn are part of it. Rounded up, it is never shorter.
    if (heardUs <= 0 || nowUs < heardUs)
        return kFirmwareNextMs;
    const std::int64_t left = kFirmwareNextMs * 1000 - (nowUs - heardUs);
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void UploadEngine::onWritten(const msg::BlockWritten& m) {
    // An acknowledgement while no block is on its way (no upload runs, or the block was already
    // given up by its time-out and waits to be sent again) changes nothing: counted, it would
    // skip the next block.
    if (!active_ || flash_buff_next)
        return;
    ++index_flash_buff;
    ++flash_buff_writ_ok;
    errors_events = 0;
    flash_buff_written_ok = true;
    flash_buff_next = true;
    SendCfg.setInterval(
        job_.kind == UploadJob::Kind::Firmware ? firmwareNextDelayMs(m.heardUs, steadyUs()) : 800);
    TimeOut.stop();
    SendCfg.start();
}

void UploadEngine::onRefused() {
    if (!active_ || flash_buff_next)
        return;
    flash_buff_written_ok = false;
    flash_buff_next = true;
    SendCfg.setInterval(500);
    SendCfg.start();
    TimeOut.stop();
    ++errors_events;
    ++flash_buff_writ_er;
}

}  // namespace velmar
