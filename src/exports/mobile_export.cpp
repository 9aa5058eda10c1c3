/*
 * Writes the browser pages and the mobile remote's files from the event-name registry. scandevs
 * creates "mobile" and runs Batchtomobile for the batch macros. It copies the support files once
 * and, for each entry 1..count, adds the device's names to the device list and writes its name
 * list and its page through create_html_run. It then copies the program and event lists of the
 * entries at 2,1 and 1,1 and writes the runner page last. exportMobileEvents works alone: it
 * compiles one entry's events and writes six byte files. Pages and files are first sized, then
 * filled into uninitialised buffers, so both passes must agree byte for byte.
 */
#include "exports/mobile_export.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QStringBuilder>
#include <algorithm>
#include <vector>

#include "base/chkint.h"
#include "base/cp1250.h"
#include "base/dir_listing.h"
#include "base/log_text.h"
#include "events/event_compiler.h"
#include "exports/export_text.h"

namespace velmar {

namespace {

// Folders below the data root.
const QString kMobile = QStringLiteral("mobile");
const QString kHtml = QStringLiteral("html");

// The security zones' pseudo-device: it has no executable and no program pair.
const QString kSecurityEntry = QStringLiteral("Secu");

// A mobile code line with its CR LF.
constexpr qsizetype kCodeLine = 22;

// The fixed parts of a device page's option lines and its closing lines.
constexpr QByteArrayView kOptionOpen("<option value=\"");
constexpr QByteArrayView kOptionMiddle("\">");
constexpr QByteArrayView kOptionClose("</option>\r\n");
// The page's closing bytes; their length is part of the size counted before the page is filled.
constexpr QByteArrayView kPageEnd(
    "</select>\r\n"
    "<br><br><input type=\"radio\" name=\"mode\" value=\"email\" checked>eMail\r\n"
    "<input type=\"radio\" name=\"mode\" value=\"ftp\">FTP\r\n"
    "<input type=\"submit\" value=\"Add Events\" />\r\n"
    "</form>\r\n"
    "</body></html>\r\n");

// Returns the position just past the copied bytes; the caller must have sized the buffer to hold
// them.
char* put(char* out, QByteArrayView bytes) {
    return std::copy(bytes.begin(), bytes.end(), out);
}

// The value is escaped once and used for both the value attribute and the visible text.
QString option(const QString& value) {
    const QString v = escapeHtmlText(value);
    return QLatin1String("<option value=\"") % v % QLatin1String("\">") % v %
           QLatin1String("</option>");
}

}  // namespace

void MobileExports::scandevs() {
    files_.makeDir(kMobile);
    // "Batch" heads the device list even when Batchtomobile finds no macros.
    QStringList devices{QStringLiteral("Batch")};
    Batchtomobile();
    const QString& language = files_.runtime().settings.language;
    QStringList runner = htmlHead(language);
    runner << htmlTitle() << QStringLiteral("</head><body>")
           << QStringLiteral("<a href=\"Batch.htm\" target=\"_blank\">Bath</a><br>");

    // The last registry entries at 2,1 and 1,1 (empty: none).
    QString ExternalName;
    QString HeaterName;
    copySupportFiles();  // once for all the pages: every copy has the same source
    for (int k = 1; k <= names_.count(); ++k) {
        const EventNameEntry& e = *names_.entry(k);
        const QString& name = e.devname;
        devices << name;
        if (e.adrh == QLatin1String("2") && e.adrl == QLatin1String("1"))
            ExternalName = name;
        if (e.adrh == QLatin1String("1") && e.adrl == QLatin1String("1"))
            HeaterName = name;
        // The security zones get no " - E" and " - P" entries.
        if (name != kSecurityEntry)
            devices << name + QLatin1String(" - E") << name + QLatin1String(" - P");
        // An entry without an ASCII stem keeps its place in "devices.txt" but gets no link, no
        // name list and no page.
        const auto stem = files_.asciiStem(kMobile, name);
        if (!stem)
            continue;
        runner << QLatin1String("<a href=\"") + escapeHtmlText(*stem) +
                      QLatin1String(".htm\" target=\"_blank\">") + escapeHtmlText(name) +
                      QLatin1String("</a><br>");
        files_.text(kMobile + QLatin1Char('\\') + *stem + QLatin1String(".txt"), e.eventnamelist);
        create_html_run(k, *stem);
    }
    files_.text(QStringLiteral("mobile\\devices.txt"), devices);

    // Without a controller at 2,1 (1,1) there is no name to copy its lists under.
    if (!ExternalName.isEmpty()) {
        if (const auto stem = files_.asciiStem(kMobile, ExternalName)) {
            const QString base = kMobile + QLatin1Char('\\') + *stem;
            files_.copyText(QStringLiteral("extern.evs"), base + QLatin1String(" - P.txt"));
            // Only lines holding "<-(" at position 1 or later count as direct; one starting with
            // it at position 0 is left out.
            if (const auto lev = files_.readText(QStringLiteral("events\\Quartel\\2-1.lev"))) {
                QStringList direct;
                for (const QString& line : *lev)
                    if (line.indexOf(QStringView(u"<-("), 1) >= 0)
                        direct << line;
                files_.text(base + QLatin1String(" - E.txt"), direct);
            }
        }
    }
    if (!HeaterName.isEmpty()) {
        if (const auto stem = files_.asciiStem(kMobile, HeaterName)) {
            const QString base = kMobile + QLatin1Char('\\') + *stem;
            files_.copyText(QStringLiteral("heater.evs"), base + QLatin1String(" - P.txt"));
            files_.copyText(QStringLiteral("heater.evt"), base + QLatin1String(" - E.txt"));
        }
    }
    runner << QStringLiteral("</BODY></HTML>");
    // Written after the loop so it holds the links of every entry that had a stem.
    files_.html(QStringLiteral("html\\runner.htm"), runner);
}

// The four folders are made even when there is no "Batch" folder. Macro names drop their
// four-character extension: "Night.mac" gives "Night".
void MobileExports::Batchtomobile() {
    for (const char* dir : {"html", "html\\emails", "XML", "XML\\emails"})
        files_.makeDir(QLatin1String(dir));
    Runtime& rt = files_.runtime();
    bool exists = false;
    const QString batch = rt.root.path(QStringLiteral("Batch"), &exists);
    if (!exists)
        return;
    QStringList macros;
    for (const QString& file : listDir(batch, QStringLiteral("*.mac")))
        macros << file.left(file.size() - 4);
    // With no macros neither "mobile\Batch.txt" nor "html\Batch.htm" is written, and earlier
    // copies of them stay as they are.
    if (macros.isEmpty())
        return;
    files_.text(QStringLiteral("mobile\\Batch.txt"), macros);
    QStringList page;
    page << QStringLiteral(
                "<html><head><meta http-equiv=\"content-type\" content=\"text/html; "
                "charset=utf-8\"/><meta name=\"language\" content=\"") +
                escapeHtmlText(rt.settings.language) + QLatin1String("\"/>") + htmlTitle() +
                QLatin1String("</head><body>")
         << QStringLiteral(
                "<form name=\"Batch\" target=\"EventsManager\" action=\"em.php\" method=\"post\">")
         << QStringLiteral("Device Name ")
         << QStringLiteral("<input type=\"text\" name=\"DevName\" value=\"Batch\" /><br>")
         << QStringLiteral("Choose Events To Run")
         << QStringLiteral("<select name=\"event_to_run\">");
    for (const QString& m : macros)
        page << option(m);
    page << QStringLiteral("</select>")
         << QStringLiteral(
                "<br><br><input type=\"radio\" name=\"mode\" value=\"email\"  "
                "checked>eMail<input type=\"radio\" name=\"mode\" value=\"ftp\">FTP")
         << QStringLiteral("<input type=\"submit\" value=\"Add Events\" />")
         << QStringLiteral("</form>") << QStringLiteral("</body></html>");
    files_.html(QStringLiteral("html\\Batch.htm"), page);
}

void MobileExports::copySupportFiles() {
    const DataRoot& root = files_.runtime().root;
    // Each of the five files is copied to both "html\" and "XML\"; a missing one is skipped.
    for (const char* file : {"em.php", "se.jar", "velmar.js", "velmarftp.js", "applet.cfg"}) {
        const QString name = QLatin1String(file);
        // Found whatever its case; a folder of that name is no support file.
        bool exists = false;
        const QString source = root.path(name, &exists);
        if (!exists || QFileInfo(source).isDir())
            continue;
        files_.copy(name, {QLatin1String("html\\") + name, QLatin1String("XML\\") + name});
    }
}

void MobileExports::create_html_run(int k, const QString& stem) {
    const EventNameEntry* e = names_.entry(k);
    // A k outside the registry writes no page.
    if (!e)
        return;
    // The page goes straight into its UTF-8 bytes: the option list is most of it, and each
    // event's name stands in it twice.
    const QString name = escapeHtmlText(e->devname);
    QStringList head = htmlHead(files_.runtime().settings.language);
    head << htmlTitle() + QLatin1String("</head><body>")
         << QLatin1String("<form name=\"") + name +
                QLatin1String("\" target=\"EventsManager\" action=\"em.php\" method=\"post\">")
         << QStringLiteral("Device Name ")
         << QLatin1String("<input type=\"text\" name=\"DevName\" value=\"") + name +
                QLatin1String("\" /><br>")
         << QStringLiteral("Choose Event to run<br>")
         << QStringLiteral("<select name=\"event_to_run\" size=10 multiple>");
    const QByteArray top = utf8Lines(head);
    const QStringList& events = e->eventnamelist;
    // The escaped UTF-8 form of the few names that are not plain ASCII.
    std::vector<QByteArray> escaped(static_cast<std::size_t>(events.size()));
    std::vector<qsizetype> lengths(static_cast<std::size_t>(events.size()));
    // Each option costs its fixed parts plus the name twice. A name of 5 escaped bytes takes 15 +
    // 2 + 11 + 2·5 = 38 bytes.
    qsizetype size = top.size() + kPageEnd.size();
    for (int j = 0; j < events.size(); ++j) {
        const auto at = static_cast<std::size_t>(j);
        lengths[at] = asciiHtmlSize(events[j]);
        if (lengths[at] < 0) {
            escaped[at] = htmlUtf8(events[j]);
            lengths[at] = escaped[at].size();
        }
        size += kOptionOpen.size() + kOptionMiddle.size() + kOptionClose.size() + 2 * lengths[at];
    }
    // Left uninitialised: the loop and the closing bytes fill exactly the size counted above.
    QByteArray page(size, Qt::Uninitialized);
    char* p = put(page.data(), top);
    for (int j = 0; j < events.size(); ++j) {
        const auto at = static_cast<std::size_t>(j);
        p = put(p, kOptionOpen);
        // The label is a byte copy of the value just written, so each name is escaped only once.
        char* const name = p;
        p = escaped[at].isNull() ? putAsciiHtml(p, events[j]) : put(p, escaped[at]);
        p = put(p, kOptionMiddle);
        p = std::copy_n(name, lengths[at], p);
        p = put(p, kOptionClose);
    }
    put(p, kPageEnd);
    // Written as raw bytes, with no further conversion of the UTF-8 already built.
    files_.bytes(kHtml + QLatin1Char('\\') + stem + QLatin1String(".htm"), page);
}

namespace {

// One event of a device's mobile files: its code, the pair it goes to ("E" the direct events,
// "P" the programs), its name in code page 1250 when the name is not plain ASCII.
struct MobileLine {
    // Stays the unknown code when the event does not compile.
    EventCode code = kUnknownEvent;
    bool direct = false;
    // Null for a plain-ASCII name, whose text is then written directly, one byte per character.
    QByteArray name;
};

// The six files of one device: names and code lines, all of them and the two pairs.
struct MobileFiles {
    QByteArray all, allCodes;
    QByteArray direct, directCodes;
    QByteArray programs, programCodes;
};

// Every event of registry entry k (asked for as `deviceName`) compiled once, and its name
// converted once when it is not plain ASCII; an event that does not compile is logged and gets
// the unknown code.
std::vector<MobileLine> compileMobileLines(EventNames& names, EventLog& log, int k,
                                           const EventNameEntry& e, const QString& deviceName,
                                           int heatingLines) {
    const QStringList& events = e.eventnamelist;
    std::vector<MobileLine> lines(static_cast<std::size_t>(events.size()));
    for (int j = 0; j < events.size(); ++j) {
        const QString& event = events[j];
        MobileLine& line = lines[static_cast<std::size_t>(j)];
        // Event j of entry k is compiled; on success the first code.size() bytes of the result
        // fill the fixed-size code.
        const auto compiled = convert_eventcc(names, j, k);
        if (compiled.ok())
            std::copy_n(compiled.value->begin(), line.code.size(), line.code.begin());
        else
            log.admem(QLatin1String("Error in event definition (") + logText(compiled.error) +
                      QLatin1String("): ") + logText(deviceName) + QLatin1String(" - ") +
                      logText(event));
        // heatingLines is -1 unless the device is the heating controller and "heater.evt" was
        // read.
        line.direct = isMobileEventPair(event, j, heatingLines);
        if (!isAscii(event))
            line.name = toCp1250(event);
    }
    return lines;
}

// The six files go straight into their bytes, each line with its CR LF: the sizes known first,
// then the lines written.
MobileFiles mobileFiles(const QStringList& events, const std::vector<MobileLine>& lines,
                        std::uint8_t adrh, std::uint8_t adrl) {
    qsizetype directBytes = 0, programBytes = 0, directCount = 0;
    for (int j = 0; j < events.size(); ++j) {
        const MobileLine& line = lines[static_cast<std::size_t>(j)];
        // An ASCII name takes one byte per character, otherwise its code-page bytes, plus 2 for CR
        // LF: "Lamp on" takes 9.
        const qsizetype length = (line.name.isNull() ? events[j].size() : line.name.size()) + 2;
        (line.direct ? directBytes : programBytes) += length;
        directCount += line.direct ? 1 : 0;
    }
    const qsizetype programCount = events.size() - directCount;
    MobileFiles f;
    // Every name goes into "all" and also into exactly one of the two pair files.
    f.all = QByteArray(directBytes + programBytes, Qt::Uninitialized);
    f.direct = QByteArray(directBytes, Qt::Uninitialized);
    f.programs = QByteArray(programBytes, Qt::Uninitialized);
    // One 22-byte line per event: 10 events with 3 direct ones give 220, 66 and 154 bytes.
    f.allCodes = QByteArray(kCodeLine * events.size(), Qt::Uninitialized);
    f.directCodes = QByteArray(kCodeLine * directCount, Qt::Uninitialized);
    f.programCodes = QByteArray(kCodeLine * programCount, Qt::Uninitialized);
    char* allAt = f.all.data();
    char* directAt = f.direct.data();
    char* programAt = f.programs.data();
    char* codeAt = f.allCodes.data();
    char* directCodeAt = f.directCodes.data();
    char* programCodeAt = f.programCodes.data();
    for (int j = 0; j < events.size(); ++j) {
        const MobileLine& line = lines[static_cast<std::size_t>(j)];
        // The line just written to "all", CR LF included, is copied to its pair file, so each name
        // is converted only once.
        char* const nameAt = allAt;
        allAt = line.name.isNull() ? putAscii(allAt, events[j]) : put(allAt, line.name);
        *allAt++ = '\r';
        *allAt++ = '\n';
        char*& pairAt = line.direct ? directAt : programAt;
        pairAt = std::copy(nameAt, allAt, pairAt);
        // The code line is built once in "all codes" and copied to its pair; the loop moves on by
        // exactly kCodeLine bytes.
        putMobileCodeLine(codeAt, adrh, adrl, line.code);
        char*& pairCodeAt = line.direct ? directCodeAt : programCodeAt;
        pairCodeAt = std::copy(codeAt, codeAt + kCodeLine, pairCodeAt);
        codeAt += kCodeLine;
    }
    return f;
}

}  // namespace

void MobileExports::exportMobileEvents(const QString& deviceName) {
    Runtime& rt = files_.runtime();
    // A name not in the registry gives no entry and is logged as not registered.
    const int k = names_.devname_index(deviceName);
    const EventNameEntry* e = names_.entry(k);
    if (!e) {
        rt.log.admem(LogFiles::writeError(QLatin1String("mobile\\") + logText(deviceName),
                                          QStringLiteral("not a registered device")));
        return;
    }
    const auto stem = files_.asciiStem(kMobile, deviceName);
    if (!stem)
        return;
    // Stays -1 unless the device's high address is "1" and "heater.evt" is readable; then it is
    // that file's line count.
    int heatingLines = -1;
    if (e->adrh == QLatin1String("1")) {
        if (const auto h = files_.readText(QStringLiteral("heater.evt")))
            heatingLines = static_cast<int>(h->size());
    }
    // The registry's address texts go through chkint into a byte range.
    const auto adrh = static_cast<std::uint8_t>(chkint(e->adrh, 0, 255, 0));
    const auto adrl = static_cast<std::uint8_t>(chkint(e->adrl, 0, 255, 0));

    const std::vector<MobileLine> lines =
        compileMobileLines(names_, rt.log, k, *e, deviceName, heatingLines);
    const MobileFiles f = mobileFiles(e->eventnamelist, lines, adrh, adrl);
    const QString base = kMobile + QLatin1Char('\\') + *stem;
    // All six files are written, even those with no lines.
    files_.makeDir(kMobile);
    files_.bytes(base + QLatin1String(".txt"), f.all);
    files_.bytes(base + QLatin1String(".dxt"), f.allCodes);
    files_.bytes(base + QLatin1String(" - E.txt"), f.direct);
    files_.bytes(base + QLatin1String(" - E.dxt"), f.directCodes);
    files_.bytes(base + QLatin1String(" - P.txt"), f.programs);
    files_.bytes(base + QLatin1String(" - P.dxt"), f.programCodes);
}

}  // namespace velmar
