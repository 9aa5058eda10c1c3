#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

#include "bus/bus_port.h"
#include "config/device_requests.h"
#include "config/upload_engine.h"
#include "events/commands.h"
#include "log/runtime.h"

namespace velmar {

class Configuration;
class DeviceRegistry;

// The "Sensels" page of an Outrel: which inputs of each Sensel module raise an alarm or a
// warning in each zone, kept in eleven files of "devices aliases\" ("Sensel m.ext" the alarm
// masks, "Sensel mw.ext" the warning masks of module m = 1..5, one line per zone, and
// "Sensel zones.ext" the zone names); programming one module's masks into the Outrel and
// switching its active zone.
//
// A mask is 32 characters "0"/"1": "000", then input 29 down to input 1, so that input k is
// character 33 - k (from 1). Only the 29 detector inputs are edited here.
class SenselMasks : public QObject {
    Q_OBJECT
  public:
    static constexpr int kModules = 5;
    static constexpr int kInputs = 29;
    static constexpr int kMaskLength = 32;
    static constexpr int kDefaultZones = 28;
    // The block carries zones 0..24.
    static constexpr int kProgrammedZones = 25;
    static constexpr int kBlockSize = 258;
    static constexpr std::uint8_t kMasksCommand = 251;
    static constexpr std::uint8_t kZoneCommand = 252;
    static constexpr int kExtendersPauseMs = 5100;
    static constexpr int kZonePauseMs = 3507;
    // The name file holds inputs 1..39; 30..39 are internal signals.
    static constexpr int kNameLines = 39;

    using Boxes = std::array<bool, kInputs>;  // input k at k - 1

    // `names`: the device registry whose input names (30..39) go into a rewritten ".nam"; without
    // it they are taken from the ".nam" file itself.
    SenselMasks(Runtime& rt, BusPort& port, Commands& commands, UploadEngine& engine,
                Configuration& config, const DeviceRegistry* names = nullptr);

    // Relative names of the files ("devices aliases\Sensel 1.ext", ...).
    static QString alarmFile(int module);
    static QString warningFile(int module);
    static QString zonesFile();
    static QString namesFile(int module);
    // What a missing file stands for: 28 masks of 32 "0"; the zones "0".."25", "-", "-".
    static QStringList defaultMasks();
    static QStringList defaultZones();
    // The default name of input k (1..39): "Input k" for 1..29, then "30", "31", "32", "Tamper",
    // "Low Voltage Detected", "Alarm Horn", "Alarm Light", "37", "38", "39".
    static QString defaultInputName(int k);

    // A mask into boxes: padded with "0" to 32 characters, input k set by "1", cleared by "0",
    // left as it is by anything else.
    static void encodeMask(const QString& mask, Boxes& boxes);
    // The boxes as a mask ("000" + inputs 29..1).
    static QString maskOf(const Boxes& boxes);
    // Eight mask characters read as a binary number, most significant first; only a text of
    // exactly eight characters counts ("1" is 1, anything else 0), any other gives 0.
    static std::uint8_t charfrombinstring(const QString& eight);
    // The four bytes of a mask, inputs 1..8 first.
    static std::array<std::uint8_t, 4> maskBytes(const QString& mask);
    // The module's programming block: [254][h][l][251][module letter "a".."e"], then for zone
    // z = 0..24 at 5 + 10z the alarm mask's four bytes, 255, the warning mask's four bytes, 255;
    // 255 elsewhere. A zone past either list's end counts as all "0".
    static QByteArray extenderBlock(int adrh, int adrl, int module, const QStringList& alarms,
                                    const QStringList& warnings);

    // What picking an Outrel does (`SenselShow`): the eleven files read, module 1, zone 0, and
    // the zone list handed to `onZones`.
    void load();
    // The eleven files again: each missing (or unreadable, logged) one alone takes its default.
    void readFiles();
    // Module m (1..5): its captions from "Sensel m.nam", then the current zone's masks shown.
    void selectModule(int m);
    // Zone z (index of the zone list): its masks of the current module into the boxes.
    void selectZone(int z);

    // The alarm boxes from a mask (short masks pad with "0").
    void encodesensel(const QString& mask);
    // The warning boxes from a mask; a mask shorter than 32 characters leaves them as they are.
    void encodesenselw(const QString& mask);
    // The boxes into the current module's entry of the selected zone (both lists).
    void decodesensel();

    void setAlarm(int k, bool on);
    void setWarning(int k, bool on);
    void selectAllAlarms(bool on);
    void selectAllWarnings(bool on);

    // "Update Local": `decodesensel`, then the eleven files written (one that holds its lines
    // already is left untouched). False when a file could not be written (logged).
    bool updateLocal();
    // "Change Name" on input box k (1..29) of the current module: the caption (a name failing
    // the naming rule keeps the old one, logged), then "Sensel m.nam" rewritten: lines 1..29
    // the captions, 30..39 the internal signals' names. False when nothing was written.
    bool renameInput(int k, const QString& name);
    // "Program Extenders": the current module's block sent once to the loaded device, the query
    // cycle paused 5100 ms. Returns why it was refused (logged, nothing sent), empty when sent.
    QString programExtenders();
    // "Activate Zone": 252, 97 + z, 255, 255, 255 to the loaded device, then the query cycle
    // paused 3507 ms. Returns why it was refused (logged, nothing sent), empty when sent.
    QString activateZone();

    // `ComboBox67`..`ComboBox71` and `ComboBox73`..`ComboBox77`: the mask lists of modules 1..5.
    std::array<QStringList, kModules> alarmMasks;
    std::array<QStringList, kModules> warningMasks;
    // `ComboBox66`: the zone list.
    QStringList zones;
    int module = 1;
    int zone = 0;  // -1: none selected
    Boxes alarms{};
    Boxes warnings{};
    std::array<QString, kInputs> captions;
    // The zone list goes on to the remote actions' zone selector.
    std::function<void(const QStringList&)> onZones;

  signals:
    void changed();

  private:
    QStringList readList(const QString& file, const QStringList& fallback, bool* usable);
    QString refuse(const QString& file, const QString& fault);
    // The loaded device's address, checked; empty reason when it is usable.
    QString deviceRefusal() const;
    void loadCaptions();
    // Name k (30..39) of the current module's internal signals.
    QString internalName(int k, const QStringList& namFile) const;

    Runtime& rt_;
    BusPort& port_;
    Commands& commands_;
    UploadEngine& engine_;
    Configuration& config_;
    const DeviceRegistry* names_;
    // Files that exist but could not be read: "Update Local" leaves them alone.
    QStringList unreadable_;
};

// The maintenance requests "SNProgram <m>" (module 1..5) and "SNZone <z>" on an Outrel: the
// eleven files read anew, then "Program Extenders" or "Activate Zone".
DeviceRequestTable senselRequests(SenselMasks& masks, const Configuration& config);

}  // namespace velmar
