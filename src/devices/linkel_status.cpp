/*
 * Decodes the Linkel's status record into its ethan state record and mirrors it to files below the
 * data root. set_status_linkel checks the record and the registered Linkel and saves the previous
 * values. It then runs the channel, output and input decoders, sets program, zone and analogue
 * program with their names, writes the status text and calls the listeners. The record layout
 * used: channel byte pairs from byte 72, output bits from 104, and input, alarm, warning and
 * monitoring bits from 124, 136, 148 and 160. Program, zone and analogue program sit at 172 to
 * 174. Flag files go through flags, which creates or deletes them for each element.
 */
#include "devices/linkel_status.h"

#include <exception>

#include "devices/conversions.h"
#include "devices/name_forms.h"
#include "devices/registry.h"
#include "log/event_log.h"

namespace velmar {

namespace {
constexpr int kChannels = 16;
constexpr int kOutputs = 160;
constexpr int kInputs = 96;

// Bit n is bit n % 8, least significant first, of byte firstByte + n / 8; output 10 is bit 2 of
// byte 105. Bits past the record's end read as off.
bool bitAt(const QByteArray& r, int firstByte, int n) {
    const int at = firstByte + n / 8;
    return at < r.size() && ((static_cast<std::uint8_t>(r[at]) >> (n % 8)) & 1);
}

// Positions outside the record read as 0.
std::uint8_t byteAt(const QByteArray& r, int at) {
    return at >= 0 && at < r.size() ? static_cast<std::uint8_t>(r[at]) : 0;
}

template <std::size_t N>
QString nameIn(const std::array<QString, N>& names, std::int32_t n, std::int32_t below) {
    return n >= 0 && n < below && static_cast<std::size_t>(n) < N
               ? names[static_cast<std::size_t>(n)]
               : QString();
}
}  // namespace

LinkelStatus::LinkelStatus(const DataRoot& root, EventLog& log, const Clock& clock,
                           DeviceRegistry& registry)
    : log_(log), clock_(clock), registry_(registry), files_(root, log, clock) {}

void LinkelStatus::flags(const QString& name, bool on, const QStringList& onlyCreated,
                         const QStringList& mirrored) {
    // "@" in a name marks an element without flag files; the data root may contain one.
    if (name.contains(QLatin1Char('@')) || !files_.usableName(name))
        return;
    const QString file = name + QLatin1String(".txt");
    // Mirrored directories follow the state: the file is created while the element is on and
    // removed while it is off. The onlyCreated directories are only ever created into here, so
    // their files remain after the element turns off.
    for (const QString& dir : mirrored) {
        if (on)
            files_.flag(dir + file, QLatin1String("Error creating flag file: ") + dir + file +
                                        QLatin1Char(' '));
        else
            files_.remove(dir + file);
    }
    if (!on)
        return;
    for (const QString& dir : onlyCreated)
        files_.flag(dir + file,
                    QLatin1String("Error creating flag file: ") + dir + file + QLatin1Char(' '));
}

void LinkelStatus::set_status_linkel(const QByteArray& r) {
    try {
        const int index = registry_.linkelIndex;
        // An unregistered Linkel, a short record, or a record whose byte 1 is 0 leaves the state
        // record untouched, and the listeners are not called.
        if (index < 0 || index >= static_cast<int>(registry_.ethstate.size()) ||
            r.size() < kRecordSize || byteAt(r, 1) == 0)
            return;
        ethan& s = registry_.ethstate[static_cast<std::size_t>(index)];
        if (!files_.usableName(s.devname))
            return;
        // The previous values must be saved before decoding, because decodeAdcs compares each new
        // channel value against adcsprev and writes files only for changed channels.
        s.adcsprev = s.adcs;
        s.xdinsprev = s.xdins;
        s.xdoutsprev = s.xdouts;
        s.rollersprev = s.rollers;
        s.prevprogram = s.currentprogram;
        s.prevzone = s.currentzone;

        const QString adcs = decodeAdcs(s, r);
        const QString outs = decodeOutputs(s, r);
        const InputLists inputs = decodeInputs(s, r);

        s.currentprogram = byteAt(r, 172);
        s.currentzone = byteAt(r, 173);
        s.currentadcprogram = byteAt(r, 174);
        // Program and analogue program numbers get names only below 24, and zone numbers only
        // below 21; zone 30, for example, gives an empty zone name.
        s.currentprogramname = nameIn(s.programsnames, s.currentprogram, 24);
        s.currentzonename = nameIn(s.zonenames, s.currentzone, 21);
        s.currentadcprogramname = nameIn(s.adcprogramsnames, s.currentadcprogram, 24);

        writeStatusText(s, adcs, outs, inputs);
        // Listeners see the record only after the flag files and the status text are written.
        for (const Listener& listener : listeners_)
            listener(s);
    } catch (const std::exception& e) {
        log_.admem(QLatin1String("Error decoding linkel status: ") +
                   QString::fromLocal8Bit(e.what()));
    }
}

QString LinkelStatus::decodeAdcs(ethan& s, const QByteArray& r) {
    const QString base = QLatin1String("logs\\") + s.devname + QLatin1Char('\\');
    QString adcSection;
    for (int i = 0; i < kChannels; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        // Channel i is a high byte at 72 + 2i followed by a low byte; channel 3 (i = 2) is bytes
        // 76 and 77.
        const std::uint8_t hi = byteAt(r, 72 + 2 * i);
        const std::uint8_t lo = byteAt(r, 73 + 2 * i);
        s.adcs[ui] = calculate_adc_value(hi, lo);
        s.adcsind[ui] = calcindex(hi, lo);
        const QString value = GetStringValue(s, s.adcsind[ui], i);
        const QString& channel = s.adcsnames[ui];
        // Channels marked "@" are left out of the status text but still get value files.
        if (!channel.contains(QLatin1Char('@'))) {
            adcSection +=
                QLatin1Char('\t') + channel + QLatin1String(":\t") + value + QLatin1String("\r\n");
        }
        // Unchanged channels skip the files. On a change, the numbered file Adc<i+1> is always
        // written, and the named file only when getfilename's result is a usable name.
        if (s.adcs[ui] == s.adcsprev[ui])
            continue;
        const QStringList line{value};
        const QString byName = getfilename(channel);
        if (files_.usableName(byName)) {
            files_.writeIfChanged(base + QLatin1String("Adcs\\") + byName + QLatin1String(".txt"),
                                  line, QStringLiteral("Error writing flag file: "));
        }
        files_.writeIfChanged(
            base + QLatin1String("Adcs\\Adc") + QString::number(i + 1) + QLatin1String(".txt"),
            line, QStringLiteral("Error writing flag file: "));
    }
    return adcSection;
}

QString LinkelStatus::decodeOutputs(ethan& s, const QByteArray& r) {
    const QString logs = QLatin1String("Logs\\") + s.devname + QLatin1Char('\\');
    QString outs;
    for (int n = 0; n < kOutputs; ++n) {
        const auto un = static_cast<std::size_t>(n);
        // Output bits fill bytes 104 to 123 (160 bits). The status text lists every non-empty name
        // of an output that is on.
        s.xdouts[un] = bitAt(r, 104, n);
        const QString& out = s.xdoutsnames[un];
        flags(out, s.xdouts[un], {},
              {logs + QLatin1String("Outs\\"), logs, logs + QLatin1String("All\\")});
        if (s.xdouts[un] && !out.isEmpty())
            outs += QLatin1Char('\t') + out;
    }
    return outs;
}

LinkelStatus::InputLists LinkelStatus::decodeInputs(ethan& s, const QByteArray& r) {
    const QString logs = QLatin1String("Logs\\") + s.devname + QLatin1Char('\\');
    InputLists lists;
    for (int n = 0; n < kInputs; ++n) {
        const auto un = static_cast<std::size_t>(n);
        // Four bit sets of 12 bytes each: inputs at 124, alarms at 136, warnings at 148 and
        // monitorings at 160.
        s.xdins[un] = bitAt(r, 124, n);
        s.xalarms[un] = bitAt(r, 136, n);
        s.xwarnings[un] = bitAt(r, 148, n);
        s.xmonitorings[un] = bitAt(r, 160, n);
        const QString& in = s.xdinsnames[un];
        // The Logs\ActiveSet, AlarmSet, WarningSet and MonitoringSet files are shared by all
        // elements and only ever created. The per-device files and the Alarm, Warning and
        // Monitoring files follow each bit.
        flags(in, s.xdins[un], {QStringLiteral("Logs\\ActiveSet\\")},
              {logs + QLatin1String("Inputs\\"), logs, logs + QLatin1String("All\\")});
        flags(in, s.xalarms[un], {QStringLiteral("Logs\\AlarmSet\\")},
              {QStringLiteral("Logs\\Alarm\\")});
        flags(in, s.xwarnings[un], {QStringLiteral("Logs\\WarningSet\\")},
              {QStringLiteral("Logs\\Warning\\")});
        flags(in, s.xmonitorings[un], {QStringLiteral("Logs\\MonitoringSet\\")},
              {QStringLiteral("Logs\\Monitoring\\")});
        // The text lists skip empty and "@" names, but only after their flag files have been
        // handled.
        if (in.isEmpty() || in.contains(QLatin1Char('@')))
            continue;
        const QString item = QLatin1Char('\t') + in;
        if (s.xdins[un])
            lists.inputs += item;
        if (s.xalarms[un])
            lists.alarms += item;
        if (s.xwarnings[un])
            lists.warnings += item;
        if (s.xmonitorings[un])
            lists.monitorings += item;
    }
    return lists;
}

void LinkelStatus::writeStatusText(const ethan& s, const QString& adcs, const QString& outs,
                                   const InputLists& lists) {
    const QString& name = s.devname;
    // The text's first line is the device name with the clock's time, and blank lines separate the
    // sections.
    const QStringList text{
        name + QLatin1Char(' ') + dateTimeText(clock_.now()),
        QString(),
        QString(),
        QLatin1String("Program:\t") + s.currentprogramname + QLatin1String(" (") +
            QString::number(s.currentprogram) + QLatin1Char(')'),
        QString(),
        QLatin1String("Zone: \t") + s.currentzonename + QLatin1String(" (") +
            QString::number(s.currentzone) + QLatin1Char(')'),
        QString(),
        QLatin1String("ADCs: ") + adcs,
        QString(),
        QLatin1String("Outs: ") + outs,
        QString(),
        QLatin1String("Alarm Sensors: ") + lists.alarms,
        QString(),
        QLatin1String("Warning Sensors: ") + lists.warnings,
        QString(),
        QLatin1String("Monitoring Sensors: ") + lists.monitorings,
        QString(),
        QLatin1String("Inputs: ") + lists.inputs,
    };
    files_.writeIfChanged(QLatin1String("logs\\") + name + QLatin1String(".txt"), text,
                          QStringLiteral("Error writing status file: "));
}

}  // namespace velmar
