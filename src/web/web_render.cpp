/*
 * Turns the web thread's device list and run figures into the status page's HTML, the two JSON
 * answers and the refresh script. renderPage gives each cell an element id that the script later
 * looks up: each section is "dev-" plus the device id, its fixed cells add "-type", "-online" and
 * "-seen", its item rows use itemElementId, and each figure uses "fig-" plus its key. The script
 * fetches /api/state and /api/figures every 2 s and only sets text, so the ids in the page and the
 * keys in the JSON must stay in step.
 */
#include "web/web_render.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/clock.h"

namespace velmar {

// Goes through the text one character at a time, turning each of the five special characters into
// its entity and copying all others, so "a<b" becomes "a&lt;b". Reserving the input's size covers
// the common case where nothing needs escaping.
QString htmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Slashes become dashes so the id matches what the script builds with replaceAll("/", "-"): device
// "55-1" with item "out/1" gives "dev-55-1-out-1".
QString itemElementId(const QString& deviceId, const QString& item) {
    QString tail = item;
    tail.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QStringLiteral("dev-") + deviceId + QLatin1Char('-') + tail;
}

// Each device's items go under "state" as item to payload, and under "names" as item to name only
// for items that have a name. A later item with the same key replaces the earlier one in these
// objects.
QByteArray renderStateJson(const QString& mqtt, const std::vector<WebDevice>& devices) {
    QJsonArray list;
    for (const WebDevice& d : devices) {
        QJsonObject state, names;
        for (const SnapshotItem& i : d.items) {
            state.insert(i.item, i.payload);
            if (!i.name.isEmpty())
                names.insert(i.item, i.name);
        }
        QJsonObject o;
        o.insert(QStringLiteral("id"), d.id);
        o.insert(QStringLiteral("name"), d.name);
        o.insert(QStringLiteral("type"), d.type);
        o.insert(QStringLiteral("online"), d.online);
        // A device not yet heard from gets JSON null, which the script turns into an empty cell
        // through d.last_seen || "".
        o.insert(QStringLiteral("last_seen"), d.lastSeen.isValid()
                                                  ? QJsonValue(dateTimeText(d.lastSeen))
                                                  : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("state"), state);
        o.insert(QStringLiteral("names"), names);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("mqtt"), mqtt);
    root.insert(QStringLiteral("devices"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Each figure is written under its key as a 64-bit integer; the script copies each one into the
// matching "fig-" element.
QByteArray renderFiguresJson(const RunFigures& figures) {
    QJsonObject o;
    for (const auto& [key, value] : figures.items())
        o.insert(QLatin1String(key), static_cast<qint64>(value));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray renderPage(const QString& mqtt, const std::vector<WebDevice>& devices,
                      const RunFigures& figures) {
    QString h;
    h += QLatin1String(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Velmar Manager</title>\n<script src=\"/app.js\" defer></script>\n</head>\n"
        "<body>\n<h1>Velmar Manager</h1>\n<p>MQTT: <span id=\"mqtt\">");
    h += htmlEscape(mqtt) + QLatin1String("</span></p>\n");
    for (const WebDevice& d : devices) {
        const QString id = htmlEscape(d.id);
        // base is built from the escaped id, so inside the attribute it reads as the same id the
        // script composes from the raw one.
        const QString base = QStringLiteral("dev-") + id;
        h += QStringLiteral("<section id=\"%1\">\n<h2>%2</h2>\n<table>\n")
                 .arg(base, htmlEscape(d.name));
        h += QStringLiteral("<tr><th>Type</th><td id=\"%1-type\">%2</td></tr>\n")
                 .arg(base, htmlEscape(d.type));
        h += QStringLiteral("<tr><th>Online</th><td id=\"%1-online\">%2</td></tr>\n")
                 .arg(base, d.online ? QStringLiteral("yes") : QStringLiteral("no"));
        h += QStringLiteral("<tr><th>Last seen</th><td id=\"%1-seen\">%2</td></tr>\n")
                 .arg(base, d.lastSeen.isValid() ? dateTimeText(d.lastSeen) : QString());
        h += QLatin1String("</table>\n<table>\n");
        // A row's label falls back to the item key when the item has no name. The payload cell is
        // the one the script later overwrites in place.
        for (const SnapshotItem& i : d.items) {
            const QString label = i.name.isEmpty() ? i.item : i.name;
            h += QStringLiteral("<tr id=\"%1\"><th>%2</th><td>%3</td></tr>\n")
                     .arg(htmlEscape(itemElementId(d.id, i.item)), htmlEscape(label),
                          htmlEscape(i.payload));
        }
        h += QLatin1String("</table>\n</section>\n");
    }
    h += QLatin1String("<section id=\"figures\">\n<h2>Figures</h2>\n<dl>\n");
    // The first arg fills both %1 places, the label and the "fig-" id the script writes to; the
    // second arg fills %2 with the value.
    for (const auto& [key, value] : figures.items())
        h += QStringLiteral("<dt>%1</dt><dd id=\"fig-%1\">%2</dd>\n")
                 .arg(QLatin1String(key))
                 .arg(static_cast<qint64>(value));
    h += QLatin1String("</dl>\n</section>\n</body>\n</html>\n");
    return h.toUtf8();
}

// setText and the row loop change only elements that already exist and whose text differs. A
// device or item missing from the page at load time therefore gets no new row until the page is
// reloaded.
QByteArray appScript() {
    // Only text is ever set (textContent), so no name can become markup.
    return QByteArrayLiteral(R"js("use strict";
function setText(id, text) {
  const e = document.getElementById(id);
  if (e && e.textContent !== text) e.textContent = text;
}
async function refresh() {
  try {
    const s = await (await fetch("/api/state", {cache: "no-store"})).json();
    setText("mqtt", s.mqtt);
    for (const d of s.devices) {
      const base = "dev-" + d.id;
      setText(base + "-online", d.online ? "yes" : "no");
      setText(base + "-seen", d.last_seen || "");
      for (const [item, payload] of Object.entries(d.state)) {
        const row = document.getElementById(base + "-" + item.replaceAll("/", "-"));
        const cell = row && row.querySelector("td");
        if (cell && cell.textContent !== payload) cell.textContent = payload;
      }
    }
    const f = await (await fetch("/api/figures", {cache: "no-store"})).json();
    for (const [key, value] of Object.entries(f)) setText("fig-" + key, String(value));
  } catch (e) {
    // The manager is restarting or gone: the next round tries again.
  }
}
setInterval(refresh, 2000);
)js");
}

}  // namespace velmar
