#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bus/bus_port.h"
#include "config/configuration.h"
#include "config/thermel_source.h"
#include "events/commands.h"
#include "events/events_module.h"
#include "log/runtime.h"

namespace velmar {

// The model of the "Heating System" window: the program fields of one heating program, the
// program list ("heater.evs", one file per program under "heater events\"), the Thermel's event
// list ("heater.evt") and the window's five actions. The window, the maintenance requests and
// the tests all work through it. It is also the configuration's `ThermelSource`: "heater.dev",
// the Thermel's configuration bytes and its EEPROM records. Main thread only.
class HeatingSystem : public QObject, public ThermelSource {
    Q_OBJECT
  public:
    // The list fields in component order (the lines of "heater.dev").
    enum Field {
        ComboBox1,
        ComboBox2,
        ComboBox3,
        ComboBox4,
        ComboBox13,
        ComboBox5,
        ComboBox6,
        ComboBox9,
        ComboBox12,
        ComboBox17,
        ComboBox22,
        ComboBox7,
        ComboBox8,
        ComboBox10,
        ComboBox18,
        ComboBox14,
        ComboBox11,
        ComboBox15,
        ComboBox16,
        ComboBox19,
        ComboBox20,
        ComboBox21,
        Level,
        A_M,
        S_W,
        T_RECU,
        ComboBox23,
        ComboBox24,
        kFieldCount
    };
    static const std::array<const char*, kFieldCount> kFieldNames;
    // The number of built-in events (the position of "R" in `heart_ev`).
    static constexpr int F = 30;
    // The programs the Thermel's EEPROM holds (25 bytes each).
    static constexpr int kMaxPrograms = 40;
    static constexpr int kRecordSize = 25;
    // The entry every temperature field starts at.
    static constexpr int kInitialTemperature = 41;
    // Hysteresis fields reach the Thermel as their index minus this.
    static constexpr int kHysteresisOffset = 48;
    // The event codes: an additional event j >= F is "R" + the character 97 + j - F, so at most
    // F + 159 events have a code of one byte.
    static constexpr int kMaxEvents = F + 255 - 97 + 1;
    // `heart_ev`: the 31 code letters of the built-in events and "R", then ten zero bytes.
    static constexpr char heart_ev[41] = "abcdefghij+-klmnoprstuWwXxYyZzR\0\0\0\0\0\0\0\0\0";
    // The code of entry j of the event list (cp1250 bytes): `heart_ev`[j], or "R" + letter.
    static QByteArray eventCode(int j);
    // The 30 built-in event names in code order (the "heater.evt" written when missing).
    static QStringList defaultEvents();
    // The files of this controller, relative to the data root.
    static QString programFile(const QString& name);  // "heater events\<name>.evt"

    HeatingSystem(Runtime& rt, BusPort& port, Commands& commands, EventsModule& events,
                  Configuration& config);

    // The 259 entries of every temperature field: entry i is `gettemplm` of 512 + i.
    static const QStringList& temperatureList();
    // The entries of a field (the event list for `ComboBox24`).
    QStringList entries(Field f) const;
    int entryCount(Field f) const;

    // Creation: the program list, the lists and their initial selections, the event list
    // ("heater.evt" written with the 30 defaults when missing), "heater.dev".
    void create();

    // `get_recu_mode`: [`recu_mode`][`went_mode`] from the fields; `set_recu_mode` shows them.
    std::pair<int, int> get_recu_mode();
    void set_recu_mode();
    // `read_heating_event`: the program file named by `Edit1` into the fields.
    void read_heating_event();
    // Picking entry `index` of the program list: `Edit1`, then `read_heating_event`.
    void selectProgram(int index);

    // The window's actions; false when refused or failed (logged). A program name must pass the
    // naming rule: it names its file.
    // "Dodaj Zdarzenie": the program file of `Edit1` from the fields, then `Edit1` appended to
    // the list and "heater.evs" saved.
    bool addProgram();
    // "Zapisz zmiany": the program file of `Edit1`; the list stays.
    bool saveProgram();
    // "Usun Zdarzenie": the selected entry leaves the list (its file stays), "heater.evs" is
    // saved and the five tables of 1-1 are deleted until the next load.
    bool deleteProgram();
    // "Zaladuj listę zdarzeń": with the Thermel (1-1) loaded in the configuration, its five
    // event tables written as one set, its request files, the registry entry reloaded and the
    // EEPROM upload of the programs. With another device loaded the Thermel is loaded instead
    // (or its absence logged) and polling resumes 2 s later; the operator asks again.
    bool loadEvents();
    // "Uruchom Zdarzenie": the selected event's command to 1-1, polling 2 s later.
    bool runEvent();

    // ThermelSource.
    bool saveHeating() override;
    std::optional<QByteArray> configurationBytes(QString* error) override;
    std::optional<std::vector<QByteArray>> programRecords() override;

    // The fields: each list field's selected entry (-1: none); the check boxes; the radio pair
    // (`HeatingC` is the opposite of `CoolingC`).
    std::array<int, kFieldCount> selection{};
    bool DGP = false, gwcon = false, Wgwc = false, Rgwc = false, Uncondition = false,
         FullAuto = false, CoolingC = false;
    int went_mode = 0;
    int recu_mode = 0;
    QString Edit1;
    QStringList programs;  // `ListBox1`
    int programIndex = -1;
    QStringList events;  // the entries of `ComboBox24`
    // Shows the window (a maintenance request runs with it visible); nothing headless.
    std::function<void()> show;

  signals:
    // The fields or lists changed (the window refreshes).
    void changed();

  private:
    // The 25 values of a program file: the selections of its 23 list fields (-1: none; the
    // other fields -1 too), `recu_mode`, `went_mode`.
    struct Program {
        std::array<int, kFieldCount> selection{};
        int recu = 0;
        int went = 0;
    };
    // The fields of the program file's lines 1-23, in line order.
    static const std::array<Field, 23> kProgramFields;
    Program readProgram(const QStringList& lines) const;
    // The selections "heater.dev" gives (its lines in component order; missing lines read as
    // empty, an index beyond a field's entries as no selection).
    std::array<int, kFieldCount> readDevLines(const QStringList& lines) const;
    // False, logged, for a program name that cannot be a file name.
    bool validProgramName(const QString& name);
    bool writeProgram();
    bool savePrograms();
    void removeTables();
    bool writeTables(const QString& device);

    Runtime& rt_;
    BusPort& port_;
    Commands& commands_;
    EventsModule& events_;
    Configuration& config_;
};

}  // namespace velmar
