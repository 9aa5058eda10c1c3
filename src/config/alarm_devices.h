#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "bus/bus_port.h"
#include "log/runtime.h"

namespace velmar {

// The fields of the "Device Settings" dialog: 16 labels and 16 selection lists in creation
// order (`DevName`, `DevType`, `DevAdrH`, `DevAdrL`, `cfg1`..`cfg12`).
struct AlarmDeviceFields {
    static constexpr int kCount = 16;
    enum Field { DevName, DevType, DevAdrH, DevAdrL, Cfg1 };

    std::array<QString, kCount> captions;
    std::array<bool, kCount> labelVisible{};
    std::array<QStringList, kCount> lists;
    std::array<bool, kCount> listVisible{};
    // What each selection list shows (typed or chosen).
    std::array<QString, kCount> texts;
};

// A device-type template: the captions and entry lists of up to 16 sections. A line starting
// with "[" captions the next label ("$" hides it); "a---b" adds a..b in steps of 1, or of 0.1
// when the line holds "." (counted in tenths, so the last entry is b); any other line is one
// entry. Lines before the first section and sections past the 16th are ignored; a range of
// more than `kMaxRange` entries is cut there.
struct DeviceTemplate {
    static constexpr int kMaxRange = 100000;
    std::array<QString, AlarmDeviceFields::kCount> captions;
    std::array<bool, AlarmDeviceFields::kCount> labelHidden{};
    std::array<QStringList, AlarmDeviceFields::kCount> lists;
    int sections = 0;
};
DeviceTemplate parseDeviceTemplate(const QStringList& lines);

// The model of the "Device Settings" dialog: the alarm devices and the PC entry (the ".dev"
// files of "devices aliases\" whose line 2 is "Alarm" or "PC"), the shown device's fields, and
// the dialog's actions. The window and the maintenance requests act through it.
class AlarmDevices : public QObject {
    Q_OBJECT
  public:
    AlarmDevices(Runtime& rt, BusPort& port);
    // The runtime its windows read their language files through.
    Runtime& runtime() { return rt_; }

    // Opening the dialog: the template names, the device list, the first device shown.
    void open();
    // Shows device i of the list (`DevName`'s entry i); false (logged) when its file or
    // template cannot be read: the lists stay emptied.
    bool showDevice(int i);
    // The list position of a device name, -1 when it is not one of this dialog's devices.
    int indexOf(const QString& name) const { return static_cast<int>(names.indexOf(name)); }

    // "Save Data": the device file of the typed address (for an Alarm first its four event
    // name files), the serial speed, the settings frame to the device; then the lists again.
    // False when refused (logged) or a file could not be written.
    bool save();
    // "Reset", "Disable", "Enable": device commands to `wasadrh`, `wasadrl`.
    bool reset();
    bool disable();
    bool enable();
    // "Remove Device" and "Query": after the question, the shown device's file is deleted and
    // the lists are read again. False when not asked yes or nothing could be deleted.
    bool removeDevice();

    // Asks a Yes/No question; the dialog shows a message box. Unset: the answer is No.
    std::function<bool(const QString& question)> confirm;
    // Shows the dialog (a request runs with it visible); unset headless.
    std::function<void()> show;

    QStringList types;  // `DevType`'s list: the names of "device type\*.txt"
    QStringList names;  // `DevName`'s list
    QStringList files;  // the hidden file list, in the order of `names`
    int current = -1;
    AlarmDeviceFields fields;
    int wasadrh = 0;
    int wasadrl = 0;

  signals:
    void changed();

  private:
    bool refuse(const QString& why);
    bool command(const QByteArray& text);
    bool mayWrite(const QString& name, const QString& fileName);
    bool writeAlarmEvents(const QString& stem, const QString& name);
    void removeMovedFile(const QString& name, const QString& fileName);
    bool sendSettings(const QString& name, int h, int l, int cfg1, const QStringList& lines);
    void clearFields();

    Runtime& rt_;
    BusPort& port_;
};

}  // namespace velmar
