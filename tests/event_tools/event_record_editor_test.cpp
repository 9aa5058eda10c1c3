/*
 * Drives EventRecordEditor through a fixture that writes the alias files and list files of a
 * Quartel and an Alarm device into a temporary root, creates the PC lists, loads the devices and
 * captures committed records instead of storing them. Tests open records with edit, choose
 * devices, events, limits and schedules, then check the committed record, the list files on disk
 * and the log. update writes changed lists and commits, while expandMacroLine builds records
 * without touching the editor's state.
 */
#include "event_tools/event_record_editor.h"

#include <gtest/gtest.h>

#include "devices/registry.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

// Joins lines as Latin-1 with CRLF endings, the form the list files are compared in.
QByteArray crlf(const QStringList& lines) {
    QByteArray b;
    for (const QString& l : lines)
        b += l.toLatin1() + "\r\n";
    return b;
}

// The Kitchen device's names, three of them with the (Min;Max) placeholder for limits.
const QStringList kLev = {"Pump<-(1)", "Light <-(Min;Max)", "Program 1", "Heat<-(Min;Max)",
                          "Temperature<-(Min;Max)"};

class EventRecordEditorTest : public ::testing::Test {
  protected:
    EventRecordEditorTest() {
        tmp.mkdir("logs");
        rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("devices aliases/55-1.dev", crlf({"Kitchen", "Quartel", "55", "1"}));
        tmp.write("devices aliases/60-1.dev", crlf({"Siren", "Alarm", "60", "1"}));
        // An alias whose address texts are not numbers; the editor lists it as 55-55.
        tmp.write("devices aliases/x.dev", crlf({"Hall", "Quartel", "x", "300"}));
        writeSet("events/Quartel/55-1", kLev, {"O3", "ADC1", "PGM1", "TempContr1", "ADC2"},
                 {"Pump", "Light", "Program 1", "Heat", "Temperature"},
                 {"1", "(Min;Max)", "1", "(Min;Max)", "(Min;Max)"});
        writeSet("events/Alarm/60-1", {"Arm", "Disarm", "Panic"}, {"AL1", "AL2", "AL3"},
                 {"Arm", "Disarm", "Panic"}, {"0", "0", "0"});
        // Writes the LocalPC 1033 lists that PcListsAndBrowseFile checks.
        EXPECT_TRUE(createPcEventLists(rt));
        editor.reloadDevices();
        // Keeping records in memory and returning true lets update report success without storing
        // anything.
        editor.commit = [this](const EventRecord& r) {
            committed.push_back(r);
            return true;
        };
    }
    void writeSet(const QString& stem, const QStringList& lev, const QStringList& iev,
                  const QStringList& nev, const QStringList& sev) {
        tmp.write(stem + ".lev", crlf(lev));
        tmp.write(stem + ".iev", crlf(iev));
        tmp.write(stem + ".nev", crlf(nev));
        tmp.write(stem + ".sev", crlf(sev));
    }
    // Idx 7 and a concrete date let tests check that update keeps the key and that a dated record
    // opens in Once mode.
    static EventRecord recordOf(const QString& device, const QString& event = {},
                                const QString& type = "Quartel") {
        EventRecord r;
        r.Idx = 7;
        r.Device_Name = device;
        r.Device_Type = type;
        r.Event_Name = event;
        r.Dat = "08 Dec 2026 (Tue)";
        r.Tim = "07:30";
        return r;
    }
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    DeviceRegistry registry{rt.root, rt.log, clock};
    EventRecordEditor editor{rt, registry};
    std::vector<EventRecord> committed;
    QStringList logged;
};

TEST_F(EventRecordEditorTest, DeviceListWithItsAddresses) {
    QStringList shown;
    for (const EditorDevice& d : editor.devices())
        shown << d.name + " " + d.type + " " + d.adrh + "-" + d.adrl;
    // The PC entry comes last, with type LocalPC and no address.
    EXPECT_EQ(shown, (QStringList{"Kitchen Quartel 55-1", "Siren Alarm 60-1", "Hall Quartel 55-55",
                                  "PC LocalPC -"}));
    EXPECT_TRUE(editor.selectDevice("Hall"));
    EXPECT_EQ(editor.addressLabel(), "Adr=(55,55)");
    EXPECT_EQ(editor.record().AdrL, 55);
    // Hall has no list files, and failing to select Cellar leaves the event list empty.
    EXPECT_FALSE(editor.selectDevice("Cellar"));
    EXPECT_EQ(editor.events().size(), 0);
}

