/*
 * Implements the administration actions. Each checks the fields the windows or requests have set;
 * on a refusal it logs the text through refuse() and returns it. Otherwise it sends one command or
 * frame and returns empty. Tests and the UART bridge go through Commands to the loaded device and
 * then quiet the query cycle for kLongPauseMs. The address change and the Outrel frames go out as
 * raw images through the port's writer; the Outrel ones are followed by kOutrelPauseMs of quiet.
 * Fixing up a field emits changed() so a window showing it can follow.
 */
#include "admin/admin_tools.h"

#include <algorithm>

#include "base/chkint.h"
#include "base/cp1250.h"
#include "base/log_text.h"
#include "config/device_settings.h"

namespace velmar {

namespace {

constexpr int kAddressEntries = 250;  // new addresses 1..250
constexpr int kOutrelImageSize = 267;
constexpr int kHcsImageSize = 21;
// The Outrel's fixed bus address, used by the Sensel clear and both Outrel frames.
constexpr DeviceAddress kOutrel{2, 1};

// Copies the text without its terminating zero; the caller sizes the image so it fits, e.g.
// "eADRCH" at 3 fills bytes 3..8.
void put(QByteArray& image, int at, const char* text) {
    for (int i = 0; text[i] != '\0'; ++i)
        image[at + i] = text[i];
}

}  // namespace

AdminTools::AdminTools(Runtime& rt, BusPort& port, Commands& commands, Configuration& config)
    : rt_(rt), port_(port), commands_(commands), config_(config) {}

const QStringList& AdminTools::speeds() {
    static const QStringList list{QStringLiteral("9600"), QStringLiteral("19200"),
                                  QStringLiteral("38400"), QStringLiteral("57600"),
                                  QStringLiteral("115200")};
    return list;
}

const QStringList& AdminTools::parities() {
    static const QStringList list{QStringLiteral("None"), QStringLiteral("Even"),
                                  QStringLiteral("Odd"), QStringLiteral("Mark"),
                                  QStringLiteral("Space")};
    return list;
}

const QStringList& AdminTools::modules() {
    static const QStringList list{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4"), QStringLiteral("5")};
    return list;
}

const QStringList& AdminTools::modes() {
    static const QStringList list{QStringLiteral("Velmar"), QStringLiteral("HCS200"),
                                  QStringLiteral("HCS360")};
    return list;
}

QStringList AdminTools::deviceNames() const {
    return config_.devices.names;
}

QString AdminTools::currentDeviceName() const {
    return config_.devices.names.value(config_.current);
}

bool AdminTools::pickDevice(const QString& name) {
    // Only in "Current Device" mode is the source re-read from the newly loaded device; changed()
    // is emitted even when nothing was picked.
    const bool picked = config_.pick(name);
    if (picked && currentDeviceSource)
        setCurrentDeviceSource(true);
    emit changed();
    return picked;
}

void AdminTools::activate() {
    senselIo = false;
    setCurrentDeviceSource(true);
    // The list indices are the address minus one, e.g. a device at 3,17 selects entries 2 and 16.
    addressHighIndex = config_.wasadrh - 1;
    addressLowIndex = config_.wasadrl - 1;
    emit changed();
}

void AdminTools::closed() {
    const QString name = currentDeviceName();
    if (!name.isEmpty())
        config_.pick(name);
}

void AdminTools::setCurrentDeviceSource(bool currentDevice) {
    currentDeviceSource = currentDevice;
    targetaddressh = currentDevice ? config_.wasadrh : 0;
    targetaddressl = currentDevice ? config_.wasadrl : 0;
    emit changed();
}

QString AdminTools::sourceText() const {
    return QStringLiteral("(%1,%2)").arg(targetaddressh).arg(targetaddressl);
}

DeviceAddress AdminTools::current() const {
    return {config_.wasadrh, config_.wasadrl};
}

QString AdminTools::refuse(const QString& why) {
    rt_.log.admem(why);
    return why;
}

// The test (or the bridge) needs the bus much longer than the command's own short pace.
void AdminTools::testCommand(const QByteArray& payload) {
    commands_.run_command(current(), payload);
    port_.time.quietFor(kLongPauseMs, BusReason::HardwareTest);
}

// The upgrade holds the bus itself and says when polls resume.
QString AdminTools::upgradeFirmwareCurrent() {
    config_.upgradeFirmware();
    return {};
}

QString AdminTools::manufactureTest() {
    rt_.log.admem(QStringLiteral("Manufacture test of hardware"));
    rt_.log.admem(QStringLiteral("Please disconnect all conections, sensors from module,"));
    rt_.log.admem(QStringLiteral("except RS-485 data bus an power supply"));
    testCommand(QByteArrayLiteral("eMTEST"));
    return {};
}

QString AdminTools::loopTest() {
    rt_.log.admem(QStringLiteral("Loop-back test of hardware"));
    rt_.log.admem(QStringLiteral("Please Connect loop connections to the controller,"));
    rt_.log.admem(QStringLiteral("Available on Evaluation Module (at the bottom)"));
    testCommand(QByteArrayLiteral("eTEST"));
    return {};
}

QString AdminTools::transparentBridge() {
    if (!speeds().contains(speedText))
        return refuse(QStringLiteral("Wrong rs speed"));
    // The speed goes out in units of 1200: 19200 gives 16 and 115200 gives 96. The text was
    // already matched against speeds(), so toInt always reads it.
    const char s = static_cast<char>(speedText.toInt() / 1200);
    rt_.log.admem(QStringLiteral("Transparent Usart Mode"));
    rt_.log.admem(QStringLiteral("Please restart device manually after completion"));
    if (showResults)
        showResults();
    // "None" and "Even" both send 1 (the list index raised to 1).
    const char p = static_cast<char>(std::clamp(parityIndex, 1, 4));
    config_.load();
    // For example, 19200 with Odd gives 248, 16, 248, 16, 2.
    const char payload[] = {'\xF8', s, '\xF8', s, p};
    testCommand(QByteArray(payload, sizeof payload));
    return {};
}

QString AdminTools::changeAddress() {
    config_.load();
    if (addressHighIndex < 0 || addressHighIndex >= kAddressEntries || addressLowIndex < 0 ||
        addressLowIndex >= kAddressEntries)
        return refuse(QStringLiteral("wrong address"));
    // Byte 0 is 11, bytes 1-2 hold the source (0,0 for Any Connected) and bytes 9-10 the new
    // address; the rest stays zero. Indices 0..249 become addresses 1..250, so entries 4 and 9
    // send 5 and 10.
    QByteArray image(14, '\0');
    image[0] = 11;
    image[1] = static_cast<char>(targetaddressh);
    image[2] = static_cast<char>(targetaddressl);
    put(image, 3, "eADRCH");
    image[9] = static_cast<char>(addressHighIndex + 1);
    image[10] = static_cast<char>(addressLowIndex + 1);
    port_.writer.write_bin_rs232(image, true);
    return {};
}

QString AdminTools::upgradeSenselFirmware() {
    const int m = static_cast<int>(modules().indexOf(moduleText));
    if (m < 0)
        return refuse(QLatin1String("Wrong Sensel module: ") + logText(moduleText));
    config_.upgradeSensel(m + 1, senselIo);
    return {};
}

// Module 1's firmware is not erased for a module text that names no module.
QString AdminTools::clearSenselFirmware() {
    const int m = static_cast<int>(modules().indexOf(moduleText));
    if (m < 0)
        return refuse(QLatin1String("Wrong Sensel module: ") + logText(moduleText));
    QByteArray payload;
    payload.append('\xF7');
    // Modules "1".."5" are sent as 'a'..'e', e.g. "3" gives 'c'.
    payload.append(static_cast<char>('a' + m));
    payload.append("eCLR");
    commands_.run_command(kOutrel, payload);
    return {};
}

QByteArray AdminTools::outrelConfigImage() {
    if (!key.isEmpty()) {
        // A key shorter than eight characters is padded with '0', e.g. "12AB" becomes "12AB0000".
        // A longer key stays in the field, but only its first eight CP1250 bytes go into the
        // frame.
        while (key.size() <= 7)
            key += QLatin1Char('0');
        emit changed();
    }
    // An unset or stray mode falls back to "Velmar" (0), and changed() lets the window show it.
    if (modeIndex < 0 || modeIndex >= modes().size()) {
        modeIndex = 0;
        emit changed();
    }
    QByteArray image(kOutrelImageSize, '\0');
    image[0] = static_cast<char>(254);
    image[1] = static_cast<char>(kOutrel.adrh);
    image[2] = static_cast<char>(kOutrel.adrl);
    image[3] = 'S';
    // Key bytes occupy 5..12, and byte 4 and everything past 13 stay zero. Byte 13 packs the motor
    // control in bit 7 and the mode in the low four bits, e.g. direct with HCS360 gives 128 | 2 =
    // 130.
    const QByteArray keyBytes = toCp1250(key).left(8);
    for (int i = 0; i < keyBytes.size(); ++i)
        image[5 + i] = keyBytes[i];
    image[13] = static_cast<char>((directMotorControl ? 128 : 0) | (modeIndex & 15));
    return image;
}

QByteArray AdminTools::hcsImage(int serial) {
    if (modeIndex < 0 || modeIndex >= modes().size()) {
        modeIndex = 0;
        emit changed();
    }
    QByteArray image(kHcsImageSize, '\0');
    image[0] = 15;
    image[1] = static_cast<char>(kOutrel.adrh);
    image[2] = static_cast<char>(kOutrel.adrl);
    put(image, 3, "eHCSPGM");
    // The serial is big-endian in bytes 10-11, e.g. 1000 gives 3 and 232.
    image[10] = static_cast<char>(serial >> 8);
    image[11] = static_cast<char>(serial & 0xFF);
    image[12] = static_cast<char>(modeIndex);
    return image;
}

QString AdminTools::writeOutrelConfig() {
    port_.writer.write_bin_rs232(outrelConfigImage(), true);
    port_.time.quietFor(kOutrelPauseMs, BusReason::TransmitterSetup);
    return {};
}

// A number past two bytes would be sent cut; the cycle resumes after the pause instead of
// staying stopped.
QString AdminTools::startProgrammingHcs() {
    // The two parses separate the cases. Text that parseInt32 reads but chkint yields below zero
    // for is refused. Text that is not a number at all goes out as serial 0.
    const int serial = chkint(initialSerial, 0, 65535, -1);
    const bool notNumber = !parseInt32(initialSerial).has_value();
    if (serial < 0 && !notNumber)
        return refuse(QLatin1String("Initial Serial NR out of range 0..65535: ") +
                      logText(initialSerial));
    port_.writer.write_bin_rs232(hcsImage(notNumber ? 0 : serial), true);
    port_.time.quietFor(kOutrelPauseMs, BusReason::TransmitterSetup);
    return {};
}

}  // namespace velmar
