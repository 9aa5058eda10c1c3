#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "sim/bus_frames.h"
#include "sim/controller.h"

namespace velmar::sim {

struct BusSettings {
    bool linkelAddressing = false;
    ProgramAnswer programAnswer = ProgramAnswer::Ok;
    int turnaroundMs = 1;  // from the end of the PC's frame to an echo or a status answer
    int textPauseMs = 50;  // from the PC's "OK" to "lEXEC" or a programming acknowledgement
};

// Something a controller writes to the PC, delayMs after the frame that caused it.
struct Transmission {
    int delayMs = 0;
    QByteArray bytes;
};

// A memory block for a controller: its command letter names a configuration block ("w", "u",
// "W", "U") or an event table ("0".."9", ":", "A".."K"), or its payload is at least 37 bytes
// (every memory block is, no command is).
bool isProgrammingBlock(const QByteArray& payload);

// A flash-zone frame (payload: zone letter "t" or "a", block index, 248 data bytes, 3 x 255):
// the PC's count-255 image, 253 payload bytes, or 249 when the Linkel cut the frame to 254.
bool isZoneFrame(const QByteArray& payload, bool linkelAddressing);
inline constexpr int kZoneBlockData = 248;

// A firmware block (payload: 255, index high 253..255, index low, 248 scrambled bytes), as the
// PC sends it on a direct bus without its own address.
bool isFirmwareBlock(const QByteArray& payload, bool linkelAddressing);
// The block's index and its 248 image bytes restored with the block descrambler;
// `destination` is the address the frame went to (the scrambler mixes it in).
std::pair<int, QByteArray> firmwareBlockData(const QByteArray& payload, Address destination);

// The controllers on the bus and how they answer the PC. Not thread-safe; the simulator guards
// it.
class Bus {
  public:
    // Fails for a taken address, the broadcast address 0-0 and the PC's 254-254.
    bool add(Address address, ControllerType type, QString* error = nullptr);
    Controller* find(Address address);
    const Controller* find(Address address) const;
    const std::vector<Controller>& controllers() const { return controllers_; }

    // The answers to one frame from the PC. A frame addressed to 0-0 is answered by the first
    // controller (in the order added) that is not silent, so that answers never collide.
    //   "q": the status block (turnaround); nothing from a controller without a status frame;
    //   "OK": confirms the controller's last echo; after an "eEV..." frame it sends "lEXEC",
    //     after a programming block "lOKWRROM" or "lERWRROM" (text pause), "lERWRROM" also for
    //     a block the controller has no memory for (Controller::takesBlock); a written zone
    //     frame also goes into the controller's zone image, a firmware block into its program;
    //     after "eFCLR" the program is erased, after "ePROK" marked whole, after "eADRCH" h l
    //     the controller moves to h-l (unless that address is taken or reserved); after "eIRSCAN"
    //     the controller's next queued IR reply, if any, its delay after the "OK"; after a bank
    //     read request (05 0A 0F n) the bank message (Eeprom::answer, turnaround), unless the
    //     controller answers no more requests; an acknowledged EEPROM write block
    //     ([7][bank] data) also goes into the controller's EEPROM;
    //     the external controller keeps an acknowledged Sensel masks block ([251][module letter
    //     "a".."e"] masks) per module, and a confirmed zone command (252, 97 + z, ...) sets its
    //     status frame's zone byte to z; after "eLRNRF" the radio code set for the controller,
    //     once (text pause);
    //   any other frame longer than 5 bytes: the echo (turnaround).
    // `complete` is false when silence ended the frame before its length byte was reached; such
    // a frame is ignored, except with Linkel addressing when it is exactly 2 bytes short: the PC's
    // binary writer counts the destination address in the length byte of frames into which it
    // inserts its own address.
    std::vector<Transmission> onFrame(const QByteArray& frame, bool complete);

    BusSettings settings;

  private:
    Controller* target(Address destination);
    // The answers to the PC's "OK" for the controller's last echoed frame.
    std::vector<Transmission> onConfirmation(Controller& c);
    // A confirmed programming block: stores it as the controller's answer allows and returns
    // the acknowledgement text ("lOKWRROM", "lERWRROM" or none).
    QByteArray onProgrammingBlock(Controller& c, const QByteArray& block);

    std::vector<Controller> controllers_;
};

}  // namespace velmar::sim
