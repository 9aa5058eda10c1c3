#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "config/configuration_image.h"
#include "config/device_files.h"
#include "config/device_settings.h"
#include "config/loaded_device.h"
#include "config/upload_engine.h"
#include "events/event_definitions.h"
#include "log/runtime.h"

namespace velmar {

class BusModule;
class DevicesModule;
class EventsModule;
class Profiles;

// What later parts of the configuration form add to loading and saving a device: IR lists, radio
// remotes and access rights, the Sensel page, the mobile export, the helper supervision's timer,
// the heating controller. Each has a do-nothing default.
class ConfigurationParts {
  public:
    virtual ~ConfigurationParts() = default;
    virtual void loadIrLists(const DeviceSettings&) {}
    virtual void saveIrCodes(const DeviceSettings&) {}
    virtual void loadIrTimings() {}
    // At every pick: an Outrel's radio remotes and their actions, any controller's access cards.
    virtual void loadRadioAndAccess(const DeviceSettings&) {}
    // The Outrel's external programs ("extern.evs"): the first events of its set.
    virtual QStringList externalPrograms(const DeviceSettings&) { return {}; }
    virtual void prepareSenselPage() {}
    virtual void writeMobileConfiguration(const DeviceSettings&) {}
    virtual void restartHelperTimer(int /*ms*/) {}
};

// The model of the "Quartel Configuration" window: the configured devices, the one loaded with
// all its fields, its event pickers, and the actions of the window. Whatever the window can do,
// a maintenance request or a test does through this model.
class Configuration : public QObject, public LoadedDevice {
    Q_OBJECT
  public:
    Configuration(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
                  UploadEngine& engine);
    // The runtime its windows read their language files through.
    Runtime& runtime() { return rt_; }
    ~Configuration() override;

    // Created once at start-up: the value lists, "btconfig.cfg", the device list and its first
    // device.
    void create();
    // `doinitialstuff`: "fosc.cfg" and the IR timing factors; on the first call the Bluetooth
    // names and the IR timing table.
    void doinitialstuff();

    // `reload(name)`: the device list again, selecting `name` (the first device when empty).
    void reload(const QString& name = QString());
    // Picking a device by name (`DNameChange`): its folder of event requests, then the whole
    // load from the fields' defaults. False when no configured device has that name.
    bool pick(const QString& name);
    // `read_dev_settings`: loads the device at the selected position of the list.
    bool load();

    // "Save Settings and Update": every file, then the upload of the configuration image.
    // False (logged) when the settings are refused or a file cannot be written.
    bool saveSettingsAndUpdate();
    // "Remove Device": deletes the loaded device's file (not the one the address fields name)
    // and reloads the list.
    bool removeDevice();
    // "Set BT Module" and "Reset": commands to the loaded device.
    void setBtModule();
    void reset();
    // "Create Thermel Config": "devices aliases\1-1.dev" from its template, then the program
    // ends. False when the file exists or the template is missing.
    bool createThermelConfig();
    // `GetDevName` and the name-change dialog: a caption of the form ("O3", "ADC1",
    // "DigitalIn2", "IntInp4", "LightContr1", "TempContr2") gets a new name; the events are
    // rebuilt at the next save.
    bool rename(const QString& component, const QString& name);
    // The caption of such a component, empty for an unknown one.
    QString caption(const QString& component) const;
    // `savealiases`: the captions as name files "devices aliases\<stem>\<component>.txt".
    void savealiases();
    // "Update Events": the loaded device's event set rebuilt.
    bool updateEvents();

    // "Upgrade Firmware": the loaded device's firmware file checked whole (".prc",
    // "firmware.cfg", the ".bin", the engine free), then "eFCLR" and the block upload. A refusal
    // logs "Error reading firmware file: <file> -> <fault>", sends nothing and lets the query
    // cycle resume. False when nothing was started.
    bool upgradeFirmware();
    // "Upgrade FW to SN": the same for Sensel module 1..5 (address 85, module) behind the
    // Outrel, from "inext" ("inextio" with `io`, the SN2) + "_" + processor + ".bin". The loaded
    // device stays as it is.
    bool upgradeSensel(int module, bool io);

    // The loaded device is the `LoadedDevice` part (the window edits `settings` and calls the
    // actions); the configured devices:
    DeviceList devices;
    PickerEvents pickers;
    QString bthost = QStringLiteral("aaa");
    QString btpass = QStringLiteral("1111");
    int FOSC = 40;
    int MUL_IR_TIM = 3;
    int DIV_IR_TIM = 2;
    bool eventsChanged = false;

    ConfigurationParts* parts = &noParts_;
    // The loaded device's programs (the "Outputs" page's program list).
    Profiles& profiles() { return *profiles_; }
    // Picks the configured device whose file is "devices aliases\<h>-<l>.dev"; false when there
    // is none.
    bool pickAddress(int h, int l);
    // Shows the window (a maintenance request runs with it visible); nothing headless.
    std::function<void()> show;
    // What the loaded device's event set is made of, from the fields as they are.
    DeviceEventSource eventSource() const;

  signals:
    void changed();

  private:
    QString saveRefusal() const;
    void writeCompanions(const QString& target);
    bool sendConfiguration(const QString& name);
    QString stem() const;
    QString editedStem() const;
    void buildThresholdLists();
    bool refuse(const QString& why);
    bool startFirmware(const firmware::Loaded& loaded, DeviceAddress target, const QString& device,
                       BusHold& hold);

    Runtime& rt_;
    BusModule& bus_;
    DevicesModule& devices_;
    EventsModule& events_;
    UploadEngine& engine_;
    ConfigurationParts noParts_;
    std::unique_ptr<Profiles> profiles_;
    bool initialDone_ = false;
};

}  // namespace velmar
