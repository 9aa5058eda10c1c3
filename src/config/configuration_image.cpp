/*
 * Builds the four 266-byte configuration blocks of a room, external or heating controller from a
 * device record. buildConfigurationImage lays out each block's header, then fills block "w"
 * through putSettings, the threshold and temperature or output-default loops and the combo bytes.
 * Writer then compiles every event picker, splitting each 10-byte code between a block and its
 * partner two places on. After that, optional heating-controller bytes overwrite part of "w", and
 * putBluetooth fills "u". The first event that fails to compile ends the build with no image.
 */
#include "config/configuration_image.h"

#include <QLocale>

#include "base/chkint.h"
#include "devices/conversions.h"

namespace velmar {

namespace {

constexpr int kBlockSize = 266;
const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200, 230400};

// Each block starts zeroed, so any byte no later step writes goes out as 0.
QByteArray block(char letter, int adrh, int adrl) {
    QByteArray b(kBlockSize, '\0');
    b[0] = static_cast<char>(254);
    b[1] = static_cast<char>(adrh);
    b[2] = static_cast<char>(adrl);
    b[3] = letter;
    return b;
}

// Only the low 8 bits are kept, so callers may pass sums or shifted values without masking them.
void put(QByteArray& b, int at, int value) {
    b[at] = static_cast<char>(value & 0xFF);
}

// `check_char`: the value when it parses and lies in lo..hi, else the default.
int checkChar(const QString& text, int lo, int hi, int fallback) {
    return chkint(text, lo, hi, fallback);
}

// A threshold's 10-bit value: its list index, or the default when nothing is selected.
int threshold(const Choice& c, int fallback) {
    // A negative index (nothing selected) or one above 1023 falls back to the default.
    return c.index >= 0 && c.index <= 1023 ? c.index : fallback;
}

struct Writer {
    const ImageSource& src;
    std::array<QByteArray, 4>& b;
    QString* error;
    bool ok = true;

