#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "base/device_address.h"
#include "bus/bus_port.h"
#include "bus/messages.h"
#include "config/firmware.h"
#include "events/commands.h"
#include "log/runtime.h"

namespace velmar {

// One upload: its kind (which decides the timings, texts and ending), the device it programs
// and its blocks in sending order (frame images, count byte first).
struct UploadJob {
    enum class Kind { Configuration, FlashEvents, RamEvents, Eeprom, Ir, FlashZone, Firmware };
    Kind kind = Kind::Configuration;
    QString device;
    std::vector<QByteArray> blocks;
    // Flash event tables: the RAM tables that follow at once (`RRRAM`).
    std::vector<QByteArray> ramBlocks;
    // The controller the blocks go to; the lines that name the upload's address use it.
    DeviceAddress target{};
    // The wait before the first block and that block's time-out; 0: the kind's own.
    int firstBlockDelayMs = 0;
    int firstTimeOutMs = 0;
    // A flash zone: its letter ("t" the IR timings, "a" the access cards, ...), the image and
    // its length (`flash_size`); the engine cuts the frames itself: `flash_size` div 248 + 1
    // blocks of 248 image bytes, bytes past the image's end sent as 255.
    char zone = 0;
    QByteArray image{};
    int flashSize = 0;
    // Firmware: the descrambled image (block count x 248 bytes, `image` unused); each block is
    // built and scrambled as it goes out, to `target`, without the sender's address.
    firmware::Image firmware{};
};

// The upload engine: one block at a time, each confirmed by the controller ("lOKWRROM") before
// the next goes out; a refusal ("lERWRROM") or silence sends the same block again, and 14 failed
// attempts in a row abandon the upload with a line naming the device and its address. Driven by
// `SendCfg` (the next block) and `TimeOut` (the controller did not answer). While it runs it
// holds bus time (the query cycle and the minute's time wait), and its end says when polls
// resume. One upload at a time: a start while one runs is refused and logged. Main thread only.
class UploadEngine : public QObject {
    Q_OBJECT
  public:
    UploadEngine(Runtime& rt, BusPort& port, MessageDispatcher& messages,
                 QObject* parent = nullptr);

    // Starts at block 0 with no errors counted: the first block goes out at once, or once the
    // bus has been quiet 100 ms since the PC's last frame, or after the job's first-block delay
    // when it has one. False (logged, nothing sent) while another upload runs, when the job has
    // no blocks, or for a flash zone without a letter or a target, with a `flash_size` outside
    // 0 .. the image's length, or with more blocks than the frame's index byte can number.
    bool start(UploadJob job);
    bool busy() const { return active_; }
    // True while a firmware upgrade runs (captured IR signals are ignored meanwhile).
    bool firmwareRunning() const { return active_ && job_.kind == UploadJob::Kind::Firmware; }
    // The running upload's kind and device (for refusals naming it).
    const UploadJob& running() const { return job_; }
    // False while an upload runs.
    bool sent_all_bytes() const { return sent_all_bytes_; }
    // `stopConfigurationTimers`: both timers stop; a running upload is abandoned silently.
    void stop();

    // A single block outside an upload ("Program Extenders", the radio codes' "Update"): refused
    // while an upload runs (false, nothing sent; the caller has said why), never advancing one.
    // Through a Linkel the loss is told once, "Block cut through the Linkel: <label> to
    // <device> loses <n> bytes (252-254)"; the next poll comes `resumeMs` later. False when the
    // block could not be sent.
    bool sendSingle(const QByteArray& block, const QString& device, const QString& label,
                    int resumeMs, BusReason why = BusReason::SingleBlock);
    // How many of `frame`'s bytes `from`..`to` a Linkel cuts that carry something: not the
    // filler 255 (nor 0, with `zeroIsFiller`).
    static int cutThroughLinkel(const QByteArray& frame, int from, int to, bool zeroIsFiller);

    // The wait before the next firmware block: 10 ms after the acknowledgement's last byte
    // (`heardUs`, steadyUs; 0 when not known), of which `nowUs` - `heardUs` have passed.
    static int firmwareNextDelayMs(std::int64_t heardUs, std::int64_t nowUs);

    // The timers' ticks (tests drive them directly).
    void SendCfgTick();
    void TimeOutTick();

    // Each listener is told when an upload ends: true when every block was written.
    using Finished = std::function<void(const UploadJob& job, bool written)>;
    void onFinished(Finished listener) { finished_.push_back(std::move(listener)); }

    QTimer SendCfg;
    QTimer TimeOut;
    int index_flash_buff = 0;
    bool flash_buff_next = true;
    bool flash_buff_written_ok = false;
    int errors_events = 0;
    // Blocks of the running upload confirmed ("lOKWRROM") and refused ("lERWRROM").
    int flash_buff_writ_ok = 0;
    int flash_buff_writ_er = 0;

    // The frame images of a flash-zone upload: [255][h][l][zone][index mod 256], 248 image
    // bytes from index x 248, then 255 255 255.
    static std::vector<QByteArray> zoneFrames(const UploadJob& job);

  private:
    struct Timing {
        int timeOutMs;
        int sendMs;
        const char* error;
    };
    static Timing timing(UploadJob::Kind kind);
    bool refuse(const UploadJob& job, const QString& fault);
    void routine();
    void send(const QByteArray& block);
    void end(bool written);
    // Each returns when polls resume.
    int endFlashZone(bool written, const UploadJob& job);
    int endFirmware(bool written, const UploadJob& job);
    void sendFirmware();
    void onWritten(const msg::BlockWritten& m);
    void onRefused();

    Runtime& rt_;
    BusPort& port_;
    UploadJob job_;
    bool active_ = false;
    bool sent_all_bytes_ = true;
    bool firstSend_ = false;  // the upload's first block has not gone out yet
    std::vector<Finished> finished_;
    Commands commands_;  // "ePROK" after a firmware upgrade
};

}  // namespace velmar
