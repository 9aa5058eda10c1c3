#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/device_address.h"
#include "bus/bus_port.h"
#include "bus/messages.h"
#include "config/loaded_device.h"
#include "config/upload_engine.h"
#include "events/commands.h"
#include "log/runtime.h"

namespace velmar {

// One program of an Outrel: its 24 outputs and the limits of its eight analogue inputs.
struct profile {
    std::array<bool, 35> o{};  // o1..o35 at 0..34; only o1..o24 are used
    std::array<std::int32_t, 8> adcmin{};
    std::array<std::int32_t, 8> adcmax{};
    std::int32_t profileno = 255;

    bool operator==(const profile&) const = default;
};

using ProfileTable = std::array<profile, 27>;  // entries 0..24 are used

// The programs of the loaded device ("devices aliases\H-L.pro"), the EEPROM blocks they make,
// their upload and their verified read back from the controller. Owned by `Configuration`;
// works on whatever device it has loaded. The heating controller (address high 1) takes its
// programs from the heating folder's program files instead (`LoadedDevice::thermel`).
class Profiles : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPrograms = 25;
    static constexpr int kProgramBytes = 40;
    static constexpr int kImageSize = 1501;
    static constexpr int kBlockSize = 259;
    static constexpr int kBanks = 5;
    // Image bytes from one bank to the next, and the image bytes a bank message carries.
    static constexpr int kBankStride = 248;
    static constexpr int kBankData = 249;
    // The heating controller's programs: 25-byte records, at most 40.
    static constexpr int kThermelRecord = 25;
    static constexpr int kThermelPrograms = 40;
    // A read gives up on a bank whose copies have not agreed by the 10th.
    static constexpr int kMaxCopies = 10;
    static constexpr int kReadTickMs = 2000;

    // `device`: the configuration's loaded device.
    Profiles(Runtime& rt, BusPort& port, MessageDispatcher& messages, Commands& commands,
             UploadEngine& engine, LoadedDevice& device);

    // The defaults of a device without ".pro": all outputs off, limits 0..1023, but 600..604
    // for inputs 2 and 3.
    static profile defaultProfile();
    // ".pro" lines to the table and back (1025 lines, 41 a program; a missing or bad line takes
    // the field's default, an output is on only for exactly "1").
    static ProfileTable parsePro(const QStringList& lines);
    static QStringList proLines(const ProfileTable& table);
    // The 1501-byte image of the table (programs 0..24, 40 bytes each, 255 elsewhere), and the
    // five 259-byte blocks [254][h][l][7][k] + image bytes (k-1)*248 .. of any image.
    static QByteArray profileImage(const ProfileTable& table);
    static std::array<QByteArray, kBanks> eepromBlocks(const QByteArray& image, int h, int l);
    // The heating controller's image: record i at 25i, its bytes 23 and 24 the number i.
    static QByteArray thermelImage(const std::vector<QByteArray>& records);
    // `decode_profiles`: the programs of an image read back (`profileno` from byte 39).
    static ProfileTable decode_profiles(const QByteArray& image);

    // `ReadProfiles`: the table from the loaded device's ".pro", or the defaults.
    void ReadProfiles();
    // `SaveProfiles`: the table into the loaded device's ".pro" (temp + rename). False, logged,
    // on a write failure.
    bool SaveProfiles();
    // Picking entry k of `ComboBox65`; with `loadFields` program k goes into the form's
    // `DevOut`, `AdcL`, `AdcH` (an input without a threshold list keeps its field).
    void selectProgram(int k, bool loadFields);
    // "Save Profile": the entry whose text is `typed` is selected and gets the form's fields;
    // false (nothing changes) when no entry of programs 0..24 has that text.
    bool saveProfile(const QString& typed);
    // `write_eeprom`: the five blocks for the loaded device. Nothing (logged, naming the file at
    // fault) when the heating controller's programs cannot be read.
    std::optional<std::array<QByteArray, kBanks>> write_eeprom();
    // The EEPROM upload of the loaded device's programs: every check first, then the upload
    // engine's EEPROM job (the query cycle resumes 10000 ms after the engine refuses it). False
    // when refused (logged).
    bool uploadEeprom();
    // "Update Profiles": logged, `SaveProfiles` (not for the heating controller, whose programs
    // live in its program files), `uploadEeprom`.
    bool updateProfiles();
    // "Download Profiles": the verified read of the five banks from the loaded device: each bank
    // asked until two consecutive copies agree, at most 10 copies; an `EepromRead` tick without
    // an answer since the one before ends it (after one last request). The banks read are
    // compared with what `write_eeprom` builds. False when refused (logged).
    bool downloadProfiles();
    bool reading() const { return reading_; }

    // `Read_EepromProfiles`: a bank message. During a read only the bank being read from the
    // device being read counts; outside a read it goes to `radioBanks`.
    void Read_EepromProfiles(const msg::MemoryBank& m);
    // The `EepromRead` tick (tests drive it directly).
    void EepromReadTick();

    ProfileTable profiles;
    // `ComboBox65`: the selected entry (its texts are the device's `programs`).
    int selected = 0;
    // The read's state: banks verified (0..5), the next copy is compared, a bank has arrived
    // since the last `EepromRead` tick, banks go to the read (not to the radio codes).
    int current_bank = 0;
    bool veryfication = false;
    bool readok = false;
    bool disablekeeloqdet = false;
    std::function<void(const msg::MemoryBank&)> radioBanks;
    QTimer EepromRead;

  signals:
    void changed();

  private:
    QString proFile() const;
    // Why an upload cannot start now (empty: it can), and its log line.
    QString uploadRefusal() const;
    bool refuseUpload(const QString& fault);
    // The heating controller's records; nothing, with the reason, when there are none to take.
    std::optional<std::vector<QByteArray>> thermelRecords(QString* why);
    void requestBank(int n);
    void endRead(int queryMs);
    void failRead();
    void finishRead();
    void compare(const QByteArray& expected, int programs, int size);

    Runtime& rt_;
    BusPort& port_;
    Commands& commands_;
    UploadEngine& engine_;
    LoadedDevice& config_;

    bool reading_ = false;
    int readSerial_ = 0;  // tells a read's delayed first request from a later read's
    DeviceAddress readFrom_{};
    QString readName_;
    QByteArray image_;
    QByteArray copy_;  // the last copy of the bank being read
    int copies_ = 0;   // copies of that bank so far
};

}  // namespace velmar
