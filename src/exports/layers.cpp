/*
 * Builds the list of layer names by reading device files through ExportFiles. lines() first has
 * senselLines add the input expanders' alarm objects. It then lists every "*.dev" under "devices
 * aliases", and deviceLines adds each device's zones, heating events, Thermel outputs, analogue,
 * output and input states, and view names. Two caches, texts_ for text files and views_ for each
 * type's view names, are cleared at the start of lines(), so each call sees the disk as it is at
 * that moment. generate() adds an empty last entry and writes the result to "layers-gen.txt".
 */
#include "exports/layers.h"

#include <QStringBuilder>

#include "base/dir_listing.h"
#include "base/names.h"
#include "config/device_files.h"
#include "exports/export_text.h"

namespace velmar {

namespace {

// The folder under the data root that holds both the device files and the Sensel name files.
const QString kDevices = QStringLiteral("devices aliases");
// Lines of the Thermel's device file before its 24 output names.
constexpr int kThermelOutputsAt = 194;
constexpr int kThermelOutputs = 24;

// One allocation per line: the list runs to thousands of them.
template <typename Value>
QString state(const QString& device, const QString& object, const Value& value) {
    // For example device "Kitchen", object "Lamp" and value "1" give "Kitchen - Lamp (1)";
    // QStringBuilder sizes the result before building it.
    return device % QLatin1String(" - ") % object % QLatin1String(" (") % value % QLatin1Char(')');
}

void onOff(QStringList& out, const QString& device, const QString& object) {
    // Always the pair in the order "(0)" then "(1)".
    out << state(device, object, QLatin1String("0")) << state(device, object, QLatin1String("1"));
}

}  // namespace

// The result is stored even when the read fails, so a missing file is tried only once between two
// clears in lines().
const std::optional<QStringList>& LayerExport::cached(const QString& name) {
    auto it = texts_.find(name);
    if (it == texts_.end())
        it = texts_.insert(name, files_.readText(name));
    return it.value();
}

// The third line (index 2) of each "*.txt" under "aliases\<type>", kept once each in first-seen
// order; the result, empty or not, is cached per type.
const QStringList& LayerExport::viewNames(const QString& type) {
    auto it = views_.find(type);
    if (it != views_.end())
        return it.value();
    QStringList names;
    // The type is only used as a folder name when it passes isValidName; otherwise the type gets
    // an empty list.
    if (isValidName(type)) {
        const QString folder = QLatin1String("aliases\\") + type;
        bool exists = false;
        const QString dir = files_.runtime().root.path(folder, &exists);
        if (exists) {
            for (const QString& file : listDir(dir, QStringLiteral("*.txt"))) {
                const auto lines = files_.readText(folder + QLatin1Char('\\') + file);
                // value(2) gives an empty string for a file shorter than three lines, so such a
                // file adds no view.
                const QString view = lines ? lines->value(2) : QString();
                if (!view.isEmpty() && !names.contains(view))
                    names << view;
            }
        }
    }
    return views_.insert(type, names).value();
}

void LayerExport::senselLines(QStringList& out) {
    const QString code = alarmLayerCode();
    // Files "Sensel 0.nam" to "Sensel 3.nam"; a missing one adds nothing, not even its closing
    // "Alarm" pair.
    for (int n = 0; n <= 3; ++n) {
        const auto names = files_.readText(kDevices + QLatin1String("\\Sensel ") +
                                           QString::number(n) + QLatin1String(".nam"));
        if (!names)
            continue;
        for (const QString& x : *names) {
            // Each name gives six lines: for "Door", "Alarm - Door (1)", "Alarm - Door (0)", then
            // the same for Warning and Active.
            for (const char* object : {"Alarm - ", "Warning - ", "Active - "}) {
                out << layerLine(QLatin1String(object) + x + QLatin1String(" (1)"), code)
                    << layerLine(QLatin1String(object) + x + QLatin1String(" (0)"), code);
            }
        }
        // One plain "Alarm" pair after each file that was read, so up to four such pairs in the
        // list.
        out << layerLine(QStringLiteral("Alarm (1)"), code)
            << layerLine(QStringLiteral("Alarm (0)"), code);
    }
}

void LayerExport::deviceLines(const QString& file, QStringList& out) {
    const auto lines = files_.readText(kDevices + QLatin1Char('\\') + file);
    if (!lines)
        return;
    const QString d = lines->value(0);
    const QString type = lines->value(1);
    const QString a = lines->value(2);
    const bool compact = files_.runtime().flags.compact_layers;

    // The zones go in as "Secu - zone" plain lines, without a layer code.
    if (a == QLatin1String("2")) {
        if (const auto& zones = cached(kDevices + QLatin1String("\\Sensel zones.ext")))
            for (const QString& zone : *zones)
                out << QLatin1String("Secu - ") + zone;
    }
    // Each heating event's code comes from its index j. The Thermel's outputs and the bare device
    // name are added only when "heater.evt" was read.
    if (a == QLatin1String("1")) {
        if (const auto& events = cached(QStringLiteral("heater.evt"))) {
            for (int j = 0; j < events->size(); ++j)
                out << layerLine(d + QLatin1String(" - ") + events->at(j), heatingLayerCode(j));
            if (const auto& thermel = cached(kDevices + QLatin1String("\\1-1.dev"))) {
                const QStringList outputs = thermel->mid(kThermelOutputsAt, kThermelOutputs);
                for (const QString& x : outputs)
                    onOff(out, d, x);
                out << d;
            }
        }
    }
    // Room controllers only: a Quartel not in the heating case and not named as a template.
    if (type == QLatin1String("Quartel") && a != QLatin1String("1") &&
        !d.contains(QLatin1String("TEMPLATE_"))) {
        DeviceSettings s;
        readDeviceFileLines(*lines, s);
        // The companion file's stem drops the four-character extension: "3-1.dev" gives "3-1".
        if (s.CheckBox2) {
            const QString stem = file.left(file.size() - 4);
            Companions::readDex(files_.runtime(), stem, s);
        }
        for (const QString& g : s.ADC) {
            // In compact mode each analogue group gives only its "OK" line, instead of "-", "+"
            // and "OK".
            if (!compact)
                out << state(d, g, QLatin1String("-")) << state(d, g, QLatin1String("+"));
            out << state(d, g, QLatin1String("OK"));
        }
        if (s.CheckBox2) {
            // With CheckBox2 each of the 24 outputs lists every choice of outrelList(k) except
            // entry 0, under its OutrelName. Otherwise it lists a 0/1 pair under its O name.
            for (int k = 0; k < 24; ++k) {
                const QStringList& choices = outrelList(k);
                for (int c = 1; c < choices.size(); ++c)
                    out << state(d, s.OutrelName[static_cast<std::size_t>(k)], choices[c]);
            }
        } else {
            for (int k = 0; k < 24; ++k)
                onOff(out, d, s.O[static_cast<std::size_t>(k)]);
        }
        for (const QString& x : s.DigitalIn)
            onOff(out, d, x);
        for (const QString& x : s.IntInp)
            onOff(out, d, x);
    }
    // View lines such as "Hall (Plan)" are left out in compact mode.
    if (!compact)
        for (const QString& view : viewNames(type))
            out << d + QLatin1String(" (") + view + QLatin1Char(')');
}

QStringList LayerExport::lines() {
    // Cleared first so files changed since the last run are read again.
    views_.clear();
    texts_.clear();
    QStringList out;
    senselLines(out);
    bool exists = false;
    const QString dir = files_.runtime().root.path(kDevices, &exists);
    if (exists)
        for (const QString& file : listDir(dir, QStringLiteral("*.dev")))
            deviceLines(file, out);
    return out;
}

bool LayerExport::generate() {
    QStringList out = lines();
    // The empty entry becomes the file's final empty line.
    out << QString();
    return files_.text(QStringLiteral("layers-gen.txt"), out);
}

}  // namespace velmar
