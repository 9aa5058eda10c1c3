// The name tables of the registry: message aliases, input expander names and masks, security
// zone names.
#include <algorithm>

#include "base/chkint.h"
#include "base/dir_listing.h"
#include "base/names.h"
#include "devices/registry.h"

namespace velmar {

namespace {

// Folder under the data root that holds the input expander files "Sensel <m>.nam" and "Sensel
// <m>.mov" and the zone file "zones.sms".
const QString kDeviceDir = QStringLiteral("devices aliases");

// Line n (from 1) of a file, empty when the file is shorter.
QString lineAt(const QStringList& lines, int n) {
    // QStringList::value gives an empty string for an index out of range, so n = 0 or n past the
    // last line yields "" instead of failing.
    return lines.value(n - 1);
}

// Builds the reason that read_aliases appends to its log line when a folder name fails
// isValidName.
QString refused(const QString& what, const QString& name) {
    return what + QLatin1String(" \"") + name + QLatin1String("\" fails the naming rule");
}

struct NamedColor {
    const char* name;
    std::uint32_t color;
};

// aliasColor scans this table in order. Values use the 0x00BBGGRR layout of als::color, so "Red"
// has its byte in the lowest position and "Blue" in the highest.
constexpr NamedColor kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

}  // namespace

// Case-insensitive linear search where the first match wins. An unknown name returns 0, the same
// value as "Black", so the two cannot be told apart afterwards.
std::uint32_t aliasColor(const QString& name) {
    for (const NamedColor& c : kColors) {
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.color;
    }
    return 0;
}

// ---- aliases ----

void DeviceRegistry::read_aliases() {
    // Refills the table with kAliasTableSize empty entries and resets both counters, so a second
    // run rebuilds the table instead of appending to it.
    aliasesus.assign(kAliasTableSize, als{});
    alias_max = 0;
    alias_current = 0;
    const QStringList dirs =
        listDir(root_.path(QStringLiteral("aliases")), QStringLiteral("*"), EntryKind::Dirs);
    // Each subfolder name is a device type. Each "*.txt" file in it is one message, and the file
    // stem (".txt" removed by chopped(4)) is the command.
    for (const QString& dir : dirs) {
        const QString dirName = QLatin1String("aliases\\") + dir;
        if (!isValidName(dir)) {
            log_.admem(QLatin1String("Error alias folder: ") + dirName + QLatin1String(" -> ") +
                       refused(QStringLiteral("folder"), dir));
            continue;
        }
        const QStringList files =
            listDir(root_.path(dirName), QStringLiteral("*.txt"), EntryKind::Files);
        for (const QString& file : files) {
            const QString fileName = dirName + QLatin1Char('\\') + file;
            // Checked here so the log line can name the file and so no further files are read once
            // the table is full; insertalias checks again for direct callers.
            if (alias_max >= kAliasTableSize) {
                log_.admem(QLatin1String("Alias table full: ") + fileName +
                           QLatin1String(" -> not loaded"));
                continue;
            }
            const auto lines = files_.readLines(fileName);
            if (!lines)
                continue;
            insertalias(dir, file.chopped(4), lineAt(*lines, 2), lineAt(*lines, 1),
                        lineAt(*lines, 3));
        }
    }
}

bool DeviceRegistry::insertalias(const QString& devtype, const QString& command,
                                 const QString& colorName, const QString& longText,
                                 const QString& shortText) {
    // Both keys are cut to their stored widths before the duplicate lookup, so the compared key
    // matches what is stored. Two commands that differ only after character 255 therefore count as
    // the same alias.
    const QString type = devtype.left(kAliasShortWidth);
    const QString key = command.left(kAliasTextWidth);
    if (findAlias(type, key))
        return false;
    // The duplicate test runs first, so a duplicate offered to a full table returns false without
    // a log line.
    if (alias_max >= kAliasTableSize) {
        log_.admem(QLatin1String("Alias table full: ") + type + QLatin1Char('\\') + key +
                   QLatin1String(" -> not loaded"));
        return false;
    }
    als& a = aliasesus[static_cast<std::size_t>(alias_max)];
    a.longcommand = longText.left(kAliasTextWidth);
    a.command = key;
    a.color = aliasColor(colorName);
    a.shortcommand = shortText.left(kAliasShortWidth);
    a.devtype = type;
    // alias_max and alias_current advance together on each insertion and are reset together in
    // read_aliases.
    ++alias_max;
    ++alias_current;
    return true;
}

// ---- input expanders and zones ----

void DeviceRegistry::load_sensel(int m) {
    // m indexes the tables directly, with row 0 unused, so values outside 1..5 are refused before
    // any table is touched.
    if (m < 1 || m > kSenselModules) {
        log_.admem(QLatin1String("Error input expander: module ") + QString::number(m) +
                   QLatin1String(" -> not in 1..") + QString::number(kSenselModules));
        return;
    }
    const auto um = static_cast<std::size_t>(m);
    // Module m's rows are cleared first, so inputs missing from the files, or files that are
    // absent, read as empty or zero instead of keeping values from an earlier load.
    alnames[um].fill(QString());
    disablealarms[um].fill(false);
    movementadr[um].fill(0);
    movmentopts[um].fill(0);
    movementadr2[um].fill(0);
    movmentopts2[um].fill(0);

    const QString stem = kDeviceDir + QLatin1String("\\Sensel ") + QString::number(m);
    const QString namFile = stem + QLatin1String(".nam");
    if (root_.exists(namFile)) {
        if (const auto lines = files_.readLines(namFile)) {
            // At most 39 lines are used, and line k goes to input k; input 40 always keeps its
            // cleared value.
            const int n = std::min<int>(static_cast<int>(lines->size()), kSenselFileLines);
            for (int k = 1; k <= n; ++k) {
                const QString& text = lines->at(k - 1);
                const auto uk = static_cast<std::size_t>(k);
                alnames[um][uk] = text.isEmpty() ? QString::number(k) : text;
                // "@" marks an input that raises no alarm; the name keeps it.
                disablealarms[um][uk] = text.startsWith(QLatin1Char('@'));
            }
        }
    }

    // Movement targets: "address-option address2-option2", the address low of a room controller
    // (0 = none) and an option 0..2.
    const QString movFile = stem + QLatin1String(".mov");
    // Without a readable .mov file, every movement target of the module stays 0.
    if (!root_.exists(movFile))
        return;
    const auto lines = files_.readLines(movFile);
    if (!lines)
        return;
    const int n = std::min<int>(static_cast<int>(lines->size()), kSenselFileLines);
    for (int k = 1; k <= n; ++k) {
        const QString& text = lines->at(k - 1);
        const auto uk = static_cast<std::size_t>(k);
        // Example: for "12-1 30-2", the dash at 2 gives address "12" and option "1". The blank at
        // 4 leaves "30-2", which gives address2 30 and option2 2. Only the one character after a
        // dash is taken as the option.
        const qsizetype dash = text.indexOf(QLatin1Char('-'));
        if (dash >= 0) {
            movementadr[um][uk] = chkint(text.left(dash), 0, 255, 0);
            movmentopts[um][uk] = chkint(text.mid(dash + 1, 1), 0, 2, 0);
        }
        // The second pair is looked for only after the first blank; a line without a blank sets
        // only the first target.
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        if (blank < 0)
            continue;
        const QString rest = text.mid(blank + 1);
        const qsizetype dash2 = rest.indexOf(QLatin1Char('-'));
        if (dash2 >= 0) {
            movementadr2[um][uk] = chkint(rest.left(dash2), 0, 255, 0);
            movmentopts2[um][uk] = chkint(rest.mid(dash2 + 1, 1), 0, 2, 0);
        }
    }
}

void DeviceRegistry::load_zonenames() {
    // Cleared first, so a missing or unreadable file leaves every zone name empty.
    zonenames.fill(QString());
    const QString name = kDeviceDir + QLatin1String("\\zones.sms");
    if (!root_.exists(name))
        return;
    const auto lines = files_.readLines(name);
    if (!lines)
        return;
    // Line i (counted from 0) becomes zone name i. At most 49 lines are read, so entries 49 and 50
    // always stay empty.
    const int n = std::min<int>(static_cast<int>(lines->size()), kZoneNamesLoaded);
    for (int i = 0; i < n; ++i)
        zonenames[static_cast<std::size_t>(i)] = lines->at(i);
}

}  // namespace velmar
