/*
 * Subscribes to bus media commands, maps each through the winamp table to a button, and presses
 * any nonzero button on the desktop player.
 */
#include "media/media_module.h"

namespace velmar {

MediaModule::MediaModule(Runtime& runtime, BusModule& bus) : rt(runtime), player(runtime) {
    bus.messages.subscribe<msg::MediaCommand>([this](const msg::MediaCommand& command) {
        const int button = winamp.run_winamp(command.winamp_cmd);
        if (button != 0)
            player.press(button);
    });
}

void MediaModule::load() {
    winamp.init_winamp(rt.root, rt.log);
}

}  // namespace velmar
