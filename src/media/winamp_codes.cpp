/*
 * Decodes the remote file "ir\winamp.usr" into a table of IR codes per button, then maps each
 * received code back to its button. init_winamp clears the table, reads the file through the data
 * root and passes its lines to setRemote, which decodes each line with winampLineCode. run_winamp
 * then searches that table for every received code and cycles the display counter.
 */
#include "media/winamp_codes.h"

#include "base/text_file.h"

namespace velmar {

std::int32_t winampLineCode(const QString& line) {
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    QString text = hash >= 0 ? line.mid(hash + 1) : line;
    // The character dropped here is the one closing the code, e.g. "Play/Pause{$2#399}" leaves
    // "399}" after the "#", then "399". With no characters left the loop never runs and the result
    // is 0.
    text.chop(1);
    std::int32_t code = 0;
    for (const QChar c : text) {
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            return 0;
        // Past the largest code the value can only grow: unreadable, whatever follows.
        if (code > kMaxWinampCode / 16)
            return 0;
        // For "399": 3, then 3*16+9 = 57, then 57*16+9 = 921 (0x399).
        code = code * 16 + digit;
    }
    return code <= kMaxWinampCode ? code : 0;
}

void WinampControl::setRemote(const QStringList& lines) {
    for (int k = 1; k <= kWinampButtons; ++k)
        winamp_remote[k] = k <= lines.size() ? winampLineCode(lines[k - 1]) : 0;
}

void WinampControl::init_winamp(const DataRoot& root, EventLog& log) {
    // Cleared before the file check, so a second load without the file leaves no codes from the
    // first.
    winamp_remote.fill(0);
    bool exists = false;
    const QString path = root.path(QStringLiteral("ir\\winamp.usr"), &exists);
    if (!exists)
        return;
    QString error;
    const auto bytes = readFile(path, &error);
    if (!bytes) {
        log.admem(QStringLiteral("Error reading ir\\winamp.usr -> ") + error);
        return;
    }
    setRemote(splitLines(*bytes));
}

int WinampControl::run_winamp(std::int32_t winamp_cmd) {
    if (winamp_cmd == 0)
        return 0;
    winamp_mode = 0;
    for (int k = 1; k <= kWinampButtons; ++k) {
        // On a duplicate code the lowest button wins.
        if (winamp_remote[k] == winamp_cmd) {
            winamp_mode = k;
            break;
        }
    }
    if (winamp_mode == winamp_button::Display) {
        ++winamp_display;
        if (winamp_display > 2)
            winamp_display = 0;
    }
    return winamp_mode;
}

}  // namespace velmar
