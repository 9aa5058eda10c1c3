#pragma once

#include <QString>
#include <array>

#include "heating/thermel_status.h"

namespace velmar {

// The texts of the heating window's live display, built from the heating controller's state:
// the sixteen value labels and the captions of the five groups.
struct ThermelDisplay {
    // Channel i's temperature, in the shortest general number format.
    std::array<QString, HeatingTables::kChannels> values;
    QString fireplace;    // "Kominek: (4, 6, 5) [komi]"
    QString boiler;       // "Kociol: (10) [koci]"
    QString tank;         // "Zbiornik: (2, 0, 11)"
    QString solar;        // "Solar: (9) [sola]"
    QString ventilation;  // "System Nawiewu: (14) [went + mode]"
};

ThermelDisplay thermelDisplay(const ThermelState& t);

// The value label of each channel: its name and the caption beside it (none for the solar
// collector, whose group caption names it).
struct ChannelLabel {
    const char* name;
    const char* caption;
};
extern const std::array<ChannelLabel, HeatingTables::kChannels> kChannelLabels;

}  // namespace velmar
