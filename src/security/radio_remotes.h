#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

#include "base/device_address.h"
#include "bus/bus_module.h"
#include "config/device_requests.h"
#include "config/upload_engine.h"
#include "events/commands.h"
#include "log/runtime.h"
#include "security/remote_lists.h"

namespace velmar {

class Configuration;

// The Outrel's radio remotes: the remote list of the loaded Outrel ("rf\H-L.rfn") with the
// action settings beside it (".rfa"), the three edit fields, learning a remote through the
// controller ("Learn RF": its remote codes read from EEPROM bank 1, then "eLRNRF" and the code
// the controller reports), "Add", "Remove", "Remove All" and "Update" (the codes written into
// bank 1 as one block). Main thread only; the page widget is a thin view over it.
class RadioRemotes : public QObject {
    Q_OBJECT
  public:
    // Bank 1 holds 31 codes of 8 bytes; the "Update" block is a 258-byte frame image.
    static constexpr int kMaxCodes = 31;
    static constexpr int kCodeBytes = 8;
    static constexpr int kImageSize = 258;
    static constexpr int kFirstCode = 5;
    static constexpr int kDelayMs = 1000;
    // `DelayTimer` ticks waiting for bank 1 before "Learn RF" gives up.
    static constexpr int kWaitTicks = 10;
    static constexpr int kLearnPauseMs = 30000;
    static constexpr int kUpdatePauseMs = 5100;
    static constexpr int kRemoveAllPauseMs = 3000;

    RadioRemotes(Runtime& rt, BusModule& bus, Commands& commands, UploadEngine& engine,
                 Configuration& config, RemoteLists& lists);

    // At every pick of an Outrel: ".rfn" and ".rfa" of `wasadrh`-`wasadrl` (a missing or short
    // ".rfa" padded with "0,0,0,0,0,0,0" per remote, a longer one cut to the remotes), no remote
    // selected.
    void load();

    // "rf\H-L.rfn" and "rf\H-L.rfa" of an address.
    static QString rfnFile(int h, int l);
    static QString rfaFile(int h, int l);
    // `get_serial`: the number of an entry, between its first "(" and the next ")" (0..2000,
    // else 1024).
    static int get_serial(const QString& entry);
    // The code of an entry: the text between its first "{" and the next "}" (to the end when
    // there is no "}"), its first ")" removed; empty without "{".
    static QString entryCode(const QString& entry);
    // The "Update" frame image of a list's first 31 codes, each exactly 16 hexadecimal digits:
    // 255 everywhere, [254][h][l][7][1], code k at 5 + 8k, most significant byte first.
    static QByteArray updateImage(int h, int l, const QStringList& codes);

    // Selecting remote k: the three fields from its entry, the actions page told; -1 (or a k
    // outside the list) selects none and leaves the fields.
    void select(int k);

    // The buttons. Each returns false when refused (logged) or when nothing was started.
    bool learnRf();
    bool add();
    bool remove();
    void removeAll();
    // "Update": ".rfn" saved, the first 31 codes sent once as one block. Every check (an Outrel
    // loaded with its lists, no upload running, every code sent exactly 16 hexadecimal digits)
    // runs before the file is written or anything is sent.
    bool update();

    // `read_eeprom` (bank messages outside a programs' read) and `learnrf` (radio codes).
    void read_eeprom(const msg::MemoryBank& m);
    void learnrf(const msg::RadioCode& m);
    // The `DelayTimer` tick (tests drive it directly).
    void DelayTimerTick();

    // Whether "Learn RF" has been used in this run: "Add" and "Remove" need it.
    bool learnUsed() const { return learnUsed_; }
    // Bank 1 as last read (its data bytes).
    const QByteArray& securityBank() const { return bank_; }
    RemoteLists& lists() { return lists_; }
    const RemoteLists& lists() const { return lists_; }

    // "Name of the button", "Remote controller code" (the number) and the code field.
    QString nameField;
    QString numberField;
    QString codeField;

    bool keeloqlearn = false;
    bool keeloqadd = false;
    bool keeloqdel = false;
    bool update_keeloq = false;
    std::int32_t DelayTimerT = 0;
    QTimer DelayTimer;

    // The actions page follows the selected remote (-1: none).
    std::function<void(int)> onSelect;

  signals:
    void changed();

  private:
    // Why the page cannot act on the loaded device now (empty: it can).
    QString notLoaded() const;
    void setSelected(int k);
    void startDelay();
    void giveUp();
    void clearPending();
    bool refuseUpdate(const QString& entry, const QString& fault);

    Runtime& rt_;
    BusPort& port_;
    Commands& commands_;
    UploadEngine& engine_;
    Configuration& config_;
    RemoteLists& lists_;

    bool learnUsed_ = false;
    // The device whose lists are loaded, and the one "Learn RF" asked.
    std::optional<DeviceAddress> loadedFrom_;
    DeviceAddress learnFrom_{};
    QByteArray bank_;
};

// The maintenance request "QLUpdateRfCodes" ("Update" of the named Outrel's remotes).
DeviceRequestTable radioRemoteRequests(RadioRemotes& model);

}  // namespace velmar
