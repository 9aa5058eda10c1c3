/*
 * Turns the heating controller's state into the texts of the heating window. Each HADC channel is
 * formatted with numberText, and the five group captions are built from fixed channel indices and
 * state fields. kChannelLabels gives each channel's name and caption in the same channel order.
 */
#include "heating/heating_display.h"

#include "devices/conversions.h"

namespace velmar {

// Entry i labels channel i, the same index thermelDisplay reads from HADC.
const std::array<ChannelLabel, HeatingTables::kChannels> kChannelLabels{{
    {"TbanSrodek", "T Baniak Srodek"},
    {"tzewpd", "T Zewnetrzna PD"},
    {"TBanGora", "T Baniak Gora"},
    {"Tgwc", "T GWC"},
    {"TKom1", "T Kominek Plaszcz 1"},
    {"TKomKonv", "T Kominek Konwekcja"},
    {"Tkom2", "T Kominek Plaszcz 2"},
    {"twew", "T Wewnetrzna"},
    {"tzewpn", "T Zewnetrza PN"},
    {"TSolar", ""},
    {"tkoc", "T Kociol"},
    {"TBanDol", "T Baniak Dol"},
    {"TReqIn", "T Recu In"},
    {"TReqOut", "T Recu Out"},
    {"tnag", "T Nagrzewnica"},
    {"TReqWyc", "T Recu Wyciag"},
}};

ThermelDisplay thermelDisplay(const ThermelState& t) {
    ThermelDisplay d;
    for (std::size_t i = 0; i < d.values.size(); ++i)
        d.values[i] = numberText(t.HADC[i]);
    const auto& v = d.values;
    const QLatin1String comma(", ");
    // The order is 4, 6, 5: with 45, 30 and 44.5 at channels 4, 5, 6 and komi "ON" it reads
    // "Kominek: (45, 44.5, 30) [ON]".
    d.fireplace = QLatin1String("Kominek: (") + v[4] + comma + v[6] + comma + v[5] +
                  QLatin1String(") [") + t.komi + QLatin1Char(']');
    d.boiler =
        QLatin1String("Kociol: (") + v[10] + QLatin1String(") [") + t.koci + QLatin1Char(']');
    d.tank = QLatin1String("Zbiornik: (") + v[2] + comma + v[0] + comma + v[11] + QLatin1Char(')');
    d.solar = QLatin1String("Solar: (") + v[9] + QLatin1String(") [") + t.sola + QLatin1Char(']');
    // went and _recu_mode are joined with no separator between them.
    d.ventilation = QLatin1String("System Nawiewu: (") + v[14] + QLatin1String(") [") + t.went +
                    t._recu_mode + QLatin1Char(']');
    return d;
}

}  // namespace velmar
