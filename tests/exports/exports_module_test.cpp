/*
 * Tests ExportsModule over the test module stack: the mobile lists and their .dxt code files, the
 * HTML pages and runner index, the layer list from the GenerateLayers action, the Pocketview files
 * written on each configuration save, and the MobileExport action. Each test writes definition
 * files into a temporary root, loads them into the event names, then runs tablesBuilt, an action
 * or a single export. It compares the resulting files byte for byte. Text lists are in code page
 * 1250 with CRLF lines, and HTML pages are in UTF-8.
 */
#include "exports/exports_module.h"

#include <gtest/gtest.h>

#include <QDir>

#include "base/cp1250.h"
#include "config/device_files.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;

class ExportsTest : public ::testing::Test {
  protected:
    // The language setting reappears in each page's language meta tag. load() runs before any test
    // writes its files.
    ExportsTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        m.rt.settings.language = "EN";
        exports.load();
    }
    // A device's four definition files (one event per item).
    void events(const QString& stem, const QStringList& names, const QStringList& ids,
                const QStringList& states) {
        // The .nev file gets one "x" per name, so all four files have the same number of lines.
        const QString base = "events/Quartel/" + stem;
        tmp.write(base + ".lev", joinLines(names));
        tmp.write(base + ".iev", joinLines(ids));
        tmp.write(base + ".sev", joinLines(states));
        tmp.write(base + ".nev", joinLines(QStringList(names.size(), "x")));
    }
    // The Kitchen at 55-1 has two direct pairs on output 3 and one program, 7.
    void kitchen() {
        events("55-1", {"Pump<-(0)", "Pump<-(1)", "Program 7"}, {"O3", "O3", "PGM7"},
               {"0", "1", "7"});
        m.events.names.load_mem_events("Kitchen", "55", "1");
    }
    // True when any logged line contains the part.
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::TestModules m{tmp.root(), clock};
    ExportsModule exports{m.rt, m.devices, m.events, m.config};
    QStringList logged;
};

