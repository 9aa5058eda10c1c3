/*
 * Turns a device's three code lists into the byte blocks uploaded to its controller. entryCode and
 * externalCode parse entries through the shared braces helper. buildIrBlocks writes each list into
 * its own position range: button and user-function codes are split over irmem and irmem2 by
 * getsonycodefrombutt, user-function events go to the five blocks from ireventaliase, and external
 * codes go to irextdevm plus the six blocks from irextdev1. Entries that do not fit or carry no
 * usable code are logged and skipped; only a failed event compilation aborts the build.
 */
#include "ir/ir_blocks.h"

#include "base/chkint.h"

namespace velmar {

namespace {

void put(QByteArray& block, int position, std::uint8_t value) {
    block[position] = static_cast<char>(value);
}

QString leftOut(const QString& file, const QString& entry, const char* why = nullptr) {
    QString line = QLatin1String("Left out of the upload: ") + file + QLatin1String(" -> ") + entry;
    if (why)
        line += QLatin1String(": ") + QLatin1String(why);
    return line;
}

// The text between an entry's first "{" and the "}" after it; nothing without both.
std::optional<QString> braces(const QString& entry) {
    const qsizetype open = entry.indexOf(QLatin1Char('{'));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = entry.indexOf(QLatin1Char('}'), open + 1);
    if (close < 0)
        return std::nullopt;
    return entry.mid(open + 1, close - open - 1);
}

}  // namespace

void getsonycodefrombutt(IrBlocks& blocks, const QString& code, int position) {
    // The leading "#" is dropped and at most four digits are kept before the left padding: "#3E3"
    // gives "03E3", so "03" lands in irmem and "E3" in irmem2, while "#5CAAB" keeps only "5CAA".
    QString digits = code.mid(1).left(4);
    while (digits.size() < 4)
        digits.prepend(QLatin1Char('0'));
    put(blocks[irmem], position, hextochars(digits[0], digits[1]));
    put(blocks[irmem2], position, hextochars(digits[2], digits[3]));
}

std::optional<QString> entryCode(const QString& entry) {
    const auto inner = braces(entry);
    if (!inner)
        return std::nullopt;
    const qsizetype hash = inner->indexOf(QLatin1Char('#'));
    // At least one character must follow "#". The result keeps the "#" itself, so "Name {$2#3E3}"
    // yields "#3E3", the form getsonycodefrombutt expects; the "$" and the type are not checked
    // here.
    if (hash < 0 || hash + 1 >= inner->size())
        return std::nullopt;
    return inner->mid(hash);
}

std::optional<ExternalCode> externalCode(const QString& entry) {
    const auto inner = braces(entry);
    if (!inner || !inner->startsWith(QLatin1Char('$')))
        return std::nullopt;
    const qsizetype hash = inner->indexOf(QLatin1Char('#'));
    // hash < 2 demands at least one type character between "$" and "#", so "$#20" is refused.
    if (hash < 2 || hash + 1 >= inner->size())
        return std::nullopt;
    const QString type = inner->mid(1, hash - 1);
    for (QChar c : type)
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
    const auto t = parseInt32(type);
    // A type that parseInt32 rejects, or one above 255, cannot fill the one-byte type field.
    if (!t || *t > 255)
        return std::nullopt;
    // Only the first twelve digits count, and then the left padding applies: "20DF10EF" becomes
    // "000020DF10EF", whose pairs "00", "00", "20", "DF", "10", "EF" fill bytes 0 to 5.
    QString digits = inner->mid(hash + 1).left(12);
    while (digits.size() < 12)
        digits.prepend(QLatin1Char('0'));
    ExternalCode code;
    code.type = static_cast<std::uint8_t>(*t);
    for (int i = 0; i < 6; ++i)
        code.bytes[static_cast<std::size_t>(i)] = hextochars(digits[2 * i], digits[2 * i + 1]);
    return code;
}

Compiled<IrBlocks> buildIrBlocks(const IrCodeSource& s) {
    IrBlocks blocks = emptyIrBlocks(s.adrh, s.adrl);
    const auto log = [&s](const QString& line) {
        if (s.log)
            s.log(line);
    };
    // An entry with braces but nothing usable in them is a mistake worth a line; an entry without
    // braces simply has no code yet.
    const auto codeOf = [&](const QString& file, const QString& entry) -> std::optional<QString> {
        auto code = entryCode(entry);
        if (!code && entry.contains(QLatin1Char('{')))
            log(leftOut(file, entry, "no IR code"));
        return code;
    };

    for (int k = 0; k < s.buttons.size(); ++k) {
        const QString& entry = s.buttons[k];
        // Buttons occupy positions 4..28, so only the first 25 entries are written; later ones are
        // logged and skipped.
        if (kButtonFirst + k > kButtonLast) {
            log(leftOut(s.buttonsFile, entry));
            continue;
        }
        if (const auto code = codeOf(s.buttonsFile, entry))
            getsonycodefrombutt(blocks, *code, kButtonFirst + k);
    }

    for (int k = 0; k < s.userFunctions.size(); ++k) {
        const QString& entry = s.userFunctions[k];
        if (kUserFirst + k > kUserLast) {
            log(leftOut(s.userFile, entry));
            continue;
        }
        if (const auto code = codeOf(s.userFile, entry))
            getsonycodefrombutt(blocks, *code, kUserFirst + k);
        // Without a userEvent compiler the five event bytes stay kUnknownEvent. The event is
        // written even when the entry has no code.
        EventCode event = kUnknownEvent;
        if (s.userEvent) {
            const Compiled<EventCode> c = s.userEvent(k);
            // One uncompilable event fails the whole build, so no partly written blocks are
            // returned.
            if (!c.ok())
                return Compiled<IrBlocks>::failure(s.userFile + QLatin1String(" -> ") + entry +
                                                   QLatin1String(": ") + c.error);
            event = *c.value;
        }
        // Events sit at 4 + k, not at the code's 29 + k, across the five blocks starting at
        // ireventaliase.
        for (int i = 0; i < 5; ++i)
            put(blocks[static_cast<std::size_t>(ireventaliase + i)], 4 + k,
                event[static_cast<std::size_t>(i)]);
    }

    for (int j = 0; j < s.externalCodes.size(); ++j) {
        const QString& entry = s.externalCodes[j];
        // External codes fill 4..251, so only the first 248 entries are written.
        if (kExternalFirst + j > kExternalLast) {
            log(leftOut(s.externalFile, entry));
            continue;
        }
        const auto code = externalCode(entry);
        if (!code) {
            log(leftOut(s.externalFile, entry, "no IR code \"{$<type>#<digits>}\""));
            continue;
        }
        put(blocks[irextdevm], kExternalFirst + j, code->type);
        for (int i = 0; i < 6; ++i)
            put(blocks[static_cast<std::size_t>(irextdev1 + i)], kExternalFirst + j,
                code->bytes[static_cast<std::size_t>(i)]);
    }
    return {blocks, {}};
}

}  // namespace velmar
