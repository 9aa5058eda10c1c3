#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace velmar {

// What the configuration needs of the heating controller (the Thermel at 1-1), which the heating
// folder owns: the window's settings kept in "heater.dev", the configuration bytes 12..57 taken
// from that file, and the 25-byte EEPROM records of the listed programs taken from their program
// files. Set on `Configuration::thermel` by the heating module; without it the heating
// controller can be neither saved nor uploaded.
class ThermelSource {
  public:
    virtual ~ThermelSource() = default;

    // Writes "heater.dev" from the heating window's fields (temp + rename). False, logged, when
    // it cannot be written.
    virtual bool saveHeating() = 0;
    // Bytes 12..57 of the "w" block (46 bytes), from "heater.dev" as it stands. Nothing, with the
    // reason in `error`, when the file cannot be read.
    virtual std::optional<QByteArray> configurationBytes(QString* error) = 0;
    // The records of the program list in order, 25 bytes each, each read from its program file;
    // at most 40 (a program past the 40th is logged as left out). Nothing, logged with the
    // program file at fault, when a listed program has no readable file or its name fails the
    // naming rule.
    virtual std::optional<std::vector<QByteArray>> programRecords() = 0;
};

}  // namespace velmar
