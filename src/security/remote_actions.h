#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bus/bus_port.h"
#include "config/configuration.h"
#include "config/device_requests.h"
#include "config/memory_blocks.h"
#include "config/upload_engine.h"
#include "log/runtime.h"
#include "security/remote_lists.h"

namespace velmar {

// What a key combination of a radio remote, or a named external event, does on the Outrel: an
// action word of 48 bits (two bits per output, output 1 in bits 46-47 down to output 24 in bits
// 0-1; the two bits are the index of the action in the output's selector) and an alarm zone.
struct OutrelAction {
    std::uint64_t word = 0;
    int zone = 0;
    bool operator==(const OutrelAction&) const = default;
};

inline constexpr int kOutrelActionOutputs = 24;
inline constexpr int kKeyCombinations = 7;
inline constexpr int kMaxActionZone = 45;
inline constexpr std::uint64_t kActionWordMask = 0xFFFFFFFFFFFFull;

// The key combinations in list order: "1", "2", "1+2", "3", "1+3", "2+3", "1+2+3".
const QStringList& keyCombinations();
// The four actions of output `output` (0..23): "N/A" first, then by the output's kind (rollers,
// gates, garage doors and awnings "Close", "Open", "Stop"; doors "Close", "Open", "Temp On"; the
// horn, the outputs and the alarm "Off", "On", "Temp On"; lights "Decrement", "Increment",
// "Stop").
const QStringList& actionChoices(int output);

// A combination value as the ".rfa" keeps it: the action word in hexadecimal (the text before
// "-", padded on the left with "0" to twelve digits, only the first twelve counting, a character
// that is no hexadecimal digit counting as 0) and the zone after "-" (0..45, else 0). "0" and an
// empty value are all outputs unchanged in zone 0.
OutrelAction parseActionValue(const QString& value);
// The value of an action: the word in upper-case hexadecimal, at least twelve digits, "-", the
// zone ("800000000000-3").
QString actionValueText(const OutrelAction& action);
// The word of 24 selector indices (each 0..3), and back.
std::uint64_t actionWordOf(const std::array<int, kOutrelActionOutputs>& selectors);
std::array<int, kOutrelActionOutputs> selectorsOf(std::uint64_t word);

// What the remotes' and external events' IR blocks are built from.
struct RemoteActionSource {
    int adrh = 2;
    int adrl = 1;
    // The remote list and, parallel to it, the seven combination values of each ("v1,..,v7,");
    // a remote without its entry does nothing ("0,0,0,0,0,0,0").
    QStringList remotes;
    QStringList actions;
    QString actionsFile;  // "rf\2-1.rfa", for the log lines
    // The external events in list order; an event without its action (no usable name) is left
    // out.
    QStringList eventNames;
    std::vector<std::optional<OutrelAction>> eventActions;
    QString eventsFile;  // "extern.evs"
    std::function<void(const QString&)> log;
};

// The 14 IR blocks of the Outrel's remote actions: remote i, combination j at position
// 4 + 7i + j of `irmem` (the zone) and `irextdev1`..`irextdev6` (the word's bytes, most
// significant first), for the remotes 0..31; external event e at position 4 + e of `irmem2`
// (the zone), `ireventaliase`, `ireventalias1`..`ireventalias4` (bytes 1..5) and `irextdevm`
// (byte 6), for the events 0..248. Every other byte from 4 on is 255. A remote or event past
// those is left out and logged ("Left out of the upload: <file> -> <entry>").
IrBlocks buildRemoteActionBlocks(const RemoteActionSource& source);

// The action editor of the Outrel's radio remotes and its named external events. It edits the
// action settings of the remote the remotes' list selects (`RemoteLists`, shared with that
// list), keeps the external events ("extern.evs" and "extern events\<name>.evt") and sends both
// to the Outrel as the 14 IR blocks ("Update All"). The page only shows these fields and calls
// the actions; a maintenance request or a test does the same. Main thread only.
class RemoteActions : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxRemotes = 32;
    static constexpr int kMaxEvents = 249;

    RemoteActions(Runtime& rt, BusPort& port, UploadEngine& engine, Configuration& config,
                  RemoteLists& lists, QObject* parent = nullptr);

    // The zone selector's entries (the Sensel page's zone list); its entry 1 is selected.
    void setZones(const QStringList& names);
    // A device is picked: the external events from "extern.evs" (none when it is missing), no
    // combination shown until a remote is.
    void load();

    // Remote k is selected: its action settings split at "," into the seven combination values
    // (missing values empty), and the first combination shown.
    void showRemote(int k);
    // Combination j (0..6) shown: the selectors and the zone from its value.
    void selectCombination(int j);
    // One selector (output 0..23) set to an action index 0..3, the zone selector to a zone.
    void setSelector(int output, int index);
    void setZone(int z);
    // "Change Current": the selectors and the zone become the shown combination's value, and the
    // seven values the selected remote's action settings. Without a selected remote the first
    // one is shown instead and nothing is stored.
    void changeCurrent();
    // "Deselect All", "All Off/Close", "All On/Open": every selector to index 0, 1, 2.
    void setAll(int index);
    // "Save All": the action settings into ".rfa". False (logged) when it cannot be written.
    bool saveAll();

    // External events. Selecting one sets the selectors and the zone from its ".evt" file (all
    // 0 without one) and the name field from its name. "Add" puts the name field's name into
    // the list (once), saves "extern.evs" and writes the name's ".evt" with the selectors and the
    // zone; a name that could leave its folder is refused (logged, nothing written). "Remove"
    // takes the selected name out of the list (the files stay until the next "Add") and selects
    // the last one. "Update Events" rebuilds the device's event set, which offers the external
    // events as events.
    void selectEvent(int e);
    bool addEvent();
    void removeEvent();
    bool updateEvents();
    // The external events' names (the first events of the Outrel's set).
    QStringList externalPrograms() const { return events; }
    // The action an external event's file holds (word 0, zone 0 without a usable file).
    OutrelAction eventAction(const QString& name);

    // "Update All": ".rfa" and ".dex" written, then the 14 IR blocks of the remotes' actions and
    // the external events sent as an IR upload. Every check runs before anything is written or
    // sent; a refusal logs "Upload refused: <file> -> <device>: <fault>" and is returned (empty
    // when the upload started).
    QString updateAll();

    // The loaded device's ".rfa": "rf\<h>-<l>.rfa".
    QString actionsFile() const;
    // The action word of the selectors.
    std::uint64_t actionWord() const { return actionWordOf(selectors); }

    // The page's fields.
    QStringList zones;
    std::array<QString, kKeyCombinations> combinations;
    int combination = -1;  // the shown combination, -1 for none
    std::array<int, kOutrelActionOutputs> selectors{};
    int zone = -1;  // the zone selector's index, -1 for none
    QStringList events;
    int event = -1;
    QString eventName;

  signals:
    void changed();

  private:
    void showAction(const OutrelAction& a);
    QString refuse(const QString& file, const QString& fault);

    Runtime& rt_;
    BusPort& port_;
    UploadEngine& engine_;
    Configuration& config_;
    RemoteLists& lists_;
};

// The maintenance requests "OLUpdatePrograms" and "QLCreateMifareCard": both "Update All" of the
// named Outrel.
DeviceRequestTable remoteActionRequests(RemoteActions& actions);

}  // namespace velmar
