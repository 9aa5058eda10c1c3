/*
 * Connects the heating controller to the rest of the program. The constructor builds the status
 * decoder and the window model from the bus port, device files, event commands and configuration.
 * It passes each accepted status change to the decoder and makes the model the configuration's
 * Thermel source. It also registers the maintenance requests, which drive the model's program and
 * event actions the way the window does. load reads the heating tables, and started then builds
 * the model's lists and selections.
 */
#include "heating/heating_module.h"

#include "base/log_text.h"
#include "lang/locale_number.h"

namespace velmar {

// The header declares tables before status, so tables is already constructed when status receives
// a reference to it.
HeatingModule::HeatingModule(Runtime& runtime, BusModule& bus, DevicesModule& devicesModule,
                             EventsModule& events, ConfigModule& config)
    : rt(runtime),
      devices(devicesModule),
      status(runtime, bus.port, devicesModule.files, tables),
      system(runtime, bus.port, events.commands, events, config.model) {
    devices.status.addListener(
        [this](const StatusChange& change) { status.statusAccepted(change); });
    // The configuration reaches the model's settings and program records through this pointer,
    // which points into this module's own member.
    config.model.thermel = &system;

    // The window's actions as maintenance requests, run with the window shown as the operator
    // would; the argument names a list entry or is the program name typed.
    const auto request = [this, &config](const char* command, int arguments,
                                         DeviceRequest::Action action) {
        // Each action is wrapped so that the window's show callback, when one is set, runs first.
        // arguments is the number of arguments the request takes.
        config.requests.add({{QLatin1String(command), arguments,
                              DeviceRequest::Action([this, action](const QStringList& args) {
                                  if (system.show)
                                      system.show();
                                  return action(args);
                              })}});
    };
    request("TLLoadEvents", 0, [this](const QStringList&) {
        system.loadEvents();
        return QString();
    });
    request("TLRunEvent", 1, [this](const QStringList& args) -> QString {
        // indexOf gives -1 for a name not in the event list, so the request returns the error text
        // and leaves the selection unchanged.
        const int j = static_cast<int>(system.events.indexOf(args[0]));
        if (j < 0)
            return QLatin1String("no event ") + logText(args[0]);
        // The event is selected in ComboBox24, and the window is refreshed, before runEvent acts
        // on the selected event.
        system.selection[HeatingSystem::ComboBox24] = j;
        emit system.changed();
        system.runEvent();
        return QString();
    });
    const auto program = [this](const QString& name,
                                const std::function<void(int)>& act) -> QString {
        // Shared lookup for the program requests: an unknown name gives the error text, and a
        // known one passes its list position to act.
        const int at = static_cast<int>(system.programs.indexOf(name));
        if (at < 0)
            return QLatin1String("no program ") + logText(name);
        act(at);
        return QString();
    };
    request("TLSelectProgram", 1, [this, program](const QStringList& args) {
        return program(args[0], [this](int at) { system.selectProgram(at); });
    });
    request("TLDeleteProgram", 1, [this, program](const QStringList& args) {
        // Selecting first sets programIndex, which is the entry deleteProgram removes, and also
        // loads that program's file into the fields.
        return program(args[0], [this](int at) {
            system.selectProgram(at);
            system.deleteProgram();
        });
    });
    request("TLAddProgram", 1, [this](const QStringList& args) {
        // The requests set Edit1 directly and write the model's current fields. Unlike the
        // window's buttons, nothing copies the controls into the model first.
        system.Edit1 = args[0];
        system.addProgram();
        return QString();
    });
    request("TLSaveProgram", 1, [this](const QStringList& args) {
        system.Edit1 = args[0];
        system.saveProgram();
        return QString();
    });
}

void HeatingModule::load() {
    // The locale number is passed as decimal text.
    loadHeatingTables(rt.root, rt.log, QString::number(localeNumber()), tables);
}

void HeatingModule::started() {
    system.create();
}

}  // namespace velmar