TEST_F(EventRecordEditorTest, UpdateFillsTheLimitsIntoTheDevicesEventList) {
    editor.edit(recordOf("Kitchen"));
    EXPECT_EQ(editor.mode(), ScheduleMode::Once);
    EXPECT_EQ(editor.onceDate(), QDate(2026, 12, 8));
    ASSERT_TRUE(editor.selectEvent("Light <-(Min;Max)"));
    // The presets of a voltage threshold: entries 0 and 255.
    EXPECT_EQ(editor.minimumPercent(), "(0.00%)");
    // Index 255 out of 0 to 1023: 255/1023 = 24.93%.
    EXPECT_EQ(editor.maximumPercent(), "(24.93%)");
    editor.setMinimumText("10");
    editor.setMaximumText("80");
    EXPECT_EQ(editor.minimumPercent(), "");  // a change hides them
    // The typed limits become indexes 102 for 10 and 818 for 80, as the arguments below show.
    ASSERT_TRUE(editor.update());

    ASSERT_EQ(committed.size(), 1u);
    const EventRecord& r = committed[0];
    EXPECT_EQ(r.Event_Name, "Light <-(10;80)");
    EXPECT_EQ(r.Signal_State, "(10;80)");
    EXPECT_EQ((std::array{r.Event_ID, r.Arg1, r.Arg2, r.Arg3, r.Arg4}),
              (std::array{12, 102 / 16, 818 / 16, (818 % 16) * 16 + 102 % 16, 3}));
    EXPECT_EQ((std::array{r.Under, r.Over}), (std::array{10.0, 80.0}));
    EXPECT_EQ(r.Idx, 7);
    EXPECT_EQ(r.Dat, "08 Dec 2026 (Tue)");
    QStringList lev = kLev;
    lev[1] = "Light <-(10;80)";
    // Only the event's own line in .lev and .sev takes the limits; the other lines stay as the
    // fixture wrote them.
    EXPECT_EQ(tmp.read("events/Quartel/55-1.lev"), crlf(lev));
    EXPECT_EQ(tmp.read("events/Quartel/55-1.sev"),
              crlf({"1", "(10;80)", "1", "(Min;Max)", "(Min;Max)"}));

    // A later change of a limit puts the placeholder back (the file keeps the limits).
    editor.setMaximum(900);
    EXPECT_EQ(editor.record().Event_Name, "Light <-(Min;Max)");
    EXPECT_EQ(editor.events().names[1], "Light <-(Min;Max)");
    EXPECT_EQ(editor.record().Signal_State, "(Min;Max)");
    EXPECT_EQ(tmp.read("events/Quartel/55-1.lev"), crlf(lev));

    // Shown again: the event and its limits are selected.
    editor.edit(r);
    EXPECT_EQ(editor.eventPosition(), 1);
    EXPECT_EQ(editor.minimum().index, 102);
    EXPECT_EQ(editor.maximum().text, "80");
    // 818/1023 = 79.96%, shown again once edit opens the record.
    EXPECT_EQ(editor.maximumPercent(), "(79.96%)");
}

TEST_F(EventRecordEditorTest, EventListsChangedMeanwhileAreNotWritten) {
    editor.edit(recordOf("Kitchen"));
    ASSERT_TRUE(editor.selectEvent(1));
    editor.setMinimum(20);
    // .iev is cut to four lines behind the editor's back, so update finds the counts unequal, logs
    // it, leaves .lev as it was and still commits.
    tmp.write("events/Quartel/55-1.iev", crlf({"O3", "ADC1", "PGM1", "TempContr1"}));
    ASSERT_TRUE(editor.update());
    // Minimum index 20 shows as 2 and the preset maximum 255 as 24.9.
    EXPECT_EQ(committed.at(0).Event_Name, "Light <-(2;24.9)");
    EXPECT_EQ(tmp.read("events/Quartel/55-1.lev"), crlf(kLev));
    EXPECT_TRUE(
        loggedLine("Event lists not written: events\\Quartel\\55-1 -> the files' line "
                   "counts differ"));
}

