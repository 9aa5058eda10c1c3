/*
 * Backs the Device Settings dialog. open() lists the ".dev" files under "devices aliases\" whose
 * second line is Alarm or PC. showDevice() fills the fields from one such file and from its
 * device-type template, which parseDeviceTemplate reads. save() checks the typed values and writes
 * the event files, the device file and the bit rate. It then removes a file left at the old
 * address, sends a settings frame and reopens the lists. names, files and current are shared by
 * every action, so save() and removeDevice() rely on current still naming the shown device until
 * they call open() again.
 */
#include "config/alarm_devices.h"

#include <QFile>
#include <cmath>
#include <optional>

#include "base/chkint.h"
#include "base/dir_listing.h"
#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "bus/com_config.h"
#include "lang/locale_number.h"

namespace velmar {

namespace {

// The trailing backslash lets a bare file name be appended directly, as in kDir + "0-1.dev".
const QString kDir = QStringLiteral("devices aliases\\");
// Files are read with this 1 MiB cap; a larger file counts as unreadable and is logged as too
// large.
constexpr std::int64_t kMaxFileBytes = 1 << 20;

// Only these two types belong to the dialog; any other ".dev" file is neither listed nor written
// over nor deleted.
bool ownType(const QString& type) {
    return type == QLatin1String("Alarm") || type == QLatin1String("PC");
}

// Address 3,17 gives the stem "3-17", which names both the device file and its event files.
QString stemOf(int h, int l) {
    return QString::number(h) + QLatin1Char('-') + QString::number(l);
}

// A side of a range in units of `scale` (1, or 10 for tenths), rounded to the nearest unit.
std::optional<std::int64_t> rangeSide(const QString& text, int scale) {
    // The ±1e9 bound keeps v * scale well inside int64 before llround. With scale 10, "2.35"
    // becomes 23.5 and rounds to 24.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || v < -1e9 || v > 1e9)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(v * scale));
}

// Reads a text file of the data root; nothing (logged) when it is missing or unreadable.
std::optional<QStringList> readRootFile(Runtime& rt, const QString& name) {
    // Only a Read result yields lines; every other result falls through to the logged cause below.
    const BoundedRead r = readRegularFile(rt.root.path(name), kMaxFileBytes);
    if (r.result == BoundedRead::Result::Read)
        return splitLines(r.bytes);
    QString cause;
    switch (r.result) {
        case BoundedRead::Result::Missing:
            cause = QStringLiteral("file not found");
            break;
        case BoundedRead::Result::NotRegular:
            cause = QLatin1String("not a regular file: ") + fileKindName(r.facts.mode);
            break;
        case BoundedRead::Result::TooLarge:
            cause = QStringLiteral("file too large");
            break;
        // Results without a message of their own, such as a read error, log the error text the
        // read returned.
        default:
            cause = r.error;
            break;
    }
    rt.log.admem(LogFiles::readError(name, cause));
    return std::nullopt;
}

}  // namespace

DeviceTemplate parseDeviceTemplate(const QStringList& lines) {
    DeviceTemplate t;
    // A value of -1 means no "[" line has been seen yet, so those leading lines are skipped.
    int k = -1;  // the current section
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            // A 17th "[" ends parsing, so everything from it on is ignored rather than merged into
            // the 16th section.
            if (++k >= AlarmDeviceFields::kCount)
                break;
            t.sections = k + 1;
            // This drops the first and last characters, so "[Baud]" gives "Baud" whether or not
            // the line really ends in "]".
            t.captions[k] = line.mid(1, line.size() - 2);
            t.labelHidden[k] = line.contains(QLatin1Char('$'));
            continue;
        }
        if (k < 0)
            continue;
        const qsizetype dash = line.indexOf(QLatin1String("---"));
        if (dash < 0) {
            t.lists[k] << line;
            continue;
        }
        // One "." anywhere in the line switches both sides to tenths. For "1.0---2.0" the sides
        // become 10 and 20, which yields the 11 entries "1.0" to "2.0".
        const bool tenths = line.contains(QLatin1Char('.'));
        const int scale = tenths ? 10 : 1;
        const auto a = rangeSide(line.left(dash), scale);
        const auto b = rangeSide(line.mid(dash + 3), scale);
        if (!a || !b) {
            t.lists[k] << line;  // not a range of numbers: an entry as it stands
            continue;
        }
        // When a > b nothing is added. A span wider than kMaxRange stops after kMaxRange entries,
        // so "0---200000" ends at 99999.
        for (std::int64_t v = *a, n = 0; v <= *b && n < DeviceTemplate::kMaxRange; ++v, ++n)
            t.lists[k] << (tenths ? QString::number(static_cast<double>(v) / 10.0, 'f', 1)
                                  : QString::number(v));
    }
    return t;
}

