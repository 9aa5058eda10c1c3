#pragma once

#include <QString>

#include "app/core_modules.h"
#include "app/manager.h"
#include "log/runtime.h"

namespace velmar::test {

// The program's modules over a test runtime: the data root and clock a test gives, frames to
// the serial output it gives (or nowhere), no threads started, no files loaded until the test
// asks. The program's own wiring (`CoreModules`, under a manager that is never started); tests,
// benchmarks and fuzz targets reach into the modules by name.
struct TestModules {
    TestModules(const QString& rootDir, const Clock& clock, SerialOutput* serial = nullptr);

    // Frames to another output (nullptr: nowhere).
    void setSerial(SerialOutput* serial);
    // The modules' start-up moments, as the manager runs them: their files and tables; a device
    // scan; the end of start-up (the configuration loads its first device).
    void load();
    void scan();
    void started();

    Runtime rt;
    Manager manager;
    CoreModules modules;
    BusModule& bus;
    DevicesModule& devices;
    EventsModule& events;
    PanelsModule& panels;
    ConfigModule& config;
    IrModule& ir;
    SecurityModule& security;
    HeatingModule& heating;
    EventToolsModule& eventTools;
    AdminModule& admin;
    MediaModule& media;
    SiblingsModule& siblings;
    ExportsModule& exports;
    MqttModule& mqtt;
    WebModule& web;
    // The query cycle's timer and who keeps the bus quiet.
    BusTime& busTime;
};

}  // namespace velmar::test
