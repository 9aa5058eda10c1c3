#include "exports/mobile_export.h"

#include <QStringBuilder>
#include <algorithm>

#include "base/chkint.h"
#include "base/dir_listing.h"
#include "base/log_text.h"
#include "events/event_compiler.h"
#include "exports/export_text.h"

namespace velmar {

namespace {

const QString kMobile = QStringLiteral("mobile");
const QString kHtml = QStringLiteral("html");

// The security zones' pseudo-device: it has no executable and no program pair.
const QString kSecurityEntry = QStringLiteral("Secu");

QString option(const QString& value) {
    const QString v = escapeHtmlText(value);
    return QLatin1String("<option value=\"") % v % QLatin1String("\">") % v %
           QLatin1String("</option>");
}

}  // namespace

void MobileExports::scandevs() {
    files_.makeDir(kMobile);
    QStringList devices{QStringLiteral("Batch")};
    Batchtomobile();
    const QString& language = files_.runtime().settings.language;
    QStringList runner = htmlHead(language);
    runner << htmlTitle() << QStringLiteral("</head><body>")
           << QStringLiteral("<a href=\"Batch.htm\" target=\"_blank\">Bath</a><br>");

    ExternalName.clear();
    HeaterName.clear();
    copySupportFiles();  // once for all the pages: every copy has the same source
    for (int k = 1; k <= names_.count(); ++k) {
        const EventNameEntry& e = *names_.entry(k);
        const QString& name = e.devname;
        devices << name;
        if (e.adrh == QLatin1String("2") && e.adrl == QLatin1String("1"))
            ExternalName = name;
        if (e.adrh == QLatin1String("1") && e.adrl == QLatin1String("1"))
            HeaterName = name;
        if (name != kSecurityEntry)
            devices << name + QLatin1String(" - E") << name + QLatin1String(" - P");
        const auto stem = files_.asciiStem(kMobile, name);
        if (!stem)
            continue;
        runner << QLatin1String("<a href=\"") + escapeHtmlText(*stem) +
                      QLatin1String(".htm\" target=\"_blank\">") + escapeHtmlText(name) +
                      QLatin1String("</a><br>");
        files_.text(kMobile + QLatin1Char('\\') + *stem + QLatin1String(".txt"), e.eventnamelist);
        create_html_run(k, false);
    }
    files_.text(QStringLiteral("mobile\\devices.txt"), devices);

    // Without a controller at 2,1 (1,1) there is no name to copy its lists under.
    if (!ExternalName.isEmpty()) {
        if (const auto stem = files_.asciiStem(kMobile, ExternalName)) {
            const QString base = kMobile + QLatin1Char('\\') + *stem;
            files_.copyText(QStringLiteral("extern.evs"), base + QLatin1String(" - P.txt"));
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
    files_.html(QStringLiteral("html\\runner.htm"), runner);
}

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
    // One listing of the root finds them all, whatever their case (most are usually missing).
    const QStringList present = listDir(files_.runtime().root.root());
    for (const char* file : {"em.php", "se.jar", "velmar.js", "velmarftp.js", "applet.cfg"}) {
        const QString name = QLatin1String(file);
        const auto at = std::find_if(present.begin(), present.end(), [&name](const QString& p) {
            return p.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (at == present.end())
            continue;
        files_.copy(*at, QLatin1String("html\\") + name);
        files_.copy(*at, QLatin1String("XML\\") + name);
    }
}

void MobileExports::create_html_run(int k, bool withSupportFiles) {
    const EventNameEntry* e = names_.entry(k);
    if (!e)
        return;
    if (withSupportFiles)
        copySupportFiles();
    const auto stem = files_.asciiStem(kHtml, e->devname);
    if (!stem)
        return;
    const QString name = escapeHtmlText(e->devname);
    QStringList page = htmlHead(files_.runtime().settings.language);
    page << htmlTitle() + QLatin1String("</head><body>")
         << QLatin1String("<form name=\"") + name +
                QLatin1String("\" target=\"EventsManager\" action=\"em.php\" method=\"post\">")
         << QStringLiteral("Device Name ")
         << QLatin1String("<input type=\"text\" name=\"DevName\" value=\"") + name +
                QLatin1String("\" /><br>")
         << QStringLiteral("Choose Event to run<br>")
         << QStringLiteral("<select name=\"event_to_run\" size=10 multiple>");
    for (const QString& event : e->eventnamelist)
        page << option(event);
    page << QStringLiteral("</select>")
         << QStringLiteral(
                "<br><br><input type=\"radio\" name=\"mode\" value=\"email\" checked>eMail")
         << QStringLiteral("<input type=\"radio\" name=\"mode\" value=\"ftp\">FTP")
         << QStringLiteral("<input type=\"submit\" value=\"Add Events\" />")
         << QStringLiteral("</form>") << QStringLiteral("</body></html>");
    files_.html(kHtml + QLatin1Char('\\') + *stem + QLatin1String(".htm"), page);
}

void MobileExports::exportMobileEvents(const QString& deviceName) {
    Runtime& rt = files_.runtime();
    const int k = names_.devname_index(deviceName);
    const EventNameEntry* e = names_.entry(k);
    if (!e) {
        rt.log.admem(QLatin1String("Error writing file: mobile\\") + logText(deviceName) +
                     QLatin1String(" -> not a registered device"));
        return;
    }
    const auto stem = files_.asciiStem(kMobile, deviceName);
    if (!stem)
        return;
    int heatingLines = -1;
    if (e->adrh == QLatin1String("1")) {
        if (const auto h = files_.readText(QStringLiteral("heater.evt")))
            heatingLines = static_cast<int>(h->size());
    }
    const auto adrh = static_cast<std::uint8_t>(chkint(e->adrh, 0, 255, 0));
    const auto adrl = static_cast<std::uint8_t>(chkint(e->adrl, 0, 255, 0));

    // The six files' texts, each line with its CR LF.
    QString all, allCodes, direct, directCodes, programs, programCodes;
    const QStringList& events = e->eventnamelist;
    qsizetype names = 0;
    for (const QString& event : events)
        names += event.size() + 2;
    for (QString* text : {&all, &direct, &programs})
        text->reserve(names);
    for (QString* text : {&allCodes, &directCodes, &programCodes})
        text->reserve(events.size() * 22);
    const QStringView crlf(u"\r\n");
    for (int j = 0; j < events.size(); ++j) {
        const QString& event = events[j];
        const auto compiled = convert_eventcc(names_, j, k);
        EventCode code = kUnknownEvent;
        if (compiled.ok())
            std::copy_n(compiled.value->begin(), code.size(), code.begin());
        else
            rt.log.admem(QLatin1String("Error in event definition (") + logText(compiled.error) +
                         QLatin1String("): ") + logText(deviceName) + QLatin1String(" - ") +
                         logText(event));
        const QString line = mobileCodeLine(adrh, adrl, code);
        all += event % crlf;
        allCodes += line % crlf;
        const bool pair = isMobileEventPair(event, j, heatingLines);
        (pair ? direct : programs) += event % crlf;
        (pair ? directCodes : programCodes) += line % crlf;
    }
    const QString base = kMobile + QLatin1Char('\\') + *stem;
    files_.makeDir(kMobile);
    files_.textBlock(base + QLatin1String(".txt"), all);
    files_.textBlock(base + QLatin1String(".dxt"), allCodes);
    files_.textBlock(base + QLatin1String(" - E.txt"), direct);
    files_.textBlock(base + QLatin1String(" - E.dxt"), directCodes);
    files_.textBlock(base + QLatin1String(" - P.txt"), programs);
    files_.textBlock(base + QLatin1String(" - P.dxt"), programCodes);
}

}  // namespace velmar
