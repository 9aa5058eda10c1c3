/*
 * Tests RunEventModel without its dialog. It covers choosing an event and the status texts, single
 * runs that write a ".run" file under "emails" and send one frame, offline runs, and batch runs
 * started through the "Batch" action. It also covers editing macros stored as a ".mac" step list
 * with a parallel ".mca" code list, and refusing macro names that leave the batch folder. The
 * fixture fixes the clock, captures log lines through a sink and activates the model only after
 * devices and event tables exist. Its helpers drain captured frames as hex text and list the email
 * folder sorted by name.
 */
#include "event_tools/run_event_model.h"

#include <gtest/gtest.h>

#include <QDir>

#include "lang/language_file.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/receive_rig.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;

// The Kitchen (55-1) with "Pump<-(0)", "Pump<-(1)" (output 3) and "Program 7".
class RunEventModelTest : public ::testing::Test {
  protected:
    RunEventModelTest() {
        tmp.mkdir("logs");
        tmp.write("devices aliases/55-1.dev", test::deviceFile("Kitchen", 55, 1));
        test::writeKitchenEvents(tmp);
        // Set before load() so that lines logged while loading are captured too.
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        m.load();
        m.devices.registry.scanDevices();
        m.events.tablesBuilt();
        model.activate();
    }
    QStringList sent() {
        QStringList out;
        for (const QByteArray& f : serial.frames)
            out << QString::fromLatin1(f.toHex(' '));
        // Clearing makes each call return only the frames sent since the previous call.
        serial.frames.clear();
        return out;
    }
    QStringList emails() const {
        // Sorting by name makes the order fixed: "Kitchen; Program 7 …" sorts before "Kitchen;
        // Pump …" because 'r' comes before 'u'.
        return QDir(tmp.path("emails")).entryList(QDir::Files, QDir::Name);
    }
    void writeMorning(const QByteArray& mca) {
        tmp.write("batch/Morning.mac",
                  "Kitchen; Pump<-(1)\r\nKitchen; Program 7\r\nKitchen; Pump<-(0)\r\n");
        tmp.write("batch/Morning.mca", mca);
    }
    bool loggedLine(const QString& text) const {
        return std::any_of(logged.begin(), logged.end(),
                           [&](const QString& l) { return l.contains(text); });
    }

    test::TempRoot tmp;
    test::FakeClock clock{QDateTime(QDate(2026, 1, 5), QTime(7, 3, 9, 45))};
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    RunEventModel& model = m.eventTools.runEvent;
    QStringList logged;
};

TEST(BatchRunTime, NoLeadingZeros) {
    // Each field is written without padding, milliseconds included: 45 ms gives "45", not "045".
    EXPECT_EQ(batchRunTime(QDateTime(QDate(2026, 1, 5), QTime(7, 3, 9, 45))), "2026-1-5_7-3-9-45");
    EXPECT_EQ(batchRunTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999))),
              "2026-12-31_23-59-59-999");
}