TEST_F(EventRecordEditorTest, FailedUpdateStoresOnlyTheSchedule) {
    const struct {
        const char* name;
        const char* device;
        std::function<void(EventRecordEditor&)> setup;
        const char* message;
    } cases[] = {
        {"unknown device", "Cellar", [](EventRecordEditor&) {},
         EventRecordEditor::kNotAllFieldsSet},
        {"no event", "Kitchen", [](EventRecordEditor&) {}, EventRecordEditor::kNotAllFieldsSet},
        {"limit without entry", "Kitchen",
         [](EventRecordEditor& e) {
             e.selectEvent(3);
             e.setMinimum(-1);  // its text "0" is a number: no entry is searched for
         },
         EventRecordEditor::kNotAllFieldsSet},
        {"limit list empty", "Kitchen",  // input 2 without a calibration has no list
         [](EventRecordEditor& e) {
             e.selectEvent(4);
             e.setMinimumText("abc");
         },
         EventRecordEditor::kNotAllFieldsSet},
        {"state no integer", "Kitchen",
         [this](EventRecordEditor& e) {
             tmp.write("events/Quartel/55-1.sev",
                       crlf({"on", "(Min;Max)", "1", "(Min;Max)", "(Min;Max)"}));
             // Selecting the device again reloads its lists, so the rewritten .sev is used.
             e.selectDevice("Kitchen");
             e.selectEvent(0);
         },
         "'on' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        committed.clear();
        editor.edit(recordOf(c.device));
        c.setup(editor);
        // NotScheduled is set before update, so the expected record differs from the editor's only
        // in its schedule columns; a failed update must store that and nothing else.
        editor.setMode(ScheduleMode::NotScheduled);
        EventRecord expected = editor.record();
        storeNotScheduled(expected);
        EXPECT_FALSE(editor.update());
        EXPECT_EQ(editor.message(), c.message);
        EXPECT_EQ(editor.record(), expected);
        EXPECT_TRUE(committed.empty());
        // No failed update may write the .lev file.
        EXPECT_EQ(tmp.read("events/Quartel/55-1.lev"), crlf(kLev));
    }
}

TEST_F(EventRecordEditorTest, LimitSearchFindsTheFirstNumberFromTheSecondEntry) {
    editor.edit(recordOf("Kitchen"));
    ASSERT_TRUE(editor.selectEvent("Heat<-(Min;Max)"));
    EXPECT_EQ(editor.minimum().text, "0");  // the temperature presets
    EXPECT_EQ(editor.maximum().text, "100");
    editor.setMinimumText("-45");  // an entry, but below -40
    EXPECT_EQ(editor.minimum().text, "0");
    // The search starts at the second entry and takes the first number found, here 0 at index 800.
    EXPECT_EQ(editor.minimum().index, 800);
    editor.setMaximumText("22.5");
    ASSERT_TRUE(editor.update());
    // Maximum 22.5 gives 22.5*16 = 360 = 1*256 + 104, so arguments 1 and 104.
    EXPECT_EQ((std::array{committed.at(0).Event_ID, committed[0].Arg3, committed[0].Arg4}),
              (std::array{8, 1, 104}));
}

TEST_F(EventRecordEditorTest, ARecordOpensWithItsOwnDevicesLists) {
    editor.edit(recordOf("Kitchen", "Pump<-(1)"));
    // edit selects the event by its name within the lists of the record's own device.
    EXPECT_EQ(editor.eventPosition(), 0);
    editor.edit(recordOf("Siren", "Panic"));
    EXPECT_EQ(editor.events().names, (QStringList{"Arm", "Disarm", "Panic"}));
    EXPECT_EQ(editor.eventPosition(), 2);
    // Alarm events have no limits, so the limit fields are hidden.
    EXPECT_FALSE(editor.limitsShown());
    editor.edit(recordOf("Gone", "Panic"));
    // An unknown device leaves no events to choose.
    EXPECT_EQ(editor.events().size(), 0);

    editor.edit(recordOf("Siren", "Panic", "Alarm"));
    editor.setMode(ScheduleMode::Multiple);
    editor.setMultiple({0, 2, 0, 2026, 7, MultiSchedule::kAnyMinute});
    ASSERT_TRUE(editor.update());
    const EventRecord& r = committed.at(0);
    EXPECT_EQ((std::array{r.Event_ID, r.Arg1, r.Arg2, r.Arg3, r.Arg4}),
              (std::array{3, 255, 255, 255, 255}));
    EXPECT_EQ(r.Dat, "** *** 2026 (Mon)");
    EXPECT_EQ(r.Tim, "07:**");
}

TEST_F(EventRecordEditorTest, PcListsAndBrowseFile) {
    // Each PC list has three lines; .iev names PC and .sev holds 0 for every event.
    EXPECT_EQ(tmp.read("events/LocalPC/1033.lev"), "RESTART\r\nAUTOEVENT\r\nPROGRAMALL\r\n");
    EXPECT_EQ(tmp.read("events/LocalPC/1033.iev"), "PC\r\nPC\r\nPC\r\n");
    EXPECT_EQ(tmp.read("events/LocalPC/1033.nev"), "RESTART\r\nAUTOEVENT\r\nPROGRAMALL\r\n");
    EXPECT_EQ(tmp.read("events/LocalPC/1033.sev"), "0\r\n0\r\n0\r\n");
    tmp.write("events/LocalPC/1033.lev", "Neustart\r\nAuto\r\nAlles\r\n");
    // A rerun keeps an edited 1033 .lev instead of overwriting it.
    ASSERT_TRUE(createPcEventLists(rt));  // an existing file stays
    EXPECT_EQ(tmp.read("events/LocalPC/1033.lev"), "Neustart\r\nAuto\r\nAlles\r\n");

    tmp.write("events/LocalPC/1045.lev", "Restart PL\r\nAuto PL\r\nWszystko\r\n");
    editor.setLocaleNumber(1045);
    editor.edit(recordOf("Kitchen"));
    // browseFile is refused while a device other than PC is selected.
    EXPECT_FALSE(editor.browseFile("/opt/run.mac"));
    ASSERT_TRUE(editor.selectDevice("PC"));
    EXPECT_EQ(editor.events().names.value(2), "Wszystko");
    EXPECT_EQ(editor.record().Device_Type, "LocalPC");
    editor.setLocaleNumber(1031);  // no such file: all four of 1033
    ASSERT_TRUE(editor.selectDevice("PC"));
    EXPECT_EQ(editor.events().names.value(2), "Alles");

    // A browsed file becomes an EXEC record and is committed at once, without update.
    ASSERT_TRUE(editor.browseFile("/opt/run.mac"));
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(QStringList({committed[0].Event_Name, committed[0].Signal_ID,
                           committed[0].Signal_Name, committed[0].Signal_State}),
              (QStringList{"/opt/run.mac", "EXEC", "EXECUTEF", "5"}));
}

TEST_F(EventRecordEditorTest, MacroLinesBecomeRecordsWithoutWritingEventLists) {
    editor.edit(recordOf("Kitchen", "Pump<-(1)"));
    const EventRecord editing = editor.record();
    EventRecord macro = recordOf("PC", "/opt/evening.mac");
    storeMultiple(macro, {0, 2, 0, 0, 19, 15});

    // The macro's schedule is copied onto the named device and event, and the result carries
    // Options 1 and Idx 0; an unknown device or event gives no record.
    const auto pump = editor.expandMacroLine(macro, "Kitchen", "Pump<-(1)");
    ASSERT_TRUE(pump);
    EXPECT_EQ((QStringList{pump->Dat, pump->Tim, pump->Device_Type, pump->Signal_ID}),
              (QStringList{"** *** **** (Mon)", "19:15", "Quartel", "O3"}));
    EXPECT_EQ((std::array{pump->Mi, pump->Ho, pump->DOW, pump->AdrH, pump->AdrL, pump->Event_ID,
                          pump->Arg1, pump->Arg2, pump->Options}),
              (std::array{15, 19, 2, 55, 1, 1, 3, 1, 1}));
    EXPECT_EQ(pump->Idx, 0);

    const auto light = editor.expandMacroLine(macro, "Kitchen", "Light <-(Min;Max)");
    ASSERT_TRUE(light);
    // Limit placeholders are filled from the presets, yet the .lev file stays untouched.
    EXPECT_EQ(light->Event_Name, "Light <-(0;24.9)");
    EXPECT_EQ(tmp.read("events/Quartel/55-1.lev"), crlf(kLev));
    EXPECT_FALSE(editor.expandMacroLine(macro, "Cellar", "Pump<-(1)"));
    EXPECT_FALSE(editor.expandMacroLine(macro, "Kitchen", "Pump<-(7)"));
    EXPECT_TRUE(committed.empty());
    // The record being edited and its event position survive the expansions.
    EXPECT_EQ(editor.record(), editing);
    EXPECT_EQ(editor.eventPosition(), 0);
}

}  // namespace
}  // namespace velmar
