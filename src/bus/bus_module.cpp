/*
 * Builds the bus module and wires its parts together. The frame writer sends to both the serial
 * link and the Linkel link, and data arriving from either one goes to the receive path. Serial
 * blocks are passed with a queued connection, so processSerialBlock runs in the serial object's
 * thread, not the reader thread. Flags are copied into the port before the port is opened.
 */
#include "bus/bus_module.h"

#include "bus/com_config.h"

namespace velmar {

// Members are built in their declaration order, so port and messages exist before decoder, receive
// and linkel take references to them.
BusModule::BusModule(Runtime& runtime)
    : rt(runtime),
      port(runtime),
      messages(runtime),
      decoder(runtime, port, messages),
      receive(runtime, port, decoder, messages),
      serial(runtime),
      linkel(runtime, port, messages, LinkelNetConfig{}) {
    port.writer.setSerialOutput(&serial);
    port.writer.setTcpOutput(&linkel);
    receive.setOutputs(&serial, &linkel);
    linkel.ReadFromEthernet = [this](const QByteArray& block) { receive.ReadFromEthernet(block); };
    QObject::connect(
        &serial, &SerialLink::blockReceived, &serial,
        [this](const QByteArray& block, qint64 lastByteUs) {
            receive.processSerialBlock(block, lastByteUs);
        },
        Qt::QueuedConnection);
}

BusModule::~BusModule() {
    serial.stop(1000);
}

// Copies only offline and linkel_addressing into the port's flags. It runs again before the port
// opens, so switch changes made after tablesBuilt still reach the writers.
void BusModule::syncFlags() {
    port.flags.offline = rt.flags.offline;
    port.flags.linkel_addressing = rt.settings.linkel_addressing;
}

void BusModule::load() {
    linkelNet = readOrCreateLinkelNet(rt);
}

void BusModule::tablesBuilt() {
    syncFlags();
}

void BusModule::run() {
    port.time.stopCycle(BusReason::Run);
}

void BusModule::stopTimers() {
    port.time.stopCycle(BusReason::Shutdown);
}

void BusModule::openSerialPort() {
    syncFlags();
    serial.start(readComConfig(rt.root, &rt.log));
}

// Does nothing unless via_linkel is set and the TCP gateway is off; without a valid login key it
// logs the cause and does not connect.
void BusModule::initialWork() {
    if (!rt.flags.via_linkel || port.flags.tcpgatewayenabled)
        return;
    if (!linkelNet.keyValid) {
        rt.log.admem(QLatin1String("Linkel link not started, no login key: ") + linkelNet.fault);
        return;
    }
    rt.log.admem(QStringLiteral("Connect Via Linkel"));
    linkel.setConfig(linkelNet);
    linkel.sendsoc(rt.flags.linkel_companion ? 1 : 3);
}

// The Linkel link stops first, then the serial reader gets up to one second; the result is always
// empty.
QString BusModule::stop() {
    linkel.stop();
    serial.stop(1000);
    return {};
}

void BusModule::joinThreads(int waitMs) {
    serial.stop(waitMs);
}

}  // namespace velmar
