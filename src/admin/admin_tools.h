#pragma once

// admin/: the service tools of the "/admin" and "/superadmin" switches: hardware tests, the
// address change, the transparent bridge, the Sensel firmware and the Outrel's configuration
// and transmitter programming. May include base/, log/, lang/, bus/, devices/, events/,
// panels/, config/ and heating/; only app/ includes it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "base/device_address.h"
#include "bus/bus_port.h"
#include "config/configuration.h"
#include "events/commands.h"
#include "log/runtime.h"

namespace velmar {

// The model of the "Admin" and "Advanced Administration" windows. The windows edit the fields
// below and call one action per button; a maintenance request does the same. Each action sends
// one command or frame (nothing waits for an answer) and returns why it refused, empty when it
// went out. A refusal (the windows show it as a message box: "Wrong rs speed", "wrong
// address", ...) is logged as it is returned; nothing is sent then.
class AdminTools : public QObject {
    Q_OBJECT
  public:
    AdminTools(Runtime& rt, BusPort& port, Commands& commands, Configuration& config);

    static const QStringList& speeds();    // "9600" .. "115200"
    static const QStringList& parities();  // "None", "Even", "Odd", "Mark", "Space"
    static const QStringList& modules();   // "1" .. "5"
    static const QStringList& modes();     // "Velmar", "HCS200", "HCS360"

    // The query cycle's pause after a test or the bridge command, and around the Outrel's
    // frames.
    static constexpr int kLongPauseMs = 120000;
    static constexpr int kOutrelPauseMs = 10000;

    // --- "Admin" ---
    // The configuration's devices; picking one loads it there (the device-name change).
    QStringList deviceNames() const;
    QString currentDeviceName() const;
    bool pickDevice(const QString& name);
    // The window is activated: "Current Device", "SN", and the address lists at the current
    // device's address.
    void activate();
    // The window closes: the configuration's device-name change once more.
    void closed();
    // "Current Device" (false: "Any Connected"): the address-change source.
    void setCurrentDeviceSource(bool current);
    // "(h,l)" of the source.
    QString sourceText() const;

    int targetaddressh = 0;
    int targetaddressl = 0;
    bool currentDeviceSource = true;
    bool senselIo = false;  // "SN2"
    QString moduleText = QStringLiteral("1");
    QString speedText = QStringLiteral("19200");
    int parityIndex = 0;
    // Selections of "Address High" and "Address Low" (the configuration's "1".."255").
    int addressHighIndex = -1;
    int addressLowIndex = -1;

    // "Upgrade Firmware to current device (QL, OL, TL)": the configuration's upgrade of the
    // loaded device (it logs its own refusals).
    QString upgradeFirmwareCurrent();
    // "Manufacture Test (Without any connections except RS485)": "eMTEST".
    QString manufactureTest();
    // "Hardware test with Loop (available on evaluation module)": "eTEST".
    QString loopTest();
    // "Transparent RS485-UART 2": 248, S, 248, S, P.
    QString transparentBridge();
    // "Execute Address Change": the "eADRCH" frame to the source address.
    QString changeAddress();
    // "Upgrade FW to SN": the configuration's upgrade of the Sensel module (it logs its own
    // refusals).
    QString upgradeSenselFirmware();
    // "Clear SN Firmware": 247, "a".."e", "eCLR" to the Outrel 2,1.
    QString clearSenselFirmware();

    // --- "Advanced Administration" ---
    QString key;  // "KeeloQ Manufacture Key for OL"
    QString initialSerial = QStringLiteral("0");
    bool directMotorControl = false;  // "Direct Rollers Motor Control"
    int modeIndex = -1;               // in `modes()`, -1 none

    // "Write Config to OL": the 254-byte "S" frame to 2,1.
    QString writeOutrelConfig();
    // "Start Programming HCS": the "eHCSPGM" frame to 2,1.
    QString startProgrammingHcs();

    // The frames of the two Outrel actions (images for `write_bin_rs232`), from the fields
    // as they stand; the key and mode fields are normalised first as the window shows them.
    QByteArray outrelConfigImage();
    QByteArray hcsImage(int serial);

    // Brings the Results window to the front (the bridge's lines).
    std::function<void()> showResults;
    // Show the "Admin" and the "Advanced Administration" windows; nothing headless.
    std::function<void()> show;
    std::function<void()> showAdvanced;
  signals:
    // A field changed (a normalised key, a selected mode, the source).
    void changed();

  private:
    DeviceAddress current() const;
    QString refuse(const QString& why);
    // A command to the loaded device, then the long pause of the query cycle.
    void testCommand(const QByteArray& payload);

    Runtime& rt_;
    BusPort& port_;
    Commands& commands_;
    Configuration& config_;
};

}  // namespace velmar
