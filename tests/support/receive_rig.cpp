/*
 * Builds fixtures for receive tests: deviceFile renders a device description as CRLF text,
 * ReceiveRig binds named references to parts of one module tree so tests reach them directly, and
 * addDevice writes a four-line alias file under the data root.
 */
#include "support/receive_rig.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace velmar::test {

QByteArray deviceFile(const QString& name, int h, int l, const QString& type, bool external) {
    // 250 empty lines; only the name, type, address, input/output labels and the external box get
    // text.
    QStringList lines(250);
    lines[0] = name;
    lines[1] = type;
    lines[2] = QString::number(h);
    lines[3] = QString::number(l);
    lines[186] = QStringLiteral("Light Level");
    lines[187] = QStringLiteral("Temperature");
    // Index 185+k puts A/D Converter 3 at 188, right after Temperature at 187.
    for (int k = 3; k <= 8; ++k)
        lines[185 + k] = QStringLiteral("A/D Converter %1").arg(k);
    // Outputs fill 194..217, digital inputs 218..225 and fast inputs 226..233.
    for (int k = 1; k <= 24; ++k)
        lines[193 + k] = QStringLiteral("Output %1").arg(k);
    for (int k = 1; k <= 8; ++k) {
        lines[217 + k] = QStringLiteral("Digital Input %1").arg(k);
        lines[225 + k] = QStringLiteral("Fast Input %1").arg(k);
    }
    lines[243] = external ? QStringLiteral("ON") : QString();
    // The trailing CRLF makes every line, the last included, end with CRLF.
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

ReceiveRig::ReceiveRig(const QString& rootDir, const Clock& clock, SerialOutput* serial)
    : modules(rootDir, clock, serial),
      rt(modules.rt),
      root(rt.root),
      log(rt.log),
      logFiles(rt.logFiles),
      settings(rt.settings),
      timing(rt.settings.timing),
      startup(rt.flags),
      flags(modules.bus.port.flags),
      writer(modules.bus.port.writer),
      busTime(modules.bus.port.time),
      messages(modules.bus.messages),
      decoder(modules.bus.decoder),
      receive(modules.bus.receive),
      registry(modules.devices.registry),
      status(modules.devices.status),
      alarms(modules.devices.alarms),
      names(modules.events.names),
      cycle(modules.events.cycle) {
    rt.flags.notstart = true;
}

void ReceiveRig::addDevice(int h, int l, const QString& name, const QString& type) {
    // The folder is created first so that the open below can succeed; a failed open writes nothing
    // and reports nothing.
    QDir().mkpath(root.root() + QStringLiteral("devices aliases"));
    QFile f(root.root() + QStringLiteral("devices aliases/%1-%2.dev").arg(h).arg(l));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write((name + "\r\n" + type + "\r\n" + QString::number(h) + "\r\n" + QString::number(l) +
                 "\r\n")
                    .toLatin1());
    }
}

}  // namespace velmar::test
