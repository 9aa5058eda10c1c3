/*
 * Converts a device's settings to and from the fixed line order of its ".dev" file, and reads and
 * writes its companion files and a few root configuration files. readDeviceFileLines only stores
 * each field's raw text, with the index unset. selectFields must run afterwards to match those
 * texts against the value lists. deviceFileLines writes the fields in the same order that
 * readControls and readNames consume them. A field added to one side must therefore be added to
 * the other at the same place. The companion readers and writers (".adv", ".oex", ".dex", ".pgm")
 * all resolve their names under kDir.
 */
#include "config/device_files.h"

#include "base/chkint.h"
#include "base/dir_listing.h"

namespace velmar {

namespace {

// Each companion file name is this folder, then the device file's stem, then the extension.
const QString kDir = QStringLiteral("devices aliases\\");

QString onOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// A missing companion or configuration file is simply not there.
std::optional<QStringList> readIfThere(Runtime& rt, const QString& name) {
    return rt.logFiles.readLines(name, LogFiles::Missing::Silent);
}

// Matches every Choice in an array against one list by its own current text.
template <std::size_t N>
void reselect(std::array<Choice, N>& fields, const QStringList& list) {
    for (Choice& c : fields)
        c = choose(list, c.text);
}

}  // namespace

// The order here must equal, line for line, what readControls and readNames read. The 24 output
// lines hold the Outrel names when CheckBox2 is set and O[0..23] otherwise. The output-default
// lines exist only for an Outrel, so the file's length depends on CheckBox2.
QStringList deviceFileLines(const DeviceSettings& s) {
    QStringList l;
    l << s.DName << s.DType << s.DAddrH.text << s.DAddrL.text << s.RSspeed.text << s.ModFreq1.text
      << QString::number(s.RCType) << s.ModFreq2.text << s.ModDuty2.text << s.LVD.text;
    for (std::size_t k = 0; k < 8; ++k)
        l << s.AdcL[k].text << s.AdcH[k].text << s.AdcLEv[k] << s.AdcHEv[k] << s.ADCOKEv[k];
    for (const QString& o : s.DevOut)
        l << o;
    for (std::size_t k = 0; k < 8; ++k)
        l << s.InpWL[k].text << s.InputLEv[k] << s.InputHEv[k];
    for (std::size_t k = 0; k < 8; ++k)
        l << s.intwl[k].text << s.intlev[k] << s.inthev[k];
    for (std::size_t k = 0; k < 4; ++k)
        l << s.LightL[k].text << s.LightH[k].text << s.LightHist[k].text << s.LightOkEv[k]
          << s.LightLEv[k] << s.LightHEv[k] << s.LightOp[k].text << s.LightFu[k];
    for (std::size_t k = 0; k < 4; ++k)
        l << s.TempL[k].text << s.TempH[k].text << s.Hist[k].text << s.TempOkEv[k] << s.TempLEv[k]
          << s.TempHEv[k] << s.TempOp[k].text << s.TempFu[k];
    for (const QString& n : s.ADC)
        l << n;
    for (std::size_t k = 0; k < 24; ++k)
        l << (s.CheckBox2 ? s.OutrelName[k] : s.O[k]);
    for (const QString& n : s.DigitalIn)
        l << n;
    for (const QString& n : s.IntInp)
        l << n;
    for (const QString& n : s.LightContr)
        l << n;
    for (const QString& n : s.TempContr)
        l << n;
    // The reader takes only an exact "ON" as true, so any other text reads back as off.
    l << onOff(s.CheckBox1) << onOff(s.CheckBox2);
    if (s.CheckBox2) {
        for (const Choice& c : s.OutrelDefault)
            l << c.text;
    }
    // These four are written as plain numbers and range-checked again on reading.
    l << QString::number(s.ComboBox14) << QString::number(s.ComboBox15)
      << QString::number(s.ComboBox17) << QString::number(s.ComboBox18);
    return l;
}

namespace {

// A device file read line after line; a missing line reads empty.
struct DeviceFileReader {
    const QStringList& lines;
    int n = 0;
    QString next() { return lines.value(n++); }
    // Index -1 marks the text as not yet matched to any list; selectFields resolves it later.
    void choice(Choice& c) { c = Choice{next(), -1}; }
};

// Lines 1-186: the device, its analogue inputs, outputs, inputs, light and temperature controls.
void readControls(DeviceFileReader& r, DeviceSettings& s) {
    s.DName = r.next();
    s.DType = r.next();
    r.choice(s.DAddrH);
    r.choice(s.DAddrL);
    r.choice(s.RSspeed);
    r.choice(s.ModFreq1);
    // Read through chkint with the range 0..3 and 0 as its last argument.
    s.RCType = chkint(r.next(), 0, 3, 0);
    r.choice(s.ModFreq2);
    r.choice(s.ModDuty2);
    r.choice(s.LVD);
    for (std::size_t k = 0; k < 8; ++k) {
        r.choice(s.AdcL[k]);
        r.choice(s.AdcH[k]);
        s.AdcLEv[k] = r.next();
        s.AdcHEv[k] = r.next();
        s.ADCOKEv[k] = r.next();
    }
    for (QString& o : s.DevOut)
        o = r.next();
    for (std::size_t k = 0; k < 8; ++k) {
        r.choice(s.InpWL[k]);
        s.InputLEv[k] = r.next();
        s.InputHEv[k] = r.next();
    }
    for (std::size_t k = 0; k < 8; ++k) {
        r.choice(s.intwl[k]);
        s.intlev[k] = r.next();
        s.inthev[k] = r.next();
    }
    for (std::size_t k = 0; k < 4; ++k) {
        r.choice(s.LightL[k]);
        r.choice(s.LightH[k]);
        r.choice(s.LightHist[k]);
        s.LightOkEv[k] = r.next();
        s.LightLEv[k] = r.next();
        s.LightHEv[k] = r.next();
        r.choice(s.LightOp[k]);
        s.LightFu[k] = r.next();
    }
    for (std::size_t k = 0; k < 4; ++k) {
        r.choice(s.TempL[k]);
        r.choice(s.TempH[k]);
        r.choice(s.Hist[k]);
        s.TempOkEv[k] = r.next();
        s.TempLEv[k] = r.next();
        s.TempHEv[k] = r.next();
        r.choice(s.TempOp[k]);
        s.TempFu[k] = r.next();
    }
}

// Lines 187 on: the captions, the model, an Outrel's output defaults and the last settings.
void readNames(DeviceFileReader& r, DeviceSettings& s) {
    for (QString& a : s.ADC)
        a = r.next();
    // Lines 195-218: a Quartel's outputs 1..24, an Outrel's 24 output names.
    QStringList outputs;
    for (int k = 0; k < 24; ++k)
        outputs << r.next();
    for (QString& d : s.DigitalIn)
        d = r.next();
    for (QString& i : s.IntInp)
        i = r.next();
    for (QString& c : s.LightContr)
        c = r.next();
    for (QString& c : s.TempContr)
        c = r.next();
    s.CheckBox1 = r.next() == QLatin1String("ON");
    s.CheckBox2 = r.next() == QLatin1String("ON");
    // O[0..23] always takes the 24 lines; OutrelName takes them too only for an Outrel.
    for (std::size_t k = 0; k < 24; ++k) {
        s.O[k] = outputs[static_cast<qsizetype>(k)];
        if (s.CheckBox2)
            s.OutrelName[k] = outputs[static_cast<qsizetype>(k)];
    }
    if (s.CheckBox2) {
        // `tci`: the entry with that text, else the list's first.
        for (std::size_t j = 0; j < 24; ++j) {
            // Each output j is matched against its own list, outrelList(j).
            Choice c = choose(outrelList(static_cast<int>(j)), r.next());
            s.OutrelDefault[j] = c.selected() ? c : chooseIndex(outrelList(static_cast<int>(j)), 0);
        }
    }
    // The ranges differ per field; ComboBox18 falls back to 255 where the others fall back to 0.
    s.ComboBox14 = chkint(r.next(), 0, 24, 0);
    s.ComboBox15 = chkint(r.next(), 0, 24, 0);
    s.ComboBox17 = chkint(r.next(), 0, 1023, 0);
    s.ComboBox18 = chkint(r.next(), 0, 255, 255);
}

}  // namespace

// Both readers share one DeviceFileReader, so readNames continues at the line after the
// temperature controls.
void readDeviceFileLines(const QStringList& lines, DeviceSettings& s) {
    DeviceFileReader r{lines};
    readControls(r, s);
    readNames(r, s);
}

// Replaces each raw text with the matching entry of its value list. The eight AdcL/AdcH pairs use
// the per-input list thresholds[k] rather than a shared one.
void selectFields(DeviceSettings& s, const ThresholdLists& thresholds) {
    const ValueLists& v = valueLists();
    s.DAddrH = choose(v.addresses, s.DAddrH.text);
    s.DAddrL = choose(v.addresses, s.DAddrL.text);
    s.RSspeed = choose(v.speeds, s.RSspeed.text);
    s.ModFreq1 = choose(v.bytes, s.ModFreq1.text);
    s.ModFreq2 = choose(v.bytes, s.ModFreq2.text);
    s.ModDuty2 = choose(v.bytes, s.ModDuty2.text);
    s.LVD = choose(v.lvd, s.LVD.text);
    for (std::size_t k = 0; k < 8; ++k) {
        s.AdcL[k] = choose(thresholds[k], s.AdcL[k].text);
        s.AdcH[k] = choose(thresholds[k], s.AdcH[k].text);
    }
    reselect(s.InpWL, v.levels);
    reselect(s.intwl, v.levels);
    reselect(s.LightL, v.light);
    reselect(s.LightH, v.light);
    reselect(s.LightHist, v.light);
    reselect(s.LightOp, v.noYes);
    reselect(s.TempL, v.temperature);
    reselect(s.TempH, v.temperature);
    reselect(s.Hist, v.temperature);
    reselect(s.TempOp, v.noYes);
}

// The defaults are set first, so a missing ".adv" leaves the device with no count selected and
// both flags off.
void Companions::readAdv(Runtime& rt, const QString& stem, DeviceSettings& s) {
    s.ViaComm = false;
    s.AutoStat = false;
    s.DevsCount = -1;  // past the list: no selection
    const auto lines = readIfThere(rt, kDir + stem + QLatin1String(".adv"));
    if (!lines)
        return;
    s.DevsCount = chkint(lines->value(0), 0, 31, 0);
    // Only the exact text "1" turns a flag on.
    s.ViaComm = lines->value(1) == QLatin1String("1");
    s.AutoStat = lines->value(2) == QLatin1String("1");
}

bool Companions::writeAdv(Runtime& rt, const QString& stem, const DeviceSettings& s) {
    // A count outside 0..31 is stored as 0. For example, the unset -1 is written as "0" and reads
    // back as 0, not -1.
    const int count = s.DevsCount >= 0 && s.DevsCount <= 31 ? s.DevsCount : 0;
    return rt.logFiles.writeLines(
        kDir + stem + QLatin1String(".adv"),
        {QString::number(count), s.ViaComm ? QStringLiteral("1") : QStringLiteral("0"),
         s.AutoStat ? QStringLiteral("1") : QStringLiteral("0")});
}

void Companions::readOex(Runtime& rt, const QString& stem, DeviceSettings& s) {
    const auto lines = readIfThere(rt, kDir + stem + QLatin1String(".oex"));
    if (!lines)
        return;
    for (int k = 0; k < 11; ++k)
        s.O[static_cast<std::size_t>(24 + k)] = lines->value(k);
}

bool Companions::writeOex(Runtime& rt, const QString& stem, const DeviceSettings& s) {
    QStringList lines;
    for (int k = 24; k < 35; ++k)
        lines << s.O[static_cast<std::size_t>(k)];
    return rt.logFiles.writeLines(kDir + stem + QLatin1String(".oex"), lines);
}

// Returns whether the ".dex" file was there; when it was, it sets all 24 Outrel names.
bool Companions::readDex(Runtime& rt, const QString& stem, DeviceSettings& s) {
    const auto lines = readIfThere(rt, kDir + stem + QLatin1String(".dex"));
    if (!lines)
        return false;
    for (int k = 0; k < 24; ++k)
        s.OutrelName[static_cast<std::size_t>(k)] = lines->value(k);
    return true;
}

// A missing ".pgm" keeps the programs already held.
void Companions::readPgm(Runtime& rt, const QString& stem, DeviceSettings& s) {
    const auto lines = readIfThere(rt, kDir + stem + QLatin1String(".pgm"));
    if (lines)
        s.programs = *lines;
}

bool Companions::writePgm(Runtime& rt, const QString& stem, const DeviceSettings& s) {
    return rt.logFiles.writeLines(kDir + stem + QLatin1String(".pgm"), s.programs);
}

// A missing file is created holding 40, and 40 is returned. A file that exists but cannot be read
// or parsed gives 24 and a log entry.
int readOrCreateFosc(Runtime& rt) {
    const QString name = QStringLiteral("fosc.cfg");
    if (!rt.root.exists(name)) {
        rt.logFiles.writeLines(
            name, {QStringLiteral("40"),
                   QStringLiteral(
                       ";Quartel,Outrel,Thermel Oscillator Frequency - DONT ALTER THIS FILE")});
        return 40;
    }
    const auto lines = readIfThere(rt, name);
    const auto fosc = lines ? parseInt32(lines->value(0).trimmed()) : std::nullopt;
    // 96 div FOSC divides the IR timings: a frequency outside 1..96 would divide by zero or
    // give no divisor at all.
    if (!fosc || *fosc < 1 || *fosc > 96) {
        // When the file could not be read, the logged line text is empty.
        rt.log.admem(QLatin1String("Error reading configuration file: fosc.cfg -> line 1: \"") +
                     (lines ? lines->value(0) : QString()) + QLatin1String("\", using 24"));
        return 24;
    }
    return *fosc;
}

// A missing file is written with the defaults, and those are returned. An existing but unreadable
// file gives empty names.
BluetoothNames readOrCreateBtconfig(Runtime& rt) {
    const QString name = QStringLiteral("btconfig.cfg");
    if (!rt.root.exists(name)) {
        const BluetoothNames defaults{QStringLiteral("tuvo"), QStringLiteral("805619")};
        writeBtconfig(rt, defaults);
        return defaults;
    }
    const auto lines = readIfThere(rt, name);
    if (!lines)
        return {};
    return {lines->value(0), lines->value(1)};
}

bool writeBtconfig(Runtime& rt, const BluetoothNames& names) {
    return rt.logFiles.writeLines(QStringLiteral("btconfig.cfg"), {names.host, names.password});
}

// Lists the ".dev" files whose second line, trimmed, is "Quartel" or "Outrel". The names and the
// files are appended together, so the same index refers to the same device in both.
DeviceList readDeviceList(Runtime& rt) {
    DeviceList list;
    for (const QString& file : listDir(rt.root.path(QStringLiteral("devices aliases")),
                                       QStringLiteral("*.dev"), EntryKind::Files)) {
        const auto lines = readIfThere(rt, kDir + file);
        if (!lines)
            continue;
        const QString type = lines->value(1).trimmed();
        if (type != QLatin1String("Quartel") && type != QLatin1String("Outrel"))
            continue;
        list.names << lines->value(0);
        list.files << file;
    }
    return list;
}

}  // namespace velmar