AlarmDevices::AlarmDevices(Runtime& rt, BusPort& port) : rt_(rt), port_(port) {
    // Starting from the default captions means a model with no devices still shows the four fixed
    // labels.
    clearFields();
}

void AlarmDevices::clearFields() {
    static const char* const kCaptions[] = {"Device Name", "Address High", "Address Low",
                                            "Device Type"};
    for (int k = 0; k < AlarmDeviceFields::kCount; ++k) {
        // Captions past the four fixed ones are blanked; the template may fill them later.
        fields.captions[k] = k < 4 ? QLatin1String(kCaptions[k]) : QString();
        // The DevName list (k == 0) is kept; callers reset it to names themselves.
        if (k > 0)
            fields.lists[k].clear();
        fields.labelVisible[k] = true;
        fields.listVisible[k] = true;
    }
}

void AlarmDevices::open() {
    types.clear();
    for (const QString& f : listDir(rt_.root.path(QStringLiteral("device type")),
                                    QStringLiteral("*.txt"), EntryKind::Files))
        types << f.left(f.size() - 4);
    names.clear();
    files.clear();
    for (const QString& f : listDir(rt_.root.path(QStringLiteral("devices aliases")),
                                    QStringLiteral("*.dev"), EntryKind::Files)) {
        const auto lines = readRootFile(rt_, kDir + f);
        // Files that cannot be read, and files of other types, are left out, so names and files
        // stay index-aligned.
        if (!lines || !ownType(lines->value(1).trimmed()))
            continue;
        names << lines->value(0);
        files << f;
    }
    // Set before showing, so an empty list leaves no device selected.
    current = -1;
    fields.lists[AlarmDeviceFields::DevName] = names;
    if (names.isEmpty()) {
        clearFields();
        fields.texts = {};
        emit changed();
        return;
    }
    showDevice(0);
}

bool AlarmDevices::showDevice(int i) {
    clearFields();
    // This is restored after clearFields, so a template that gives no DevName entries keeps the
    // device list.
    fields.lists[AlarmDeviceFields::DevName] = names;
    current = i;
    bool ok = false;
    const QString file = kDir + files.value(i);
    std::optional<QStringList> dev;
    // An index out of range reads nothing, leaving ok false and the texts emptied below.
    if (i >= 0 && i < files.size())
        dev = readRootFile(rt_, file);
    if (dev) {
        const QString type = dev->value(1).trimmed();
        std::optional<QStringList> tpl;
        // The type comes from the file and is joined into a path, so it must pass the naming rule
        // first.
        if (!isValidName(type)) {
            rt_.log.admem(LogFiles::readError(file, QLatin1String("device type \"") +
                                                        logText(type) +
                                                        QLatin1String("\" fails the naming rule")));
        } else {
            const QString base = QLatin1String("device type\\") + type + QLatin1Char('.');
            const QString local = base + QString::number(localeNumber());
            // A template named by the locale number, such as "Alarm.49", is preferred when it
            // exists; otherwise the ".txt" one is used.
            tpl = readRootFile(rt_, rt_.root.exists(local) ? local : base + QLatin1String("txt"));
        }
        if (tpl) {
            const DeviceTemplate t = parseDeviceTemplate(*tpl);
            for (int k = 0; k < AlarmDeviceFields::kCount; ++k) {
                if (k < t.sections) {
                    fields.captions[k] = t.captions[k];
                    fields.labelVisible[k] = !t.labelHidden[k];
                }
                // The name and type lists keep the devices and templates unless the template
                // gives entries of its own.
                if (!t.lists[k].isEmpty() || k > AlarmDeviceFields::DevType)
                    fields.lists[k] = t.lists[k];
                else if (k == AlarmDeviceFields::DevType)
                    fields.lists[k] = types;
                fields.listVisible[k] = true;
                // An entry after the first that contains "$" hides the whole list; the first entry
                // is not checked.
                for (qsizetype e = 1; e < t.lists[k].size(); ++e)
                    if (t.lists[k][e].contains(QLatin1Char('$')))
                        fields.listVisible[k] = false;
                // Line k of the device file is field k's value: name, type, high, low, then the
                // cfg values.
                fields.texts[k] = dev->value(k);
            }
            ok = true;
        }
    }
    if (!ok)
        fields.texts = {};
    // These keep the address the device was shown with, so commands and the settings frame reach
    // it there even after a new address is typed.
    wasadrh = chkint(fields.texts[AlarmDeviceFields::DevAdrH], 0, 255, 0);
    wasadrl = chkint(fields.texts[AlarmDeviceFields::DevAdrL], 0, 255, 0);
    emit changed();
    return ok;
}

