/*
 * Registers the administration tools' maintenance requests with the configuration's request list.
 * Each request is wrapped so that it first checks its runtime switch and refuses with a message
 * when the switch is unset. It then shows the matching window when a show hook is set, and only
 * then runs its action. Each action checks its words against the tools' lists and copies them into
 * the AdminTools fields a window would edit. Finally it calls the same action method the button
 * would.
 */
#include "admin/admin_module.h"

#include "base/chkint.h"
#include "base/log_text.h"
#include "config/device_settings.h"

namespace velmar {

namespace {

// The index of `text` in `list`, or -1.
int entry(const QStringList& list, const QString& text) {
    return static_cast<int>(list.indexOf(text));
}

}  // namespace

AdminModule::AdminModule(Runtime& runtime, BusModule& bus, EventsModule& events,
                         ConfigModule& config)
    : rt(runtime), tools(runtime, bus.port, events.commands, config.model) {
    // `superadmin`: the switch "/superadmin", else "/admin".
    const auto request = [this, &config](const char* command, DeviceRequest::Arguments arguments,
                                         bool superadmin, DeviceRequest::Action action) {
        config.requests.add(
            {{QLatin1String(command), arguments,
              DeviceRequest::Action([this, superadmin, action](const QStringList& args) -> QString {
                  // An admin request checks only rt.flags.admins and a superadmin request only
                  // rt.flags.superadmin, so the /superadmin switch alone does not open the admin
                  // requests.
                  if (superadmin ? !rt.flags.superadmin : !rt.flags.admins)
                      return superadmin ? QStringLiteral("the switch /superadmin is not set")
                                        : QStringLiteral("the switch /admin is not set");
                  // Run with its window shown, as the operator would.
                  const auto& show = superadmin ? tools.showAdvanced : tools.show;
                  if (show)
                      show();
                  return action(args);
              })}});
    };
    request("AdminMTest", 0, false, [this](const QStringList&) { return tools.manufactureTest(); });
    request("AdminLoopTest", 0, false, [this](const QStringList&) { return tools.loopTest(); });
    request("AdminUart", 2, false, [this](const QStringList& args) -> QString {
        // The parity word must match an entry of parities() exactly; "Odd", for example, gives 2.
        // The speed is left to transparentBridge, which refuses one that is not in speeds().
        const int parity = entry(AdminTools::parities(), args[1]);
        if (parity < 0)
            return QLatin1String("no parity ") + logText(args[1]);
        tools.speedText = args[0];
        tools.parityIndex = parity;
        return tools.transparentBridge();
    });
    // The new address as the two lists' entries: 1..250 each.
    const auto address = [this](bool currentDevice) {
        // true makes the loaded device the source (AdminAddress) and false makes 0,0 the source
        // (AdminAddressAny). A word not in valueLists().addresses gives -1, which changeAddress
        // refuses.
        return [this, currentDevice](const QStringList& args) {
            tools.setCurrentDeviceSource(currentDevice);
            tools.addressHighIndex = entry(valueLists().addresses, args[0]);
            tools.addressLowIndex = entry(valueLists().addresses, args[1]);
            return tools.changeAddress();
        };
    };
    request("AdminAddress", 2, false, address(true));
    request("AdminAddressAny", 2, false, address(false));
    request("AdminSNFlash", 2, false, [this](const QStringList& args) -> QString {
        // Index 1, "SN2", sets senselIo and "SN" clears it.
        const int generation = entry({QStringLiteral("SN"), QStringLiteral("SN2")}, args[0]);
        if (generation < 0)
            return QLatin1String("no Sensel type ") + logText(args[0]);
        tools.senselIo = generation == 1;
        tools.moduleText = args[1];
        return tools.upgradeSenselFirmware();
    });
    request("AdminSNClear", 1, false, [this](const QStringList& args) {
        tools.moduleText = args[0];
        return tools.clearSenselFirmware();
    });
    // The key is optional, as on the window.
    request("AdminOLConfig", {2, 3}, true, [this](const QStringList& args) -> QString {
        const int control = entry({QStringLiteral("drivers"), QStringLiteral("direct")}, args[0]);
        if (control < 0)
            return QLatin1String("no motor control ") + logText(args[0]);
        const int mode = entry(AdminTools::modes(), args[1]);
        if (mode < 0)
            return QLatin1String("no mode ") + logText(args[1]);
        tools.directMotorControl = control == 1;
        tools.modeIndex = mode;
        // With only two words the key is empty, so outrelConfigImage neither pads it nor fills the
        // frame's key bytes.
        tools.key = args.value(2);
        return tools.writeOutrelConfig();
    });
    request("AdminHCS", 2, true, [this](const QStringList& args) -> QString {
        const int mode = entry(AdminTools::modes(), args[1]);
        if (mode < 0)
            return QLatin1String("no mode ") + logText(args[1]);
        // The request refuses a serial that is not a number. startProgrammingHcs alone would send
        // such text as serial 0; it still checks the range.
        if (!parseInt32(args[0]))
            return QLatin1String("no serial number ") + logText(args[0]);
        tools.initialSerial = args[0];
        tools.modeIndex = mode;
        return tools.startProgrammingHcs();
    });
}

}  // namespace velmar