TEST_F(RunEventModelTest, ShowsTheSelectedEventAndWritesItsLanguageFile) {
    EXPECT_EQ(model.devices(), QStringList{"Kitchen"});
    // Index 1 is the second event, "Pump<-(1)". The signal status pairs its signal id O3 with the
    // state 1.
    model.selectEvent(1);
    EXPECT_EQ(model.address(), "(55,1)");
    EXPECT_EQ(model.eventStatus(), "Pump<-(1) (Kitchen) {Quartel}");
    EXPECT_EQ(model.signalStatus(), "O3 (1)");
    // An existing "lang" folder is the language folder.
    QFile file(m.rt.root.path(languageFileName("ehr")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("Execute Event\r\n\r\nDevice Name\r\n\r\n\r\nEvent\r\n"));

    QStringList exported;
    // The hook is called only while rt.flags.mobile is set, once per device; here that is only
    // "Kitchen".
    model.exportMobileEvents = [&](const QString& d) { exported << d; };
    model.activate();
    EXPECT_TRUE(exported.isEmpty());
    m.rt.flags.mobile = true;
    model.activate();
    EXPECT_EQ(exported, QStringList{"Kitchen"});
}

// A single run: the direct event file under its one name, sent and in flight until the
// controller confirms; while it waits, another run writes and sends nothing.
TEST_F(RunEventModelTest, SingleRunWritesOnceSendsOnceAndTheConfirmationRemovesIt) {
    model.selectEvent(1);
    // The cycle is stopped first, so isActive afterwards shows that the run itself started the
    // pause.
    m.busTime.stopCycle(BusReason::Run);
    ASSERT_TRUE(model.run());
    const QByteArray file =
        joinedCrLf({"Kitchen; Pump<-(1)", "", "", "", "", "", "", "", "",
                    "Direct Event Dont change this file", "55", "1", "1", "3", "1", "0", "0"});
    // The '<' of the event name appears as a space in the file name.
    EXPECT_EQ(tmp.read("emails/Kitchen, Pump -(1).run"), file);
    // The first byte, 08, counts the bytes after the address 0x37 (55) and 01; the frame ends with
    // the event id and its four arguments.
    EXPECT_EQ(sent(), QStringList{"08 37 01 65 45 56 01 03 01 00 00"});
    EXPECT_TRUE(m.busTime.isActive());
    EXPECT_EQ(m.busTime.interval(), RunEventModel::kPauseMs);

    EXPECT_FALSE(model.run());  // within the lock
    model.RunTimer.stop();
    // With the lock ended the run succeeds again, but it keeps the one file and sends nothing
    // while the first run awaits confirmation.
    EXPECT_TRUE(model.run());
    EXPECT_EQ(emails(), QStringList{"Kitchen, Pump -(1).run"});
    EXPECT_TRUE(sent().isEmpty());

    // The controller's "lEXEC" text from (55,1) removes the waiting file and logs the device and
    // event.
    m.bus.messages.dispatch(msg::Text{{55, 1}, "Kitchen", "Quartel", "lEXEC"});
    EXPECT_TRUE(emails().isEmpty());
    EXPECT_TRUE(loggedLine("Kitchen - Pump<-(1)"));
}

TEST_F(RunEventModelTest, OfflineWithoutTheGatewayTheFileWaits) {
    // Offline, the file is still written, but no frame goes out and the bus timer stays stopped.
    m.rt.flags.offline = true;
    m.busTime.stopCycle(BusReason::Run);
    model.selectEvent(2);
    ASSERT_TRUE(model.run());
    EXPECT_EQ(emails(), QStringList{"Kitchen, Program 7.run"});
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(m.busTime.isActive());
}

// A batch run writes one file per step and sends nothing; a step without its code is left
// out and told; the same steps in the same millisecond never overwrite each other.
TEST_F(RunEventModelTest, BatchRunFilesPerStep) {
    struct Case {
        const char* name;
        QByteArray mca;
        QStringList numbers2;  // the second step's numbers
    } cases[] = {
        {"two codes",
         "55,1,1,3,1,0,0\r\n55,1,2,7,255,255,255\r\n",
         {"55", "1", "2", "7", "255", "255", "255"}},
        {"non-numeric",
         "55,1,1,3,1,0,0\r\n55,x,2,7,,300\r\n",
         {"55", "255", "2", "7", "255", "255", "255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty email folder, so the names found belong to this run only.
        QDir(tmp.path("emails")).removeRecursively();
        logged.clear();
        clock.advanceMs(60000);  // the log tells a repeated line once a minute
        writeMorning(c.mca);
        // Step 3's code is not in the ".mca": a macro from a request runs as it is stored,
        // although the registry knows the event.
        ASSERT_TRUE(m.rt.actions.run("Batch", {"Morning"}));
        EXPECT_TRUE(model.batchMode());
        EXPECT_EQ(model.macroName(), "Morning");
        const QString at = batchRunTime(clock.now());
        // Three steps give two files because step 3 has no code line; each name is the step line
        // followed by the batch run time.
        const QStringList names = emails();
        ASSERT_EQ(names, (QStringList{"Kitchen; Program 7 " + at + ".run",
                                      "Kitchen; Pump -(1) " + at + ".run"}));
        QStringList second{"Kitchen; Program 7",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "Direct Event Dont change this file"};
        // A batch step file carries its step's own numbers from the ".mca" line, not the
        // registry's.
        EXPECT_EQ(tmp.read("emails/" + names[0]), joinedCrLf(second + c.numbers2));
        EXPECT_TRUE(loggedLine("Error in batch macro: Morning step 3"));
        EXPECT_TRUE(sent().isEmpty());

        // Again in the same millisecond, the lock notwithstanding: new names.
        ASSERT_TRUE(m.rt.actions.run("Batch", {"Morning"}));
        EXPECT_EQ(emails().size(), 4);
        EXPECT_TRUE(emails().contains("Kitchen; Pump -(1) " + at + "_.run"));
    }
}

// Editing: code lines the ".mca" lacks are filled from the registry (or left empty), never
// taken from another step; saves write as many code lines as steps.
TEST_F(RunEventModelTest, MacroCodesStayWithTheirSteps) {
    struct Case {
        const char* name;
        std::optional<QByteArray> mca;
        QStringList codes;
    } cases[] = {
        {"one code line",
         QByteArray("55,1,1,3,1,0,0\r\n"),
         {"55,1,1,3,1,0,0", "55,1,2,7,255,255,255", ""}},
        {"no .mca", std::nullopt, {"55,1,1,3,1,0,0", "55,1,2,7,255,255,255", ""}},
        {"more code lines",
         QByteArray("1,1,1,1,1,1,1\r\n2\r\n3\r\n4\r\n"),
         {"1,1,1,1,1,1,1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's ".mca" so that the "no .mca" case really has none.
        QFile::remove(tmp.path("batch/Evening.mca"));
        tmp.write("batch/Evening.mac",
                  "Kitchen; Pump<-(1)\r\nKitchen; Program 7\r\nKitchen; Sauna\r\n");
        if (c.mca)
            tmp.write("batch/Evening.mca", *c.mca);
        // Activation rereads the batch folder, so the macro written above is listed.
        model.activate();
        EXPECT_TRUE(model.macros().contains("Evening"));
        ASSERT_TRUE(model.loadMacro("Evening"));
        QStringList codes;
        for (const auto& s : model.steps())
            codes << s.code;
        EXPECT_EQ(codes, c.codes);

        model.selectEvent(0);
        ASSERT_TRUE(model.addStep());
        EXPECT_EQ(model.steps().back().line, "Kitchen; Pump<-(0)");
        // The added step takes its code from the registry: event 0, "Pump<-(0)", gives id 1,
        // output 3, state 0.
        EXPECT_EQ(model.steps().back().code, "55,1,1,3,0,0,0");
        ASSERT_TRUE(model.saveMacro("Evening"));
        EXPECT_EQ(tmp.read("batch/Evening.mac"),
                  "Kitchen; Pump<-(1)\r\nKitchen; Program 7\r\nKitchen; Sauna\r\n"
                  "Kitchen; Pump<-(0)\r\n");
        // The << appends to codes itself, so codes now holds four entries, which the check after
        // the removal relies on.
        EXPECT_EQ(tmp.read("batch/Evening.mca"), joinedCrLf(codes << "55,1,1,3,0,0,0"));
        ASSERT_TRUE(model.removeStep(1));
        EXPECT_EQ(model.steps().size(), 3u);
        // Removing step 1 moves the former step 2 into its place together with its code.
        EXPECT_EQ(model.steps()[1].code, codes[2]);
        // Removal deletes both the ".mac" and the ".mca".
        ASSERT_TRUE(model.removeMacro("Evening"));
        EXPECT_FALSE(tmp.exists("batch/Evening.mac"));
        EXPECT_FALSE(tmp.exists("batch/Evening.mca"));
        EXPECT_FALSE(model.macros().contains("Evening"));
    }
}

TEST_F(RunEventModelTest, MacroNamesThatEscapeTheFolderAreRefused) {
    model.selectEvent(0);
    ASSERT_TRUE(model.addStep());
    // Separators, "..", a colon or an empty name are refused for both saving and loading; no file
    // appears outside the batch folder, and a failed save is logged.
    for (const char* name : {"../evil", "", "a/b", "..", "x:y"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(model.saveMacro(name));
        EXPECT_FALSE(model.loadMacro(name));
    }
    EXPECT_FALSE(tmp.exists("evil.mac"));
    EXPECT_TRUE(loggedLine("Error writing batch macro: "));
}

}  // namespace
}  // namespace velmar