    // An event: its first five bytes into `first` (0 or 1), the last five into `first` + 2.
    void event(int first, int at, const QString& text, const QString& picker) {
        // After the first failure every later event is skipped, so `error` keeps the first fault.
        if (!ok)
            return;
        const auto code = src.compile(text, picker);
        if (!code.ok()) {
            ok = false;
            *error = picker + QLatin1String(": ") + code.error;
            return;
        }
        for (int i = 0; i < 5; ++i) {
            // Block `first` gets bytes 0..4 of the code and block `first` + 2 gets bytes 5..9 at
            // the same offset. Blocks 0 and 2 ("w"/"W") pair up, as do 1 and 3 ("u"/"U").
            put(b[static_cast<std::size_t>(first)], at + i,
                (*code.value)[static_cast<std::size_t>(i)]);
            put(b[static_cast<std::size_t>(first + 2)], at + i,
                (*code.value)[static_cast<std::size_t>(5 + i)]);
        }
    }
    template <std::size_t N>
    void events(int first, int at, const std::array<QString, N>& texts, const char* field) {
        // Events sit 5 bytes apart, and their picker names count from 1. For example, events(1, 4,
        // s.InputHEv, "InputHEv") puts "InputHEv1" at 4 and "InputHEv2" at 9.
        for (std::size_t k = 0; k < N; ++k)
            event(first, at + 5 * static_cast<int>(k), texts[k],
                  QLatin1String(field) + QString::number(k + 1));
    }
    // A temperature limit: the controllers take -50..100 degrees; a text beyond is clamped
    // (and logged) instead of going out as 0.
    void temperature(int at, const Choice& c, const char* field, int k) {
        QString text = c.text;
        bool parsed = false;
        const double v = QLocale::c().toDouble(text.trimmed(), &parsed);
        // Text that does not parse is passed on unchanged to temp_value, and "120" goes out as
        // "100".
        if (parsed && (v > 100 || v < -50)) {
            text = v > 100 ? QStringLiteral("100") : QStringLiteral("-50");
            if (src.log)
                src.log(QLatin1String("Temperature out of range: ") + QLatin1String(field) +
                        QString::number(k) + QLatin1String(" \"") + c.text +
                        QLatin1String("\", sent as ") + text);
        }
        const std::uint16_t t = temp_value(text, 0, 100, -50);
        // The 16-bit value is stored high byte first.
        put(b[0], at, t >> 8);
        put(b[0], at + 1, t & 0xFF);
    }
};

// Bytes 4..11 of block "w": the new address, the bus speed, the remote's frequency and type
// and the flags.
void putSettings(QByteArray& c, const DeviceSettings& s, int edH, int edL,
                 ConfigurationImage& image) {
    put(c, 4, edH);
    put(c, 5, edL);
    // The bus speed; one the serial line cannot take (or none at all) sends 96, the code of
    // 115200, and leaves "com.cfg" as it is.
    const auto speed = parseInt32(s.RSspeed.text.trimmed());
    if (speed && std::find(std::begin(kSpeeds), std::end(kSpeeds), *speed) != std::end(kSpeeds)) {
        image.speed = *speed;
        // Dividing by 1200 gives the speed's code, so 19200 is sent as 16.
        put(c, 6, *speed / 1200);
    } else {
        put(c, 6, 96);
    }
    put(c, 7, checkChar(s.ModFreq1.text, 0, 255, 255));
    // With CheckBox2 clear, RCType 0..2 is sent as is (else 1). With it set, it is stored counted
    // down from 255, so RCType 2 becomes 253, with 0 replacing anything outside 0..3.
    if (!s.CheckBox2)
        put(c, 8, s.RCType >= 0 && s.RCType <= 2 ? s.RCType : 1);
    else
        put(c, 8, 255 - (s.RCType >= 0 && s.RCType <= 3 ? s.RCType : 0));
    put(c, 9, 36);
    put(c, 10, 50);
    // Bit 7 is LVD "On", bit 6 ViaComm and bit 5 AutoStat. The low five bits carry DevsCount, so
    // 33 is sent as 1.
    put(c, 11,
        (s.LVD.text == QLatin1String("On") ? 0x80 : 0) | (s.ViaComm ? 0x40 : 0) |
            (s.AutoStat ? 0x20 : 0) | (s.DevsCount & 31));
}

// The event codes of blocks "w" and "u".
void putEvents(Writer& w, const DeviceSettings& s) {
    w.events(0, 94, s.intlev, "intlev");
    for (int k = 0; k < 4; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        w.event(0, 134 + 10 * k, s.TempLEv[uk], QStringLiteral("TempLEv%1").arg(k + 1));
        w.event(0, 139 + 10 * k, s.TempHEv[uk], QStringLiteral("TempHEv%1").arg(k + 1));
        w.event(0, 174 + 10 * k, s.LightLEv[uk], QStringLiteral("LightLEv%1").arg(k + 1));
        w.event(0, 179 + 10 * k, s.LightHEv[uk], QStringLiteral("LightHEv%1").arg(k + 1));
    }
    w.events(0, 214, s.InputLEv, "InputLEv");

    w.events(1, 4, s.InputHEv, "InputHEv");
    w.events(1, 44, s.inthev, "inthev");
    w.events(1, 84, s.AdcLEv, "AdcLEv");
    w.events(1, 124, s.AdcHEv, "AdcHEv");
    w.events(1, 164, s.ADCOKEv, "ADCOKEv");
    w.events(1, 204, s.TempOkEv, "TempOkEv");
    w.events(1, 224, s.LightOkEv, "LightOkEv");
}

// Block "u"'s Bluetooth name and password.
void putBluetooth(QByteArray& u, const ImageSource& src) {
    const QByteArray host = src.bthost.toLatin1().leftJustified(3, '\0', true);
    for (int i = 0; i < 3; ++i)
        u[244 + i] = host[i];
    put(u, 247, 'a' + src.wasadrl);
    const QByteArray pass = src.btpass.toLatin1().leftJustified(8, '\0', true);
    for (int i = 0; i < 8; ++i)
        u[248 + i] = pass[i];
}

}  // namespace

