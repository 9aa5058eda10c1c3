#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "config/memory_blocks.h"
#include "events/event_compiler.h"

namespace velmar {

// Where each list lands: the remote buttons at 4 + k (k <= 24, so that they stay below the user
// functions), the user functions at 29 + k up to 254 (with their events at 4 + k), the external
// codes at 4 + j up to 251.
inline constexpr int kButtonFirst = 4;
inline constexpr int kButtonLast = 28;
inline constexpr int kUserFirst = 29;
inline constexpr int kUserLast = 254;
inline constexpr int kExternalFirst = 4;
inline constexpr int kExternalLast = 251;

// `getsonycodefrombutt`: `code` is "#" + hexadecimal digits; the digits padded on the left with
// "0" to four, only the first four counting: `irmem`[position] := digits 1-2, `irmem2`[position]
// := digits 3-4.
void getsonycodefrombutt(IrBlocks& blocks, const QString& code, int position);

// The code of a button or user-function entry, "Name {$2#3E3}" or "Name{$2#3E3}[event]": "#" and
// the digits inside the braces ("#3E3"); nothing for an entry without a code ("Cancel",
// "User #22", "X {}").
std::optional<QString> entryCode(const QString& entry);

// An external-code entry "Name {$11#20DF10EF}": its type and its 48-bit code as six bytes (the
// digits padded on the left with "0" to twelve, only the first twelve counting); nothing unless
// the braces hold "$" + a type 0..255 + "#" + at least one digit.
struct ExternalCode {
    std::uint8_t type = 0;
    std::array<std::uint8_t, 6> bytes{};
};
std::optional<ExternalCode> externalCode(const QString& entry);

// What the blocks are built from: the device, its three code lists and where each list lives
// (for the log lines), and the compiler of a user function's event.
struct IrCodeSource {
    int adrh = 55;
    int adrl = 55;
    QStringList buttons, userFunctions, externalCodes;
    QString buttonsFile, userFile, externalFile;  // "ir\Kitchen.txt", ".usr", ".ext"
    // The five event bytes of user function k (255 x 5 when it has no event).
    std::function<Compiled<EventCode>(int k)> userEvent;
    std::function<void(const QString&)> log;
};

// The 14 blocks of a device. An entry past its list's last position, or one whose braces hold no
// usable code, is left out and logged ("Left out of the upload: <file> -> <entry>"); an entry
// without a code leaves its positions at 255. A user function whose event does not compile fails
// the whole build (the error names the entry).
Compiled<IrBlocks> buildIrBlocks(const IrCodeSource& source);

}  // namespace velmar
