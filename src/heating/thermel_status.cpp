/*
 * Takes each accepted status frame and, for the heating controller, turns it into `thermel`, files
 * on disk, a frame sent back and listener calls. statusAccepted is the entry point. A frame
 * without a device state only sends and paces, and only when it is the controller's. The
 * controller's own frame is decoded in this order: program bytes, recuperation, heater bits, then
 * temperatures. The forwarded readings are then sent, the summary and heater files are written,
 * and the listeners are called. For any sender with a state, the channels named in tables_.TEMP
 * are copied into temph/templ. Those copies go out in the next send.
 */
#include "heating/thermel_status.h"

#include <QStringList>

#include "base/text_file.h"
#include "devices/conversions.h"

namespace velmar {

namespace {
// Bit n with 0 as the least significant bit. For example bit(0xA0, 7) is 1, bit(0xA0, 6) is 0 and
// bit(0xA0, 5) is 1.
bool bit(std::uint8_t byte, int n) {
    return (byte >> n) & 1;
}
}  // namespace

void ThermelStatus::statusAccepted(const StatusChange& change) {
    const StatusFrame& f = change.frame;
    // Without a device state nothing is decoded, no file is written and no listener is called.
    if (!change.state) {
        // A heating controller without a device file still gets the forwarded readings.
        if (f.isThermel()) {
            sendTemperatures();
            retimeAfterReception();
        }
        return;
    }
    const an& d = *change.state;
    // sendTemperatures runs before the forwarding loop below, so the frame sent carries readings
    // stored from earlier frames. This frame's own channels enter the table only afterwards.
    if (f.isThermel()) {
        decodeThermel(f, d);
        sendTemperatures();
        writeThermelFiles(d);
        notifying_ = true;
        // An index is used, not iterators, because an addListener inside a listener may grow the
        // vector. A removal during the round only empties its entry, because notifying_ is set, so
        // the indexes stay valid.
        for (std::size_t k = 0; k < listeners_.size(); ++k) {
            // A copy runs: a listener may remove itself or another.
            if (const Listener listener = listeners_[k].second)
                listener(thermel);
        }
        notifying_ = false;
        // Sweeps out the entries that removeListener emptied during the round.
        std::erase_if(listeners_, [](const auto& l) { return !l.second; });
    }
    // The channels the forwarding table names, from any device; only channels 1..8 exist in
    // the frame.
    for (std::size_t e = 0; e < tables_.TEMP.size(); ++e) {
        const TemperatureSource& src = tables_.TEMP[e];
        if (src.adrh == d.adrh && src.adrl == d.adrl && src.channel >= 1 && src.channel <= 8) {
            // Channel n reads bytes 1+2n and 2+2n. For example, channel 1 reads bytes 3 and 4, the
            // same pair decodeTemperatures reads for HADC[0]. Channel 8 reads bytes 17 and 18.
            tables_.temph[e] = f.B(1 + 2 * src.channel);
            tables_.templ[e] = f.B(2 + 2 * src.channel);
        }
    }
}

int ThermelStatus::addListener(Listener listener) {
    listeners_.emplace_back(nextListener_, std::move(listener));
    // Ids start at 0 and rise by one per call, so within one object no two listeners share an id.
    return nextListener_++;
}

void ThermelStatus::removeListener(int id) {
    // While the listeners are being called, the entry is only emptied; it goes after the
    // round.
    for (auto& l : listeners_)
        if (l.first == id)
            l.second = nullptr;
    // An unknown id changes nothing.
    if (!notifying_)
        std::erase_if(listeners_, [](const auto& l) { return !l.second; });
}

void ThermelStatus::decodeThermel(const StatusFrame& f, const an& d) {
    // Bytes 38 and 39 of the frame.
    thermel.CURRENT_PGM = f.B(38);
    thermel.current_program = f.B(39);
    decodeRecuperation(f, d.devname);
    decodeHeaters(f, d.devname);
    decodeTemperatures(f, d);
}

// A state's flag file: written while `on`, removed otherwise.
void ThermelStatus::setFlag(const QString& dev, bool on, int label) {
    // The label number picks the flag file's name from the tables.
    if (on)
        files_.cr(dev, tables_.label(label));
    else
        files_.dr(dev, tables_.label(label));
}

// Bytes 50 and 51: the recuperation's speed, temperature and mode.
void ThermelStatus::decodeRecuperation(const StatusFrame& f, const QString& dev) {
    ThermelState& t = thermel;
    const auto L = [&](int n) { return tables_.label(n); };
    const std::uint8_t b50 = f.B(50), b51 = f.B(51);
    // The speed is the low two bits of byte 51 (0..3), and the temperature is the low five bits of
    // byte 50 (0..31). For example, b50 = 0xC5 gives temperature 5, and bits 7 and 6 choose L(3)
    // and L(5).
    t.recu_speed = b51 & 3;
    t.recu_temperature = b50 & 31;

    QString mode = L(1) + QString::number(t.recu_speed) + QLatin1String(", ") + L(2) +
                   (bit(b50, 7) ? L(3) : L(4)) + (bit(b50, 6) ? L(5) : L(6));
    // Each row holds a bit of byte 51, the label appended to the mode when that bit is set, and
    // the label of its flag file. For example, b51 = 0x82 gives speed 2 and appends L(7). It
    // writes flag L(8) and removes flags L(10), L(12) and L(14).
    const int modeBits[4][3] = {{7, 7, 8}, {6, 9, 10}, {5, 11, 12}, {4, 13, 14}};
    for (const auto& mb : modeBits) {
        const bool on = bit(b51, mb[0]);
        if (on)
            mode += L(mb[1]);
        setFlag(dev, on, mb[2]);
    }
    t._recu_mode = mode;
    // The mode file L(15) exists only while the speed is above 0.
    if (t.recu_speed > 0)
        files_.crw(dev, L(15), mode);
    else
        files_.dr(dev, L(15));
}

// Bytes 47..49: the ventilation, the solar panel, the boiler and the fireplace.
void ThermelStatus::decodeHeaters(const StatusFrame& f, const QString& dev) {
    ThermelState& t = thermel;
    const auto L = [&](int n) { return tables_.label(n); };
    const std::uint8_t b47 = f.B(47), b48 = f.B(48), b49 = f.B(49);
    // Bit 5 of byte 49 chooses the ventilation's base text. Bits 6 and 7 append " ,+" and " ,-",
    // which have no flag file.
    t.went = bit(b49, 5) ? L(18) : L(19);
    setFlag(dev, bit(b49, 5), 17);
    if (bit(b49, 4))
        t.went += L(20);
    setFlag(dev, bit(b49, 4), 21);
    if (bit(b49, 6))
        t.went += QLatin1String(" ,+");
    if (bit(b49, 7))
        t.went += QLatin1String(" ,-");

    t.sola = bit(b49, 2) ? L(18) : L(19);
    setFlag(dev, bit(b49, 2), 23);

    t.koci = bit(b49, 3) ? L(18) : L(19);
    setFlag(dev, bit(b49, 3), 24);
    if (bit(b49, 1))
        t.koci += L(26);
    setFlag(dev, bit(b49, 1), 25);
    if (bit(b48, 4))
        t.koci += L(27);
    setFlag(dev, bit(b48, 4), 28);
    if (bit(b48, 5))
        t.koci += QLatin1String(" ,!!Alarm!!");
    setFlag(dev, bit(b48, 5), 29);
    if (bit(b48, 6))
        t.koci += L(30);
    // The power flag is up while the power-off bit is clear.
    setFlag(dev, !bit(b48, 6), 31);
    if (bit(b48, 7))
        t.koci += L(32);
    setFlag(dev, bit(b48, 7), 33);
    if (bit(b47, 0))
        t.koci += L(34);
    setFlag(dev, bit(b47, 0), 35);

    // The fireplace level is the low three bits of byte 48, and 7 stands for the alarm. For
    // example, b48 = 0x13 gives level 3, and its bit 4 also appends L(27) to the boiler text.
    t.kom_level = b48 & 7;
    if (t.kom_level == 0)
        t.komi = L(19);
    else if (t.kom_level == 7)
        t.komi = QStringLiteral("!!Alarm!!");
    else
        t.komi = QString::number(t.kom_level);
    if (bit(b49, 0))
        t.komi += L(37);
    if (bit(b48, 3))
        t.komi += L(38);
    // Nothing removes the fireplace file when the text is empty.
    if (!t.komi.isEmpty())
        files_.crw(dev, L(39), t.komi);
}

// The 16 temperatures: each one that changed goes to its two view files.
void ThermelStatus::decodeTemperatures(const StatusFrame& f, const an& d) {
    ThermelState& t = thermel;
    const QString& dev = d.devname;
    // The previous frame's values are kept so that only changed channels rewrite their files. The
    // first frame compares against zeros.
    t.HADCPrev = t.HADC;
    for (int i = 0; i < 16; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        // Channel i reads bytes 3+2i and 4+2i, so the sixteen channels cover bytes 3..34.
        t.HADC[ui] = gettemplm(f.B(3 + 2 * i), f.B(4 + 2 * i), d.RCAL[1], d.vcc, 10);
        if (t.HADC[ui] == t.HADCPrev[ui])
            continue;
        // Each view file gets the formatted value on its first line, padded with empty lines to 8
        // lines.
        QStringList lines{fixedText(t.HADC[ui], 2)};
        while (lines.size() < 8)
            lines << QString();
        const QString base = QLatin1String("logs\\") + dev;
        for (const QString& name :
             {tables_.heatadcnames[ui], QLatin1String("TEMP") + QString::number(i)}) {
            // Each channel is written under its table name and under "TEMP<i>", for example TEMP3.
            // A name the files object rejects is skipped.
            if (!files_.usableName(name))
                continue;
            files_.AdcVisualFV(base + QLatin1String("\\Temps\\") + name + QLatin1String(".txt"),
                               base + QLatin1String("\\All\\") + name + QLatin1String(".txt"),
                               lines);
        }
    }
}

void ThermelStatus::sendTemperatures() {
    // As the companion, no frame is sent: the query cycle stops and the flag file asks the Linkel
    // to forward the readings.
    if (rt_.flags.linkel_companion) {
        // The companion forwards them: the query cycle stops.
        port_.time.stopCycle(BusReason::CompanionStop);
        files_.flag(QStringLiteral("Linkel.stp"),
                    QStringLiteral("Error creating flag file: Linkel.stp "));
        return;
    }
    // The "T" frame is built from temph/templ and goes out through the TCP gateway when one is
    // enabled, otherwise over the serial writer.
    const QByteArray image = temperatureFrame(tables_, port_.flags.linkel_addressing);
    if (port_.flags.tcpgatewayenabled)
        port_.writer.Write_rs232_TCP(image);
    else
        port_.writer.Write_rs232(image);
}

void ThermelStatus::retimeAfterReception() {
    if (!rt_.flags.linkel_companion)
        port_.time.paceAfterSend(rt_.settings.timing.AFTER_RECEPTION, BusReason::Reception);
}

void ThermelStatus::writeThermelFiles(const an& d) {
    const ThermelState& t = thermel;
    const auto H = [&](int i) { return numberText(t.HADC[static_cast<std::size_t>(i)]); };
    const auto L = [&](int n) { return tables_.label(n); };
    QString logName = L(47);
    // L(47) names the summary log unless it is unusable as a file name.
    if (!files_.usableName(logName))
        logName = QStringLiteral("heating");
    // Each group's line shows fixed HADC channels followed by its state text. For example, the
    // fireplace line shows channels 4, 6 and 5 with komi.
    const QStringList summary{
        logName + QLatin1Char(' ') + dateTimeText(rt_.clock.now()),
        QString(77, QLatin1Char('-')),
        QLatin1String("Program: ") + QString::number(d.currentprogram),
        L(39) + QLatin1String(": (") + H(4) + QLatin1String(", ") + H(6) + QLatin1String(", ") +
            H(5) + QLatin1String(") [") + t.komi + QLatin1Char(']'),
        L(42) + QLatin1String(": (") + H(10) + QLatin1String(") [") + t.koci + QLatin1Char(']'),
        L(43) + QLatin1String(": (") + H(2) + QLatin1String(", ") + H(0) + QLatin1String(", ") +
            H(11) + QLatin1Char(')'),
        L(44) + QLatin1String(": (") + H(9) + QLatin1String(") [") + t.sola + QLatin1Char(']'),
        L(45) + QLatin1String(": (") + H(14) + QLatin1Char(')'),
        t.went,
        L(46) + QLatin1String(": (") + H(7) + QLatin1Char(')'),
        QLatin1String("Zewnętrzna PN: (") + H(8) + QLatin1Char(')'),
        QLatin1String("PD: (") + H(1) + QLatin1Char(')'),
    };
    QString error;
    if (!writeLinesAtomic(rt_.root.path(QLatin1String("logs\\") + logName + QLatin1String(".log")),
                          summary, &error))
        rt_.log.admem(QLatin1String("Error writing status file: ") + error);

    // This pacing runs here for the controller's own frame. The stateless path in statusAccepted
    // calls it directly.
    retimeAfterReception();

    // Eight lines: fireplace level, mode text, speed, set temperature and program, then three
    // empty lines.
    const QStringList heater{QString::number(t.kom_level),
                             t._recu_mode,
                             QString::number(t.recu_speed),
                             QString::number(t.recu_temperature),
                             QString::number(t.current_program),
                             QString(),
                             QString(),
                             QString()};
    files_.AdcVisualFV(QLatin1String("logs\\") + d.devname + QLatin1String("\\heater.txt"),
                       QStringLiteral("logs\\heater.txtx"), heater);
}

std::optional<DeviceSnapshot> ThermelStatus::snapshot(const StatusChange& change) const {
    auto s = snapshotOf(change, rt_.clock.now(), rt_.clock.monotonicMs());
    // Only a Thermel snapshot gets the temperatures. An empty result from snapshotOf passes
    // through as it is.
    if (s && s->type == DeviceSnapshot::Type::Thermel)
        s->heating = thermel.HADC;
    return s;
}

}  // namespace velmar
