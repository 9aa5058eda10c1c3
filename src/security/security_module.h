#pragma once

// security/: the Outrel's security pages: the Sensel modules' alarm and warning masks and the
// zones, the radio remotes and what their keys and the external events do, and any controller's
// access cards, with their windows. May include every folder up to config/ (never ir/, its
// level-mate); heating/ and the folders above include it.

#include "base/module.h"
#include "bus/bus_module.h"
#include "config/config_module.h"
#include "devices/devices_module.h"
#include "events/events_module.h"
#include "log/runtime.h"
#include "security/access_rights.h"
#include "security/radio_remotes.h"
#include "security/remote_actions.h"
#include "security/remote_lists.h"
#include "security/sensel_masks.h"

namespace velmar {

// The security pages of the running program. Fills the configuration's slots (the remotes,
// their actions and the cards at every pick, the Outrel's external programs, the Sensel page)
// and registers the maintenance requests "SNProgram", "SNZone" (Sensel masks and zones),
// "QLUpdateRfCodes" (radio remotes), "OLUpdatePrograms", "QLCreateMifareCard" (what the keys and
// the external events do), "QLUpdateAccessRights", "QLInitCardReader" and "CardCreate" (cards).
class SecurityModule : public Module {
  public:
    SecurityModule(Runtime& rt, BusModule& bus, DevicesModule& devices, EventsModule& events,
                   ConfigModule& config);

    SenselMasks senselMasks;
    RemoteLists remoteLists;
    RadioRemotes radioRemotes;
    RemoteActions remoteActions;
    AccessRights accessRights;
};

}  // namespace velmar
