#pragma once

#include "base/module.h"
#include "bus/bus_module.h"
#include "log/runtime.h"
#include "media/mpris_client.h"
#include "media/winamp_codes.h"

namespace velmar {

// The media remote: the table of "ir\winamp.usr" (loaded at start-up) and, for every IR code a
// controller reports as "ired-<n>", the matching button's command to the desktop's media player.
class MediaModule : public Module {
  public:
    MediaModule(Runtime& rt, BusModule& bus);

    // `init_winamp`.
    void load() override;

    Runtime& rt;
    WinampControl winamp;
    MprisClient player;
};

}  // namespace velmar