bool AlarmDevices::refuse(const QString& why) {
    rt_.log.admem(QLatin1String("Save refused: ") + why);
    return false;
}

bool AlarmDevices::save() {
    const auto& t = fields.texts;
    const QString name = t[AlarmDeviceFields::DevName];
    const QString type = t[AlarmDeviceFields::DevType].trimmed();
    // Only Alarm entries get their cfg values normalised; PC entries keep them as typed.
    const bool alarm = type == QLatin1String("Alarm");
    if (!isValidName(name))
        return refuse(QLatin1String("device name \"") + logText(name) +
                      QLatin1String("\" fails the naming rule"));
    if (!ownType(type))
        return refuse(QLatin1String("device type \"") + logText(type) +
                      QLatin1String("\" is neither Alarm nor PC"));
    const int h = chkint(t[AlarmDeviceFields::DevAdrH], 0, 255, 0);
    const int l = chkint(t[AlarmDeviceFields::DevAdrL], 0, 255, 0);
    const QString stem = stemOf(h, l);
    const QString fileName = stem + QLatin1String(".dev");
    const QString target = kDir + fileName;

    // 1. Another device of this dialog at that address, or a file that is not this dialog's.
    if (!mayWrite(name, fileName))
        return false;

    // 2. The file holds the checked values; a PC entry keeps its settings as typed.
    QStringList lines{name, type, QString::number(h), QString::number(l)};
    // The bounds and fallback differ by type: up to 115200 for Alarm and 65500 for PC, with 19200
    // as the default.
    const int cfg1 = chkint(t[AlarmDeviceFields::Cfg1], 0, alarm ? 115200 : 65500, 19200);
    lines << QString::number(cfg1);
    for (int k = AlarmDeviceFields::Cfg1 + 1; k < AlarmDeviceFields::kCount; ++k)
        lines << (alarm ? QString::number(chkint(t[k], 0, 255, 0)) : t[k]);

    // The event files go first, so a failure there leaves the device file unwritten.
    if (alarm && !writeAlarmEvents(stem, name))
        return false;
    if (!rt_.logFiles.writeLines(target, lines))
        return false;
    // A zero cfg1 leaves the stored serial configuration as it was.
    if (cfg1 > 0) {  // the bit rate of the serial link's next opening
        ComConfig com = readComConfig(rt_.root);
        com.baudRate = cfg1;
        writeComConfig(rt_.logFiles, com);
    }

    // 3. A moved device leaves its old file (the shown device's own) behind.
    removeMovedFile(name, fileName);

    // 4. The settings frame, from the values the file holds.
    const bool sent = sendSettings(name, h, l, cfg1, lines);

    // 5. The lists again, the same device shown.
    open();
    // open() already shows device 0, so only a later position needs showing again.
    const int k = indexOf(name);
    if (k > 0)
        showDevice(k);
    return sent;
}

// Another device of this dialog at `fileName`'s address is refused, and so is a file there that
// is not an alarm device's or the PC's (never written over).
bool AlarmDevices::mayWrite(const QString& name, const QString& fileName) {
    const QString target = kDir + fileName;
    for (int k = 0; k < files.size(); ++k) {
        // The same name at the same file is the device saving over itself and is allowed; the
        // match ignores case, as file names may differ in case.
        if (files[k].compare(fileName, Qt::CaseInsensitive) == 0 && names.value(k) != name) {
            rt_.log.admem(QLatin1String("Address already assigned to device: ") + names[k] +
                          QLatin1String(". Please change address of second device first"));
            return false;
        }
    }
    // Never over a controller's (or anything else's) file.
    if (rt_.root.exists(target)) {
        // An existing target that cannot be read also refuses, since its type is unknown.
        const auto lines = readRootFile(rt_, target);
        if (!lines || !ownType(lines->value(1).trimmed()))
            return refuse(target);
    }
    return true;
}

// An alarm device's four event name files under "events\Alarm\".
bool AlarmDevices::writeAlarmEvents(const QString& stem, const QString& name) {
    const QString dir = QStringLiteral("events\\Alarm");
    // The parent folder is made first, then the Alarm folder inside it.
    if (!rt_.root.makeDir(QStringLiteral("events")) || !rt_.root.makeDir(dir)) {
        rt_.log.admem(LogFiles::writeError(dir, QStringLiteral("folder cannot be created")));
        return false;
    }
    const QString base = dir + QLatin1Char('\\') + stem;
    // The && chain stops at the first file that fails, so the later files are not written.
    return rt_.logFiles.writeLines(base + QLatin1String(".lev"),
                                   {"Restart", "Disable", "Enable", "Query"}) &&
           rt_.logFiles.writeLines(base + QLatin1String(".iev"), {"AL", "AL", "AL", "AL"}) &&
           rt_.logFiles.writeLines(base + QLatin1String(".sev"), {"1", "2", "3", "4"}) &&
           rt_.logFiles.writeLines(base + QLatin1String(".nev"), {name, name, name, name});
}

