/*
 * Builds DeviceSnapshot copies from decoded controller state and turns them into publishable
 * items. snapshotOf takes either a status change's state record or the Linkel's own record; for a
 * state record, snapshotType picks Room, Outrel or Thermel from the address and the record.
 * deviceNames gathers the element names from a state record. snapshotItems then renders a
 * snapshot, with those names, into item paths, payload texts and display names, in a fixed order
 * for each type. Linkel elements whose names could not stand as one topic level are dropped.
 */
#include "devices/device_snapshot.h"

#include "devices/registry.h"
#include "devices/status_frame.h"

namespace velmar {

namespace {
// The Linkel's element counts: the number of output and input slots snapshotOf walks in its
// record.
constexpr int kLinkelOutputs = 160;
constexpr int kLinkelInputs = 96;

QString onOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// Fixed decimals, "." whatever the locale; a value that rounds to zero is never "-0.0".
QString fixed(double v, int decimals) {
    QString text = QString::number(v, 'f', decimals);
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2)
        text.remove(0, 1);
    return text;
}

// A Linkel element name that can stand as one topic level.
bool usableElementName(const QString& name) {
    // Empty names and names marked "@" are refused first. The loop then refuses "/", "+", "#" and
    // control characters, which would split a topic level or act as MQTT wildcards.
    if (name.isEmpty() || name.contains(QLatin1Char('@')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

template <std::size_t N>
QString at(const std::array<QString, N>& a, int k) {
    // Out-of-range positions give an empty name, so an element without a registry name gets an
    // empty display name.
    return k >= 0 && static_cast<std::size_t>(k) < N ? a[static_cast<std::size_t>(k)] : QString();
}
}  // namespace

QString snapshotTypeName(DeviceSnapshot::Type t) {
    // Room, and any value outside the enum, falls through to "Quartel".
    switch (t) {
        case DeviceSnapshot::Type::Outrel:
            return QStringLiteral("Outrel");
        case DeviceSnapshot::Type::Thermel:
            return QStringLiteral("Thermel");
        case DeviceSnapshot::Type::Linkel:
            return QStringLiteral("Linkel");
        case DeviceSnapshot::Type::Room:
            break;
    }
    return QStringLiteral("Quartel");
}

std::vector<SnapshotItem> snapshotItems(const DeviceSnapshot& s, const DeviceNames& names) {
    std::vector<SnapshotItem> items;
    const auto add = [&items](const QString& item, const QString& payload, const QString& name) {
        items.push_back({item, payload, name});
    };
    // The Linkel lists are checked again here even though snapshotOf already filtered them. Each
    // input gives two items, its state and its alarm, e.g. "input/Door" and "input/Door/alarm"
    // named "Door alarm".
    if (s.type == DeviceSnapshot::Type::Linkel) {
        for (const auto& o : s.linkelOutputs) {
            if (usableElementName(o.name))
                add(QLatin1String("output/") + o.name, onOff(o.on), o.name);
        }
        for (const auto& i : s.linkelInputs) {
            if (!usableElementName(i.name))
                continue;
            add(QLatin1String("input/") + i.name, onOff(i.on), i.name);
            add(QLatin1String("input/") + i.name + QLatin1String("/alarm"), onOff(i.alarm),
                i.name + QLatin1String(" alarm"));
        }
        return items;
    }
    const bool thermel = s.type == DeviceSnapshot::Type::Thermel;
    // Item counts: Thermel has 24 outputs, 16 temperatures and the program, 41 items. Room has 32
    // outputs, 8 each of inputs, fast inputs and channels, temperature 2 (and 3), and the program,
    // 58 or 59 items. Outrel adds zone and alarm for at most 61, so the 64 reserved suffice.
    const int outputs = thermel ? 24 : 32;
    items.reserve(64);
    for (int k = 1; k <= outputs; ++k)
        add(QLatin1String("output/") + QString::number(k), onOff(s.out[std::size_t(k - 1)]),
            at(names.outputs, k - 1));
    if (thermel) {
        for (int k = 1; k <= 16; ++k)
            add(QLatin1String("temperature/") + QString::number(k),
                fixed(s.heating[std::size_t(k - 1)], 1), at(names.heating, k - 1));
    } else {
        for (int k = 1; k <= 8; ++k)
            add(QLatin1String("input/") + QString::number(k), onOff(s.in[std::size_t(k - 1)]),
                at(names.inputs, k - 1));
        for (int k = 1; k <= 8; ++k)
            add(QLatin1String("fast/") + QString::number(k), onOff(s.fast[std::size_t(k - 1)]),
                at(names.fast, k - 1));
        for (int k = 1; k <= 8; ++k)
            add(QLatin1String("channel/") + QString::number(k),
                fixed(s.channel[std::size_t(k - 1)], 2), at(names.channels, k - 1));
        // Temperature 2 is always published and temperature 3 only when channel 3 measures
        // temperature. Each takes the name of the channel with the same number.
        for (int k = 2; k <= (s.channel3Temperature ? 3 : 2); ++k)
            add(QLatin1String("temperature/") + QString::number(k),
                fixed(s.temperature[std::size_t(k - 1)], 1), at(names.channels, k - 1));
    }
    add(QStringLiteral("program"), QString::number(s.program), QStringLiteral("Program"));
    // snapshotOf fills zone and alarm only for the external controller, so only its items carry
    // them. The alarm payload may be an empty text.
    if (s.type == DeviceSnapshot::Type::Outrel) {
        add(QStringLiteral("zone"), QString::number(s.zone), QStringLiteral("Zone"));
        add(QStringLiteral("alarm"), s.alarm, QStringLiteral("Alarm"));
    }
    return items;
}

DeviceSnapshot::Type snapshotType(DeviceAddress address, const an& state) {
    // The heating controller's address is tested first, so it wins over the record's extern flag.
    if (address == StatusFrame::kThermel)
        return DeviceSnapshot::Type::Thermel;
    if (state.extern_ || (address.adrh == DeviceRegistry::kExternAdrh &&
                          address.adrl == DeviceRegistry::kExternAdrl))
        return DeviceSnapshot::Type::Outrel;
    return DeviceSnapshot::Type::Room;
}

DeviceNames deviceNames(const an& d) {
    DeviceNames n;
    n.outputs = d.outn;
    n.inputs = d.inn;
    n.fast = d.intn;
    n.channels = d.adcn;
    // Only the heating controller gets labels for its 16 temperatures; every other type keeps them
    // empty.
    if (snapshotType({d.adrh, d.adrl}, d) == DeviceSnapshot::Type::Thermel) {
        for (int k = 0; k < 16; ++k)
            n.heating[std::size_t(k)] = QStringLiteral("Temperature %1").arg(k + 1);
    }
    return n;
}

std::optional<DeviceSnapshot> snapshotOf(const StatusChange& change, const QDateTime& seen,
                                         std::int64_t seenMs) {
    // A frame whose sender has no state record gives no snapshot.
    if (!change.state)
        return std::nullopt;
    const an& d = *change.state;
    DeviceSnapshot s;
    s.address = change.frame.sender;
    s.type = snapshotType(s.address, d);
    s.name = d.devname;
    s.seen = seen;
    s.seenMs = seenMs;
    s.out = d.out;
    s.in = d.in;
    s.fast = d.int_;
    s.channel = d.adc;
    s.temperature = d.temp;
    s.channel3Temperature = d.an3temp2;
    s.program = d.currentprogram;
    // Zone and alarm are taken only for the external controller. Trailing commas are stripped, so
    // "3,7,," becomes "3,7" and "," becomes "".
    if (s.type == DeviceSnapshot::Type::Outrel) {
        s.zone = change.frame.zone();
        QString alarm = change.alarm;
        while (alarm.endsWith(QLatin1Char(',')))
            alarm.chop(1);
        s.alarm = alarm;
    }
    return s;
}

DeviceSnapshot snapshotOf(const ethan& e, const QDateTime& seen, std::int64_t seenMs) {
    DeviceSnapshot s;
    s.address = {DeviceRegistry::kLinkelAdrh, DeviceRegistry::kLinkelAdrl};
    s.type = DeviceSnapshot::Type::Linkel;
    s.name = e.devname;
    s.seen = seen;
    s.seenMs = seenMs;
    s.program = e.currentprogram;
    // Only outputs and inputs with usable names are kept, in record order, so a vector position is
    // not the element's number. Output entries carry no alarm.
    for (int n = 0; n < kLinkelOutputs; ++n) {
        const auto un = static_cast<std::size_t>(n);
        if (usableElementName(e.xdoutsnames[un]))
            s.linkelOutputs.push_back({e.xdoutsnames[un], e.xdouts[un], false});
    }
    for (int n = 0; n < kLinkelInputs; ++n) {
        const auto un = static_cast<std::size_t>(n);
        if (usableElementName(e.xdinsnames[un]))
            s.linkelInputs.push_back({e.xdinsnames[un], e.xdins[un], e.xalarms[un]});
    }
    return s;
}

}  // namespace velmar