std::optional<ConfigurationImage> buildConfigurationImage(const ImageSource& src, QString* error) {
    const DeviceSettings& s = src.settings;
    ConfigurationImage image;
    // An address outside 1..255 or one that does not parse becomes 55.
    const int edH = checkChar(s.DAddrH.text, 1, 255, 55);
    const int edL = checkChar(s.DAddrL.text, 1, 255, 55);
    auto& b = image.blocks;
    b[0] = block('w', src.wasadrh, src.wasadrl);
    // Only block "u" is addressed to the edited address. The other three go to the address the
    // device was loaded from.
    b[1] = block('u', edH, edL);
    b[2] = block('W', src.wasadrh, src.wasadrl);
    b[3] = block('U', src.wasadrh, src.wasadrl);
    QByteArray& c = b[0];

    putSettings(c, s, edH, edL, image);

    std::int32_t lower[8], upper[8];
    for (std::size_t k = 0; k < 8; ++k) {
        // Channel 2's lower threshold defaults to 120, every other lower threshold to 0, and every
        // upper one to 1023.
        lower[k] = threshold(s.AdcL[k], k == 1 ? 120 : 0);
        upper[k] = threshold(s.AdcH[k], 1023);
        put(c, 12 + static_cast<int>(k), adc_value(lower[k], lower[k]));
        put(c, 20 + static_cast<int>(k), adc_value(upper[k], upper[k]));
    }
    Writer w{src, b, error};
    if (!s.CheckBox2) {
        for (int k = 0; k < 4; ++k) {
            w.temperature(28 + 2 * k, s.TempL[static_cast<std::size_t>(k)], "TempL", k + 1);
            w.temperature(36 + 2 * k, s.TempH[static_cast<std::size_t>(k)], "TempH", k + 1);
        }
    } else {
        // The output defaults, four to a byte, the first field in the two highest bits.
        for (int byte = 0; byte < 6; ++byte) {
            int v = 0;
            for (int i = 0; i < 4; ++i) {
                const Choice& f = s.OutrelDefault[static_cast<std::size_t>(4 * byte + i)];
                // Each field takes two bits, first field highest. For example, indices 1, 0, 2, 3
                // give 1*64 + 0*16 + 2*4 + 3 = 75.
                v = v * 4 + (f.index >= 0 ? f.index : 0);
            }
            put(c, 28 + byte, v);
        }
        put(c, 34, 255);
        put(c, 35, 255);
        for (int i = 36; i <= 43; ++i)
            put(c, i, 255);
    }
    // ComboBox17 is split: its low two bits go to bits 6..7 of byte 44 and the rest to byte 46.
    // For example, 6 gives 128 added to byte 44 and 1 in byte 46.
    put(c, 44, s.ComboBox14 + 64 * (s.ComboBox17 & 3));
    put(c, 45, s.ComboBox15);
    put(c, 46, s.ComboBox17 / 4);
    put(c, 47, s.ComboBox18);
    std::uint8_t lsb[4];
    // The LSB bytes come from the record's thresholds, even when heating-controller bytes replace
    // 12..57 later.
    adccalclsb(lower, upper, lsb);
    for (int i = 0; i < 4; ++i)
        put(c, 48 + i, lsb[i]);
    // 52-59: the output-state bytes, zeros on this path.
    for (int i = 60; i <= 75; ++i)
        put(c, i, 255);
    for (std::size_t k = 0; k < 8; ++k) {
        // An unselected list (index -1) is sent as 0.
        put(c, 76 + static_cast<int>(k), std::max(s.intwl[k].index, 0));
        put(c, 84 + static_cast<int>(k), std::max(s.InpWL[k].index, 0));
    }
    putEvents(w, s);
    if (!w.ok)
        return std::nullopt;
    // This runs last, so the heating controller's 46 bytes overwrite the thresholds, the
    // temperatures or defaults, the combo bytes and the LSB bytes. A shorter array is padded with
    // zeros.
    if (src.thermel) {
        for (int i = 0; i < 46; ++i)
            put(c, 12 + i,
                i < src.thermel->size() ? static_cast<std::uint8_t>(src.thermel->at(i)) : 0);
    }
    putBluetooth(b[1], src);
    return image;
}

}  // namespace velmar