// The old file of a device moved to another address (the shown device's own).
void AlarmDevices::removeMovedFile(const QString& name, const QString& fileName) {
    // current still names the shown device here because open() has not yet run in save().
    const QString old = files.value(current);
    if (!old.isEmpty() && old.compare(fileName, Qt::CaseInsensitive) != 0 &&
        !name.contains(QLatin1String("_Default"))) {
        const auto oldLines = readRootFile(rt_, kDir + old);
        // The old file is deleted only if it still reads as an Alarm or PC file.
        if (oldLines && ownType(oldLines->value(1).trimmed()) &&
            !QFile::remove(rt_.root.path(kDir + old)))
            rt_.log.admem(QLatin1String("Error deleting file: ") + kDir + old);
    }
}

// The settings frame of the device, from the file's values; false when a value cannot go into
// it or the frame did not go out (both logged).
bool AlarmDevices::sendSettings(const QString& name, int h, int l, int cfg1,
                                const QStringList& lines) {
    // The frame has 23 bytes. The first byte holds the count of those after it (22). Bytes 1–2
    // hold the shown address and bytes 5–6 the new one.
    QByteArray frame(23, '\0');
    frame[0] = 22;
    frame[1] = static_cast<char>(wasadrh);
    frame[2] = static_cast<char>(wasadrl);
    frame[3] = 'w';
    frame[4] = 85;
    frame[5] = static_cast<char>(h);
    frame[6] = static_cast<char>(l);
    // The bit rate is sent in units of 600, so 19200 goes out as 32.
    frame[7] = static_cast<char>(cfg1 / 600);
    bool sendable = true;
    for (int k = AlarmDeviceFields::Cfg1 + 1; k < AlarmDeviceFields::kCount; ++k) {
        // lines[5] to lines[15] fill bytes 8 to 18, and bytes 19 to 22 stay zero. A PC entry's
        // typed text may fail the 0..255 test here even though the file was written.
        const QString& text = lines[k];
        const auto v = parseInt32(text);
        if (!v || *v < 0 || *v > 255) {
            // Field index 5 is reported as "cfg2", since Cfg1 is index 4.
            rt_.log.admem(QLatin1String("Settings not sent to ") + logText(name) +
                          QLatin1String(": cfg") + QString::number(k - 3) + QLatin1String(" \"") +
                          logText(text) + QLatin1String("\" is not a whole number 0..255"));
            sendable = false;
            break;
        }
        frame[k + 3] = static_cast<char>(*v);
    }
    bool sent = false;
    if (sendable) {
        sent = port_.writer.write_bin_rs232(frame, true);
        if (!sent)
            rt_.log.admem(QLatin1String("Settings not sent to ") + logText(name) +
                          QLatin1String(": no connection"));
    }
    return sent;
}

// The frame is the shown address, an optional two-byte insert, then the text, with the total
// length prepended. eENABLE gives 2 + 7 = 9, so the frame starts with byte 9.
bool AlarmDevices::command(const QByteArray& text) {
    QByteArray image;
    image.append(static_cast<char>(wasadrh));
    image.append(static_cast<char>(wasadrl));
    // The insert goes only into eRESET, and only when the port's linkel_addressing flag is set.
    if (text == "eRESET" && port_.flags.linkel_addressing)
        image.append("\xFE\xFE", 2);
    image.append(text);
    image.prepend(static_cast<char>(image.size()));
    return port_.writer.Write_rs232(image);
}

bool AlarmDevices::reset() {
    return command("eRESET");
}

bool AlarmDevices::disable() {
    return command("eDISABL");
}

bool AlarmDevices::enable() {
    return command("eENABLE");
}

bool AlarmDevices::removeDevice() {
    // Nothing is asked or deleted without a shown device.
    if (current < 0 || current >= files.size())
        return false;
    const QString name = names.value(current);
    // An unset confirm counts as a No.
    if (!confirm ||
        !confirm(QLatin1String("Remove device \"") + name + QLatin1String("\" from system ?")))
        return false;
    const QString file = kDir + files[current];
    const auto lines = readRootFile(rt_, file);
    bool removed = false;
    // A file that no longer reads as Alarm or PC is kept, and false is returned.
    if (lines && ownType(lines->value(1).trimmed())) {
        removed = QFile::remove(rt_.root.path(file));
        if (!removed)
            rt_.log.admem(QLatin1String("Error deleting file: ") + file);
    }
    // The lists are read again whether or not the delete succeeded.
    open();
    return removed;
}

}  // namespace velmar