// devices.txt starts with Batch and Secu, then lists each device followed by its " - E" and " - P"
// lists. Gate's program list comes from extern.evs, with its LF lines rewritten as CRLF.
// "<-(first)" is no direct pair, so Gate - E holds one name, and no file is named by an empty
// device.
TEST_F(ExportsTest, MobileBranchWritesListsAndPages) {
    tmp.write("devices aliases/Sensel zones.ext", "Ground floor\r\n");
    m.events.names.load_mem_secu();
    kitchen();
    events("55-2", {"A<B \"x\"", "Light->(on)"}, {"O1", "O2"}, {"1", "1"});
    m.events.names.load_mem_events(QStringLiteral("Łódź"), "55", "2");
    events("2-1", {"Gate<-(1)", "<-(first)", "Program 1"}, {"O1", "O2", "PGM1"}, {"1", "1", "1"});
    m.events.names.load_mem_events("Gate", "2", "1");
    tmp.write("extern.evs", "Ext 1\nExt 2");
    tmp.write("heater.evs", "Comfort\r\n");  // no controller at 1,1: not copied
    tmp.write("em.php", "<?php ?>");
    tmp.write("batch/Morning.mac", "Kitchen; Pump<-(1)\r\n");
    tmp.write("batch/Noc & dzień.mac", "");
    m.rt.flags.mobile = true;
    exports.tablesBuilt();

    // Łódź keeps its code page 1250 bytes in the list.
    EXPECT_EQ(tmp.read("mobile/devices.txt"),
              toCp1250(u"Batch\r\nSecu\r\nKitchen\r\nKitchen - E\r\nKitchen - P\r\nŁódź\r\n"
                       u"Łódź - E\r\nŁódź - P\r\nGate\r\nGate - E\r\nGate - P\r\n"));
    EXPECT_EQ(tmp.read("mobile/Kitchen.txt"), joinedCrLf({"Pump<-(0)", "Pump<-(1)", "Program 7"}));
    EXPECT_EQ(tmp.read("mobile/Gate - P.txt"), joinedCrLf({"Ext 1", "Ext 2"}));
    EXPECT_EQ(tmp.read("mobile/Gate - E.txt"), joinedCrLf({"Gate<-(1)"}));
    EXPECT_FALSE(tmp.exists("mobile/ - P.txt"));
    EXPECT_FALSE(tmp.exists("mobile/ - E.txt"));
    // The Batch list holds the base names of the .mac files.
    EXPECT_EQ(tmp.read("mobile/Batch.txt"), toCp1250(u"Morning\r\nNoc & dzień\r\n"));
    for (const char* dir : {"html/emails", "XML/emails"})
        EXPECT_TRUE(QDir(tmp.path(dir)).exists()) << dir;
    EXPECT_EQ(tmp.read("html/em.php"), "<?php ?>");
    EXPECT_EQ(tmp.read("XML/em.php"), "<?php ?>");

    const QByteArray head =
        "<html><head>\r\n<meta http-equiv=\"content-type\" content=\"text/html; "
        "charset=utf-8\"/>\r\n<meta name=\"language\" content=\"EN\"/>\r\n";
    // The runner links each page by its ASCII file name, so Łódź links to Lodz.htm, while the link
    // text stays in UTF-8.
    EXPECT_EQ(tmp.read("html/runner.htm"),
              head +
                  "<title>Velmar System www.velmar.example</title>\r\n</head><body>\r\n"
                  "<a href=\"Batch.htm\" target=\"_blank\">Bath</a><br>\r\n"
                  "<a href=\"Secu.htm\" target=\"_blank\">Secu</a><br>\r\n"
                  "<a href=\"Kitchen.htm\" target=\"_blank\">Kitchen</a><br>\r\n"
                  "<a href=\"Lodz.htm\" target=\"_blank\">" +
                  QStringLiteral("Łódź").toUtf8() +
                  "</a><br>\r\n"
                  "<a href=\"Gate.htm\" target=\"_blank\">Gate</a><br>\r\n</BODY></HTML>\r\n");
    const QByteArray lodz = tmp.read("html/Lodz.htm");
    EXPECT_TRUE(lodz.contains("<form name=\"" + QStringLiteral("Łódź").toUtf8() + "\" target"));
    // Both the option value and the shown text are escaped.
    EXPECT_TRUE(
        lodz.contains("<option value=\"A&lt;B &quot;x&quot;\">A&lt;B &quot;x&quot;"
                      "</option>\r\n"));
    EXPECT_EQ(
        tmp.read("html/Batch.htm"),
        "<html><head><meta http-equiv=\"content-type\" content=\"text/html; "
        "charset=utf-8\"/><meta name=\"language\" content=\"EN\"/><title>Velmar System "
        "www.velmar.example</title></head><body>\r\n"
        "<form name=\"Batch\" target=\"EventsManager\" action=\"em.php\" "
        "method=\"post\">\r\nDevice Name \r\n"
        "<input type=\"text\" name=\"DevName\" value=\"Batch\" /><br>\r\n"
        "Choose Events To Run\r\n<select name=\"event_to_run\">\r\n"
        "<option value=\"Morning\">Morning</option>\r\n<option value=\"Noc &amp; " +
            QStringLiteral("dzień").toUtf8() + "\">Noc &amp; " + QStringLiteral("dzień").toUtf8() +
            "</option>\r\n</select>\r\n"
            "<br><br><input type=\"radio\" name=\"mode\" value=\"email\"  checked>eMail"
            "<input type=\"radio\" name=\"mode\" value=\"ftp\">FTP\r\n"
            "<input type=\"submit\" value=\"Add Events\" />\r\n</form>\r\n</body></html>\r\n");
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

// A folder in place of mobile/Kitchen.txt makes only that write fail. The logged path uses
// backslashes, and the HTML pages, the runner and devices.txt are still written.
TEST_F(ExportsTest, AFileErrorIsLoggedAndTheExportGoesOn) {
    kitchen();
    tmp.mkdir("mobile/Kitchen.txt/blocked");  // a folder where the list goes
    m.rt.flags.mobile = true;
    exports.tablesBuilt();
    EXPECT_TRUE(loggedLine("Error writing file: mobile\\Kitchen.txt -> "))
        << logged.join('\n').toStdString();
    EXPECT_TRUE(tmp.read("html/Kitchen.htm").contains("<option value=\"Pump&lt;-(1)\">"));
    EXPECT_TRUE(tmp.read("html/runner.htm").endsWith("</BODY></HTML>\r\n"));
    EXPECT_EQ(tmp.read("mobile/devices.txt"),
              joinedCrLf({"Batch", "Kitchen", "Kitchen - E", "Kitchen - P"}));
    EXPECT_FALSE(tmp.exists("html/Batch.htm"));
}

// Each device gets a full list, an E list and a P list, each with a .dxt of code lines: O3 with
// state 1 becomes 3701 01 03 01, and PGM7 becomes 3701 02 07 followed by FF. At 1,1, the two lines
// of heater.evt make the first two events the E entries and the third the program. An unknown
// device is logged.
TEST_F(ExportsTest, MobileEventFilesOfOneDevice) {
    kitchen();
    // At 1,1 the heating list decides by position.
    events("1-1", {"H0", "H1", "Pump<-(1)"}, {"O1", "O2", "PGM1"}, {"1", "0", "1"});
    m.events.names.load_mem_events("Heating", "1", "1");
    tmp.write("heater.evt", "H0\r\nH1\r\n");
    exports.exportMobileEvents("Kitchen");
    exports.exportMobileEvents("Heating");
    exports.exportMobileEvents("Nobody");
    const struct {
        const char* file;
        QByteArray bytes;
    } rows[] = {
        {"Kitchen.txt", joinedCrLf({"Pump<-(0)", "Pump<-(1)", "Program 7"})},
        {"Kitchen.dxt",
         joinedCrLf({"37010103000000000000", "37010103010000000000", "37010207FFFFFF000000"})},
        {"Kitchen - E.txt", joinedCrLf({"Pump<-(0)", "Pump<-(1)"})},
        {"Kitchen - E.dxt", joinedCrLf({"37010103000000000000", "37010103010000000000"})},
        {"Kitchen - P.txt", joinedCrLf({"Program 7"})},
        {"Kitchen - P.dxt", joinedCrLf({"37010207FFFFFF000000"})},
        {"Heating - E.txt", joinedCrLf({"H0", "H1"})},
        {"Heating - P.txt", joinedCrLf({"Pump<-(1)"})},
        {"Heating - P.dxt", joinedCrLf({"01010201FFFFFF000000"})},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tmp.read(QStringLiteral("mobile/") + r.file), r.bytes) << r.file;
    EXPECT_TRUE(loggedLine("Error writing file: mobile\\Nobody -> not a registered device"));
}

// The mobile lists keep the names as code page 1250 bytes, € included. The HTML page holds them in
// UTF-8 with only < escaped.
TEST_F(ExportsTest, NamesOutsideAsciiKeepTheirBytes) {
    const QStringList names = {"Pompa<-(1)", QStringLiteral("Światło<-(0)"),
                               QStringLiteral("Program ż"), QStringLiteral("Zegar €")};
    events("55-2", names, {"O1", "O2", "PGM3", "PGM4"}, {"1", "0", "3", "4"});
    m.events.names.load_mem_events("Salon", "55", "2");
    m.rt.flags.mobile = true;
    exports.tablesBuilt();
    exports.exportMobileEvents("Salon");
    const auto cp = [](const QStringList& lines) { return toCp1250(lines.join("\r\n") + "\r\n"); };
    const struct {
        const char* file;
        QByteArray bytes;
    } rows[] = {
        {"mobile/Salon.txt", cp(names)},
        {"mobile/Salon - E.txt", cp(names.mid(0, 2))},
        {"mobile/Salon - P.txt", cp(names.mid(2))},
        {"mobile/Salon.dxt", joinedCrLf({"37020101010000000000", "37020102000000000000",
                                         "37020203FFFFFF000000", "37020204FFFFFF000000"})},
        {"mobile/Salon - E.dxt", joinedCrLf({"37020101010000000000", "37020102000000000000"})},
        {"mobile/Salon - P.dxt", joinedCrLf({"37020203FFFFFF000000", "37020204FFFFFF000000"})},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tmp.read(r.file), r.bytes) << r.file;
    const QByteArray page = tmp.read("html/Salon.htm");
    const QByteArray options = QStringLiteral(
                                   "<select name=\"event_to_run\" size=10 multiple>\r\n"
                                   "<option value=\"Pompa&lt;-(1)\">Pompa&lt;-(1)</option>\r\n"
                                   "<option value=\"Światło&lt;-(0)\">Światło&lt;-(0)</option>\r\n"
                                   "<option value=\"Program ż\">Program ż</option>\r\n"
                                   "<option value=\"Zegar €\">Zegar €</option>\r\n"
                                   "</select>\r\n")
                                   .toUtf8();
    EXPECT_TRUE(page.contains(options)) << page.toStdString();
    EXPECT_TRUE(page.endsWith("</form>\r\n</body></html>\r\n"));
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(ExportsTest, LayerList) {
    tmp.write("devices aliases/Sensel 1.nam", "Door\r\n");
    QStringList heating = test::kitchenDeviceLines();
    heating[0] = "Heating";
    heating[2] = "1";
    for (int k = 0; k < 24; ++k)
        heating[194 + k] = QStringLiteral("T%1").arg(k + 1);
    tmp.write("devices aliases/1-1.dev", joinedCrLf(heating));
    tmp.write("devices aliases/55-1.dev", joinedCrLf(test::kitchenDeviceLines()));
    QStringList template_ = test::kitchenDeviceLines();
    template_[0] = "TEMPLATE_x";
    template_[3] = "9";
    tmp.write("devices aliases/55-9.dev", joinedCrLf(template_));
    tmp.write("devices aliases/2-1.dev", joinedCrLf(test::outrelDeviceLines("Gate")));
    tmp.write("devices aliases/2-1.dev.bak", "");
    tmp.write("devices aliases/Sensel zones.ext", "Zone A\r\n");
    QStringList evt;
    for (int j = 0; j <= 30; ++j)
        evt << QStringLiteral("H%1").arg(j);
    tmp.write("heater.evt", joinLines(evt));
    tmp.write("aliases/Quartel/a.txt", "x\r\ny\r\nHall\r\n");
    tmp.write("aliases/Quartel/b.txt", "x\r\ny\r\nHall\r\n");
    tmp.write("aliases/Quartel/c.txt", "x\r\ny\r\n");

    ASSERT_TRUE(m.rt.actions.run("GenerateLayers"));
    const QList<QByteArray> lines = tmp.read("layers-gen.txt").split('\n');
    ASSERT_TRUE(tmp.read("layers-gen.txt").endsWith("\r\n\r\n"));
    const QByteArray alarm =
        "\x13"
        "2,1,252,a,255,255,255,255,255,255,1\r";
    EXPECT_EQ(lines[0], "Alarm - Door (1)" + alarm);
    EXPECT_EQ(lines[5], "Active - Door (0)" + alarm);
    EXPECT_EQ(lines[7], "Alarm (0)" + alarm);
    EXPECT_EQ(lines[8],
              "Heating - H0\x13"
              "1,1,104,97,255,255,255,255,255,255,1\r");
    EXPECT_EQ(lines[38],
              "Heating - H30\x13"
              "1,1,104,82,97,255,255,255,255,255,1\r");
    // Each of the 24 temperatures has a (0) line and a (1) line: 48 lines, from 39 to 86.
    EXPECT_EQ(lines[39], "Heating - T1 (0)\r");
    EXPECT_EQ(lines[86], "Heating - T24 (1)\r");
    EXPECT_EQ(lines[87], "Heating\r");
    // The Outrel: its zone, then its 8 analogue groups and its outputs' choices.
    EXPECT_EQ(lines[88], "Secu - Zone A\r");
    EXPECT_EQ(lines[89], "Gate - Light Level (OK)\r");
    const QString text = fromCp1250(tmp.read("layers-gen.txt"));
    // The compact list leaves out TEMPLATE_ devices, the Outrel's output choices and the view
    // names.
    EXPECT_FALSE(text.contains("TEMPLATE_"));
    EXPECT_FALSE(text.contains("Gate - Output 1 (0)"));
    EXPECT_TRUE(text.contains("Kitchen - Pump (1)\r\nKitchen - Output 4 (0)"));
    EXPECT_TRUE(text.endsWith("Kitchen - Fast Input 8 (1)\r\n\r\n"));
    EXPECT_FALSE(text.contains("(Hall)"));

    // "/trunc": the thresholds' states and the view names of the type, once per device.
    m.rt.flags.compact_layers = false;
    // With compact_layers off, the thresholds get their three states and each device file gets its
    // view once, though two alias files name Hall; the template device is listed too.
    ASSERT_TRUE(m.rt.actions.run("GenerateLayers"));
    const QString full = fromCp1250(tmp.read("layers-gen.txt"));
    EXPECT_TRUE(
        full.contains("Kitchen - Temperature (-)\r\nKitchen - Temperature (+)\r\n"
                      "Kitchen - Temperature (OK)\r\n"));
    EXPECT_TRUE(
        full.endsWith("Kitchen - Fast Input 8 (1)\r\nKitchen (Hall)\r\n"
                      "TEMPLATE_x (Hall)\r\n\r\n"));
    EXPECT_EQ(full.count("(Hall)"), 4);     // every device file is of type Quartel
    EXPECT_EQ(m.config.model.current, -1);  // the configuration's device was not touched
}

TEST_F(ExportsTest, PocketviewOnEverySave) {
    tmp.write("devices aliases/Sensel 2.nam", "Door\r\n\r\n");
    m.devices.registry.load_sensel(2);
    DeviceSettings s;
    readDeviceFileLines(test::kitchenDeviceLines(), s);
    m.config.parts.writeMobileConfiguration(s);
    const QList<QByteArray> dev = tmp.read("Pocketview/devs/Kitchen.dev").split('\n');
    ASSERT_EQ(dev.size(), 72);
    EXPECT_EQ(dev.mid(0, 5),
              QList<QByteArray>({"Kitchen\r", "55\r", "1\r", "QL\r", "Light Level\r"}));
    EXPECT_EQ(dev[20], "Output 1\r");
    EXPECT_EQ(dev[22], "Pump\r");
    EXPECT_EQ(dev[54], "Output 35\r");
    EXPECT_EQ(dev[70], "Fast Input 8\r");
    QByteArray sensors = QByteArray("\r\n").repeated(39) + "40\r\nDoor\r\n2\r\n" +
                         QByteArray("\r\n").repeated(37) + "40\r\n" +
                         QByteArray("\r\n").repeated(39) + "40\r\n";
    EXPECT_EQ(tmp.read("Pocketview/AlarmSensors.txt"), sensors);

    const struct {
        const char* h;
        const char* l;
        const char* type;  // "" for none
    } rows[] = {{"1", "1", "TL"}, {"2", "1", "OL"}, {"2", "5", ""}, {"85", "1", "QL"}};
    // deviceLines puts the type at index 3 for addresses that have one (1-1 TL, 2-1 OL, 85-1 QL).
    // For 2-5 there is none, so the list is one line shorter and the first name moves up to index
    // 3.
    for (const auto& r : rows) {
        s.DAddrH.text = r.h;
        s.DAddrL.text = r.l;
        const QStringList lines = Pocketview::deviceLines(s);
        EXPECT_EQ(lines.size(), *r.type ? 71 : 70) << r.h << "-" << r.l;
        EXPECT_EQ(lines[3], *r.type ? QString(r.type) : QString("Light Level"));
    }
}

// MobileExport reports failure while activateRunEvent is unset. Once it is set, the action calls
// it exactly once and logs nothing.
TEST_F(ExportsTest, MobileExportRunsTheRunEventActivation) {
    EXPECT_FALSE(m.rt.actions.run("MobileExport"));
    int activations = 0;
    exports.activateRunEvent = [&activations] { ++activations; };
    EXPECT_TRUE(m.rt.actions.run("MobileExport"));
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(logged.isEmpty());
}

}  // namespace
}  // namespace velmar
