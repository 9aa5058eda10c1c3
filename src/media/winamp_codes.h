#pragma once

// media/: the TV remote drives the desktop's media player. The remote table of "ir\winamp.usr",
// the mapping of a received IR code to a button, and the asynchronous MPRIS client that sends the
// button's command to whatever media player runs on the session bus. May include base/ to
// heating/; nothing but app/ includes it.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "base/data_root.h"
#include "log/event_log.h"

namespace velmar {

// The buttons of the media remote, numbered 1..kWinampButtons.
constexpr int kWinampButtons = 22;
// The largest IR code a remote button can hold; a longer hexadecimal code is unreadable.
constexpr std::int32_t kMaxWinampCode = 65535;

// The button numbers the player acts on (the names of the installed "ir\winamp.usr").
namespace winamp_button {
constexpr int Play = 1;
constexpr int Stop = 2;
constexpr int NextTrack = 4;
constexpr int PreviousTrack = 5;
constexpr int Forward = 8;
constexpr int Backward = 9;
constexpr int Display = 14;
constexpr int VolumeUp = 17;
constexpr int VolumeDown = 18;
constexpr int Shuffle = 20;
constexpr int Repeat = 21;
}  // namespace winamp_button

// The code of one line of the remote file, e.g. "Play/Pause{$2#399}" gives 0x399: the text after
// the first "#" (the whole line without one) less its last character, read as upper-case
// hexadecimal. Empty, any other character or a value above kMaxWinampCode: 0.
std::int32_t winampLineCode(const QString& line);

// The remote table and the state of the last presses. Index 0 of `winamp_remote` is unused.
struct WinampControl {
    std::array<std::int32_t, kWinampButtons + 1> winamp_remote{};
    std::int32_t winamp_mode = 0;
    std::int32_t winamp_display = 0;

    // The table from the file's lines: line k is button k, missing lines 0.
    void setRemote(const QStringList& lines);
    // Loads "ir\winamp.usr" of the data root; without the file the table stays all 0. An
    // existing file that cannot be read is logged and leaves the table all 0.
    void init_winamp(const DataRoot& root, EventLog& log);
    // A received code: the first button holding it becomes `winamp_mode` (0 when none; a code 0
    // changes nothing and gives 0). The display button advances `winamp_display` 0 -> 1 -> 2 ->
    // 0. Returns the button, 0 for none.
    int run_winamp(std::int32_t winamp_cmd);
};

}  // namespace velmar
