#pragma once

// app/: the entry, start-up, the switches and configuration files, the main window's model
// (the manager), the ordered list of modules, and the windows. The top layer: it may include
// every folder, and nothing includes it.

#include <vector>

#include "admin/admin_module.h"
#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "event_tools/event_tools_module.h"
#include "events/events_module.h"
#include "exports/exports_module.h"
#include "heating/heating_module.h"
#include "ir/ir_module.h"
#include "log/runtime.h"
#include "media/media_module.h"
#include "mqtt/mqtt_module.h"
#include "panels/panels_module.h"
#include "security/security_module.h"
#include "siblings/siblings_module.h"
#include "web/web_module.h"

namespace velmar {

class Manager;

// The running program's modules, lowest layer first: bus, devices, events, panels, config, ir,
// security, heating, event tools, admin, media, siblings, exports, mqtt, web. Built over the
// runtime and wired together (and to the manager, whose steps reach them in this order); tests,
// benchmarks and fuzz targets build the same over a test runtime.
class CoreModules {
  public:
    CoreModules(Runtime& rt, Manager& manager);
    ~CoreModules();
    CoreModules(const CoreModules&) = delete;
    CoreModules& operator=(const CoreModules&) = delete;

    // In their order.
    const std::vector<Module*>& all() const { return modules_; }

    BusModule bus;
    DevicesModule devices;
    EventsModule events;
    PanelsModule panels;
    ConfigModule config;
    IrModule ir;
    SecurityModule security;
    HeatingModule heating;
    EventToolsModule eventTools;
    AdminModule admin;
    MediaModule media;
    SiblingsModule siblings;
    ExportsModule exports;
    MqttModule mqtt;
    WebModule web;

  private:
    std::vector<Module*> modules_;
};

}  // namespace velmar
