/*
 * Builds the program's module set over a test runtime and runs its start-up steps only when a test
 * asks. The constructor wires CoreModules under a manager that is never started and sends frames
 * to the given serial output. load, scan and started each walk every module in the order the
 * module list gives.
 */
#include "support/test_modules.h"

namespace velmar::test {

TestModules::TestModules(const QString& rootDir, const Clock& clock, SerialOutput* serial)
    : rt(rootDir, clock),
      manager(rt, {}),
      modules(rt, manager),
      bus(modules.bus),
      devices(modules.devices),
      events(modules.events),
      panels(modules.panels),
      config(modules.config),
      ir(modules.ir),
      security(modules.security),
      heating(modules.heating),
      eventTools(modules.eventTools),
      admin(modules.admin),
      media(modules.media),
      siblings(modules.siblings),
      exports(modules.exports),
      mqtt(modules.mqtt),
      web(modules.web),
      busTime(modules.bus.port.time) {
    setSerial(serial);
}

void TestModules::setSerial(SerialOutput* serial) {
    // The serial link's thread is never started: frames go to the test's output instead.
    bus.port.writer.setSerialOutput(serial);
    bus.receive.setOutputs(serial, &bus.linkel);
}

void TestModules::load() {
    for (Module* m : modules.all())
        m->load();
}

// Every module builds its tables before any module hears tablesBuilt, so a module that reacts to
// it finds every other module's tables complete.
void TestModules::scan() {
    for (Module* m : modules.all())
        m->buildTables();
    for (Module* m : modules.all())
        m->tablesBuilt();
}

void TestModules::started() {
    for (Module* m : modules.all())
        m->started();
}

}  // namespace velmar::test
