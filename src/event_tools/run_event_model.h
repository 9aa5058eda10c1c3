#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

#include "bus/bus_port.h"
#include "events/event_files.h"
#include "events/event_names.h"
#include "lang/language_file.h"
#include "log/runtime.h"

namespace velmar {

// The "Execute Event" window's model: one event of a registered device sent at once, and the
// batch macros in "batch\" ("<name>.mac": a step line "device; event" each, "<name>.mca": the
// step's address and five event bytes, seven decimal numbers separated by ","), whose steps
// are submitted as batch-run files that the query cycle takes.
class RunEventModel : public QObject {
    Q_OBJECT

  public:
    // How long "Run" keeps the bus quiet, and how long after a run another does nothing.
    static constexpr int kPauseMs = 488;
    static constexpr int kRunLockMs = 700;

    // The window's texts, in the order of its language file after the caption and the hint.
    enum Text {
        DeviceNameLabel,
        DeviceCombo,  // hint only
        EventLabel,
        EventCombo,  // hint only
        RunButton,
        EditMacroBox,
        ExecuteBathBox,
        BatchNameLabel,
        MacroCombo,  // hint only
        MacroContentLabel,
        MacroList,  // hint only
        AddButton,
        RemoveButton,
        SaveMacroButton,
        RemoveMacroButton,
        TextCount
    };
    struct Caption {
        QString text;
        QString hint;
    };

    // One macro step: its ".mac" line and its ".mca" line (empty when unknown).
    struct MacroStep {
        QString line;
        QString code;
    };

    RunEventModel(Runtime& rt, BusPort& port, EventNames& names, EventFiles& files);

    // The language file "ehr": written when missing, then applied; failures are logged.
    void loadLanguage();
    const QString& windowCaption() const { return windowCaption_; }
    const QString& windowHint() const { return windowHint_; }
    const Caption& caption(Text t) const { return texts_[t]; }

    // The window is activated: the device list (registry order, the selection kept) and the
    // macro list are read again; with `mobile` the mobile event files of every device are
    // written through `exportMobileEvents`.
    void activate();

    const QStringList& devices() const { return devices_; }
    int deviceIndex() const { return device_; }
    QString device() const { return devices_.value(device_); }
    void selectDevice(int index);
    // The selected device's event names.
    QStringList events() const;
    int eventIndex() const { return event_; }
    QString event() const { return events().value(event_); }
    void selectEvent(int index);
    // "(" + H + "," + L + ")" of the selected device, empty when none.
    QString address() const;
    // event + " (" + device + ")" + " {" + type + "}" and identifier + " (" + state + ")" of
    // the selected event; empty when none.
    QString eventStatus() const;
    QString signalStatus() const;

    // "Execute Bath": "Run" submits the loaded macro instead of the selected event.
    bool batchMode() const { return batch_; }
    void setBatchMode(bool on);

    // The ".mac" files of "batch\", without extension, in listing order.
    const QStringList& macros() const { return macros_; }
    const QString& macroName() const { return macro_; }
    const std::vector<MacroStep>& steps() const { return steps_; }
    // Loads a macro's steps. Code lines that the ".mca" lacks are filled from the registry as
    // a request would be resolved, else left empty, so each step keeps its own code. False
    // (logged) when the name is not valid or the ".mac" cannot be read.
    bool loadMacro(const QString& name) { return readMacro(name, true); }
    // Appends the selected device and event as a step; false without a selection.
    bool addStep();
    bool removeStep(int index);
    // Writes "<name>.mac" and "<name>.mca" (as many lines each); false (logged) when the name
    // is not valid or a file cannot be written.
    bool saveMacro(const QString& name);
    bool removeMacro(const QString& name);

    // "Run". Does nothing (false) for kRunLockMs after the last run.
    bool run();
    bool runEnabled() const { return !RunTimer.isActive(); }
    // A "Batch" request: the macro is selected and submitted as it is stored (a step without
    // its code line is left out), whatever the lock (a request must not be lost because the
    // operator just pressed "Run"). False when it cannot be read.
    bool runMacro(const QString& name);

    // Re-enables "Run" kRunLockMs after a run.
    QTimer RunTimer;
    // Writes the mobile event files of a device (wired by the application).
    std::function<void(const QString& device)> exportMobileEvents;

  signals:
    void changed();

  private:
    // `fill`: code lines missing from the ".mca" are resolved through the registry.
    bool readMacro(const QString& name, bool fill);
    void refreshLists();
    const EventNameEntry* selectedEntry() const;
    // The ".mca" line of a step line, resolved as a request would be; empty when unknown.
    QString codeFor(const QString& stepLine) const;
    void pauseAndRun(bool batch);
    void runSingle();
    void runBatch();
    QString deviceType(const EventNameEntry& e) const;
    // Reads the selected device's type into `deviceType_` (the status line shows it on every
    // refresh of the dialog).
    void updateDeviceType();

    Runtime& rt_;
    BusPort& port_;
    EventNames& names_;
    EventFiles& files_;

    QString windowCaption_ = QStringLiteral("Execute Event");
    QString windowHint_;
    std::array<Caption, TextCount> texts_;

    QStringList devices_;
    int device_ = -1;
    QString deviceType_;  // of the selected device
    int event_ = -1;
    bool batch_ = false;
    QStringList macros_;
    QString macro_;
    std::vector<MacroStep> steps_;
};

// The name of a batch-run file's time part: year-month-day_hour-minute-second-millisecond,
// without leading zeros ("2026-1-5_7-3-9-45").
QString batchRunTime(const QDateTime& t);
// The seven numbers of a ".mca" line, each in 0..255 (255 for a missing or non-numeric field).
std::array<std::uint8_t, 7> macroCodeNumbers(const QString& code);

}  // namespace velmar
