/*
 * Checks the pure renderers for the web page, the state JSON and the figures JSON against two
 * fixed devices. twoDevices gives one online device with a named item and an unnamed one, and one
 * device never seen whose name and item name hold markup. The tests parse the JSON back and search
 * the HTML for exact fragments, including escaped names and element ids.
 */
#include "web/web_render.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmar {
namespace {

std::vector<WebDevice> twoDevices() {
    WebDevice kitchen;
    kitchen.id = "55-1";
    kitchen.name = "Kitchen";
    kitchen.type = "Quartel";
    kitchen.online = true;
    kitchen.lastSeen = QDateTime(QDate(2026, 12, 9), QTime(10, 11, 12));
    kitchen.items = {{"output/3", "ON", "Pump"}, {"temperature/2", "26.9", ""}};
    // This device's name and item name hold markup and both kinds of quote, and its lastSeen stays
    // unset, which gives the never-seen case.
    WebDevice hostile;
    hostile.id = "55-2";
    hostile.name = "<script>alert(\"x\")</script>&'";
    hostile.type = "Quartel";
    hostile.items = {{"output/1", "OFF", "<b>Lamp</b>"}};
    return {kitchen, hostile};
}

TEST(WebRender, StateJsonCarriesStateNamesAndNeverSeen) {
    const QJsonObject root =
        QJsonDocument::fromJson(renderStateJson("connected", twoDevices())).object();
    EXPECT_EQ(root.value("mqtt").toString(), "connected");
    const QJsonArray devices = root.value("devices").toArray();
    ASSERT_EQ(devices.size(), 2);
    const QJsonObject k = devices[0].toObject();
    EXPECT_EQ(k.value("id").toString(), "55-1");
    EXPECT_EQ(k.value("name").toString(), "Kitchen");
    EXPECT_EQ(k.value("type").toString(), "Quartel");
    EXPECT_TRUE(k.value("online").toBool());
    EXPECT_EQ(k.value("last_seen").toString(), "2026-12-09 10:11:12");
    EXPECT_EQ(k.value("state").toObject().value("output/3").toString(), "ON");
    EXPECT_EQ(k.value("state").toObject().value("temperature/2").toString(), "26.9");
    // Only named elements are in "names".
    EXPECT_EQ(k.value("names").toObject(), QJsonObject({{"output/3", "Pump"}}));
    const QJsonObject h = devices[1].toObject();
    EXPECT_FALSE(h.value("online").toBool());
    // A device never seen gives a JSON null, not an empty string.
    EXPECT_TRUE(h.value("last_seen").isNull());
    // JSON escaping keeps the name whole.
    EXPECT_EQ(h.value("name").toString(), "<script>alert(\"x\")</script>&'");
}

TEST(WebRender, FiguresJsonHasTheNineIntegers) {
    RunFigures f;
    f.framesReceived = 3;
    f.eventFilesWaiting = 2;
    const QJsonObject o = QJsonDocument::fromJson(renderFiguresJson(f)).object();
    EXPECT_EQ(o.size(), 9);
    // QJsonObject keeps its keys sorted, so this compares the full set; the seven figures not set
    // here must still appear.
    EXPECT_EQ(o.keys(), QStringList({"echo_failures", "event_files_waiting", "frames_received",
                                     "frames_sent", "linkel_reconnects", "log_write_failures",
                                     "panels_connected", "serial_reconnects", "uptime_s"}));
    EXPECT_EQ(o.value("frames_received"), QJsonValue(3));
    EXPECT_EQ(o.value("event_files_waiting"), QJsonValue(2));
}

TEST(WebRender, PageHasItsIdsAndEscapesEveryName) {
    RunFigures f;
    f.framesReceived = 7;
    const QString page = QString::fromUtf8(renderPage("off", twoDevices(), f));
    // Ids come from the device id and the item path with each slash made a dash. A named item
    // shows its name in the th cell, an unnamed one its path.
    for (const char* part : {
             "<section id=\"dev-55-1\">\n<h2>Kitchen</h2>",
             "<td id=\"dev-55-1-type\">Quartel</td>",
             "<td id=\"dev-55-1-online\">yes</td>",
             "<td id=\"dev-55-1-seen\">2026-12-09 10:11:12</td>",
             "<tr id=\"dev-55-1-output-3\"><th>Pump</th><td>ON</td></tr>",
             "<tr id=\"dev-55-1-temperature-2\"><th>temperature/2</th><td>26.9</td></tr>",
             "<td id=\"dev-55-2-seen\"></td>",
             "<h2>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;</h2>",
             "<th>&lt;b&gt;Lamp&lt;/b&gt;</th>",
             "<span id=\"mqtt\">off</span>",
             "<dd id=\"fig-frames_received\">7</dd>",
             "<script src=\"/app.js\" defer></script>",
         })
        EXPECT_TRUE(page.contains(QLatin1String(part))) << part;
    // No bare script or b tag may remain, so every name reached the page escaped; the page's own
    // script tag carries a src attribute and does not match.
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("<b>"));
    // Nothing is loaded from elsewhere.
    EXPECT_FALSE(page.contains("http:") || page.contains("https:") || page.contains("//cdn"));
    EXPECT_FALSE(appScript().contains("innerHTML"));
}

TEST(WebRender, EscapingAndItemIds) {
    EXPECT_EQ(htmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    // Each slash in the item path becomes a dash, also in a path with three parts.
    EXPECT_EQ(itemElementId("0-254", "input/Door/alarm"), "dev-0-254-input-Door-alarm");
}

}  // namespace
}  // namespace velmar
