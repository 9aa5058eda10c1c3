#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace velmar::sim {

class Simulator;

// The answer to one command line: data lines, then "ok" or "error: <why>".
struct CommandReply {
    bool ok = true;
    QString error;
    QList<QByteArray> lines;
    bool quit = false;
    bool empty = false;  // blank line or comment: nothing is printed

    // What goes to standard output, each line ended by "\n".
    QByteArray text() const;
};

// Runs the simulator's line commands, one per line, arguments separated by blanks:
//   add <h>-<l> quartel|outrel|thermel|sensel|linkel|alarm
//   silent <h>-<l> on|off            noconfirm <h>-<l> on|off
//   text <h>-<l> <text>              (the rest of the line, inner blanks kept)
//   raw <hex bytes>                  restart <h>-<l>
//   program [<h>-<l>] ok|refuse|none [blocks]   (one controller's next blocks, then as before)
//   memory <h>-<l> <letter>|<code>   (the block of that letter the controller acknowledged;
//                                    a code of two or more digits names the letter by number,
//                                    a zone letter gives the zone's image put together)
//   memory <h>-<l> sensel <m>       (the last masks block, command 251, of Sensel module 1..5
//                                    the controller acknowledged: the payload as it came)
//   memory <h>-<l> fw                (the program image the firmware blocks wrote since the
//                                    last "eFCLR", then "ePROK" when the PC closed it, else
//                                    "no ePROK"; no key needed: the blocks' scrambling uses
//                                    only the frame's own bytes)
//   ir <h>-<l> <delay-ms> [<count>...]   (the answer to the next confirmed "eIRSCAN")
//   rf <h>-<l> <16 hex digits>       (the radio code the next confirmed "eLRNRF" reports)
//   eeprom <h>-<l>                   (the controller's 1500 EEPROM bytes in hex, one line)
//   eeprom <h>-<l> set <offset> <hex bytes>   (decimal offset; every byte must fit)
//   eeprom <h>-<l> corrupt <bank> <copies>    (its next answers for that bank, 0 cancels)
//   eeprom <h>-<l> answer all|none|<n>        (answer every / no / the next n bank requests)
//   linkel on|off                    (Linkel addressing of frames)
//   linkel-drop   linkel-accept on|off   linkel-query <ms>   (the Linkel on TCP)
//   linkel-out <n> on|off   linkel-adc <channel> <raw>   linkel-byte <offset> <value>
//   set <h>-<l> adc <k> <raw> | out <k> 0|1 | in <k> 0|1 | fast <k> 0|1 | program <n>
//             | zone <n> | sensel <m> <hex bytes> | byte <offset> <value>
//   stream <ms>   turnaround <ms>   pause <ms>
//   status <h>-<l>   frames   clear   termios   help   quit
//   mpris-hang on|off                (with --mpris: hold the player's answers, or send them)
// Lines that are blank or start with "#" are ignored. A command that fails changes nothing.
class CommandInterpreter {
  public:
    explicit CommandInterpreter(Simulator& simulator) : sim_(simulator) {}

    CommandReply run(QByteArrayView line);

    static QList<QByteArray> helpLines();

    // The media player's hang switch; unset without a player.
    std::function<void(bool)> mprisHang;

  private:
    // The commands of one group; nullopt when the command is none of the group's. `line` is
    // the whole line, for the text of "text".
    std::optional<CommandReply> runControllers(const std::vector<QByteArray>& t,
                                               QByteArrayView line);
    std::optional<CommandReply> runMemory(const std::vector<QByteArray>& t);
    std::optional<CommandReply> runSettings(const std::vector<QByteArray>& t);
    // The commands about the session itself (frames, clear, termios, help, quit); an error
    // for any other word.
    CommandReply runSession(const std::vector<QByteArray>& t);

    Simulator& sim_;
};

}  // namespace velmar::sim
