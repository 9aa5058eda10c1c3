/*
 * Checks how IR code lists become the controller's upload blocks and how IrCodeLists keeps them.
 * buildIrBlocks is run alone on an IrCodeSource: each entry's code lands at a fixed position
 * across a group of blocks. Bad or surplus entries are logged and left out, and a failing event
 * stops the build. The fixture then loads the full modules with the Kitchen device. Those tests
 * run the QLUpdateIrCodes action, which sends 14 blocks and rewrites the device's ir files, and
 * they load, refuse and edit the lists.
 */
#include "ir/ir_codes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;
using test::kitchenDeviceLines;

// Upper-case hex with spaces, matching the byte strings in the cases.
QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// n copies joined by spaces: repeat("03", 3) gives "03 03 03".
QString repeat(const char* byte, int n) {
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QLatin1String(byte);
    return l.join(' ');
}

// The bytes of one position in the given blocks.
QString at(const IrBlocks& b, std::initializer_list<int> blocks, int position) {
    // Byte `position` of each listed block in turn. For a button at position 4, blocks 0 and 1
    // give its high and low byte.
    QByteArray out;
    for (int k : blocks)
        out += b[static_cast<std::size_t>(k)][position];
    return hex(out);
}

TEST(IrBlocks, EntriesBecomeCodes) {
    const struct {
        const char* list;  // "b" button (position 4), "u" user function (29), "e" external (4)
        const char* entry;
        const char* bytes;   // irmem, irmem2 (b, u); irextdevm, irextdev1..6 (e)
        const char* logged;  // a "Left out" line, or nothing
    } cases[] = {
        {"b", "Cancel {$2#3E3}", "03 E3", nullptr},
        {"b", "#1 {$2#380}", "03 80", nullptr},      // the code is the one inside the braces
        {"b", "X {$2#20DF10EF}", "20 DF", nullptr},  // the first four digits count
        {"b", "X {$2#3G}", "00 33", nullptr},        // "G" takes the value of the digit before it
        {"b", "Cancel", "FF FF", nullptr},           // no code: nothing sent in its place
        {"b", "X {}", "FF FF", "Left out of the upload: ir\\K.txt -> X {}: no IR code"},
        {"u", "User #22", "FF FF", nullptr},
        {"u", "Lamp{$2#3C9}", "03 C9", nullptr},
        {"e", "TV {$11#20DF10EF}", "0B 00 00 20 DF 10 EF", nullptr},
        {"e", "X {$0#ABCDEF0123456789}", "00 AB CD EF 01 23 45", nullptr},
        {"e", "X {11#20}", "FF FF FF FF FF FF FF",
         "Left out of the upload: ir\\K.ext -> X {11#20}: no IR code \"{$<type>#<digits>}\""},
        {"e", "X {$300#20}", "FF FF FF FF FF FF FF", "-> X {$300#20}: no IR code"},
        {"e", "X {$ 1#20}", "FF FF FF FF FF FF FF", "-> X {$ 1#20}: no IR code"},
        {"e", "X", "FF FF FF FF FF FF FF", "-> X: no IR code"},
    };
    // Each case puts one entry into one list of a fresh source and checks its bytes and the log.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        QStringList logged;
        IrCodeSource s;
        // The address and file names only appear in log lines, written with backslashes as logged.
        s.adrh = 55;
        s.adrl = 1;
        s.buttonsFile = "ir\\K.txt";
        s.userFile = "ir\\K.usr";
        s.externalFile = "ir\\K.ext";
        s.log = [&logged](const QString& l) { logged << l; };
        const QString list = QLatin1String(c.list);
        (list == "b" ? s.buttons : list == "u" ? s.userFunctions : s.externalCodes) << c.entry;
        const auto built = buildIrBlocks(s);
        ASSERT_TRUE(built.ok());
        const IrBlocks& b = *built.value;
        // An external code spans blocks 2 to 8, one byte each. "$11#20DF10EF" gives the type 0x0B,
        // then the digits right-aligned in six bytes: 00 00 20 DF 10 EF.
        if (list == "e")
            EXPECT_EQ(at(b, {2, 3, 4, 5, 6, 7, 8}, 4), c.bytes);
        else
            EXPECT_EQ(at(b, {0, 1}, list == "b" ? 4 : 29), c.bytes);
        if (c.logged) {
            ASSERT_EQ(logged.size(), 1);
            // contains(), so a case need name only part of the line.
            EXPECT_TRUE(logged[0].contains(QLatin1String(c.logged))) << logged[0].toStdString();
        } else {
            EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
        }
    }
}

TEST(IrBlocks, EachListStopsAtItsLastPosition) {
    IrCodeSource s;
    s.buttonsFile = "B";
    s.userFile = "U";
    s.externalFile = "E";
    // One entry too many in each list. The digits encode the index, e.g. button 24 is "$2#118".
    for (int k = 0; k < 26; ++k)
        s.buttons << QStringLiteral("b%1 {$2#1%2}").arg(k).arg(k, 2, 16, QChar('0'));
    for (int k = 0; k < 227; ++k)
        s.userFunctions << QStringLiteral("u%1{$2#2%2}").arg(k).arg(k, 2, 16, QChar('0'));
    for (int j = 0; j < 249; ++j)
        s.externalCodes << QStringLiteral("e%1 {$%2#1}").arg(j).arg(j % 256);
    // Each user function compiles to an event whose second byte is its index, so the event blocks
    // show which function sits where.
    s.userEvent = [](int k) -> Compiled<EventCode> {
        return {EventCode{1, static_cast<std::uint8_t>(k), 1, 0, 0}, {}};
    };
    QStringList logged;
    s.log = [&logged](const QString& l) { logged << l; };
    const auto built = buildIrBlocks(s);
    ASSERT_TRUE(built.ok());
    const IrBlocks& b = *built.value;
    // Only the last entry of each list is left out: 25 buttons, 226 user functions and 248
    // external codes fit.
    EXPECT_EQ(logged, (QStringList{"Left out of the upload: B -> b25 {$2#119}",
                                   "Left out of the upload: U -> u226{$2#2e2}",
                                   "Left out of the upload: E -> e248 {$248#1}"}));
    EXPECT_EQ(at(b, {0, 1}, 28), "01 18");   // button 24, the last below the user functions
    EXPECT_EQ(at(b, {0, 1}, 29), "02 00");   // user function 0, not button 25
    EXPECT_EQ(at(b, {0, 1}, 254), "02 E1");  // user function 225
    // Event blocks 9 and 10 at position 4 + 225 = 229 hold user function 225's first event bytes:
    // 01 and its index 0xE1.
    EXPECT_EQ(at(b, {9, 10}, 229), "01 E1");
    // External code j sits at position 4 + j with type byte j, so 247 is F7 at 251; position 252
    // stays FF.
    EXPECT_EQ(at(b, {2}, 251), "F7");  // external code 247
    EXPECT_EQ(at(b, {2}, 252), "FF");

    // An event that does not compile stops the build, naming the entry.
    s.userEvent = [](int k) -> Compiled<EventCode> {
        if (k == 3)
            return Compiled<EventCode>::failure("bad number");
        // All other functions compile to kUnknownEvent, so only entry 3 fails.
        return {kUnknownEvent, {}};
    };
    const auto failed = buildIrBlocks(s);
    EXPECT_FALSE(failed.ok());
    // The error names the user file and the entry, u3 with its code $2#203.
    EXPECT_EQ(failed.error, "U -> u3{$2#203}: bad number");
}

// The program's modules with the Kitchen (55-1, output 3 "Pump") configured.
class IrCodesTest : public ::testing::Test {
  protected:
    IrCodesTest() {
        tmp.mkdir("logs");
        tmp.mkdir("emails");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        // A port and speed, so the modules can write frames.
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
    }
    // Kept apart from the constructor so a test can write device and ir files before they are
    // loaded.
    void start() {
        m.load();
        m.scan();
        model.create();
    }
    // The controller confirms every block until the upload ends.
    void confirmAll() {
        UploadEngine& e = m.config.engine;
        // Each tick, unless flash_buff_next is set, a BlockWritten message confirms the block. The
        // 40-tick bound ends the loop even if the engine stays busy.
        for (int i = 0; i < 40 && e.busy(); ++i) {
            e.SendCfgTick();
            if (!e.flash_buff_next)
                m.bus.messages.dispatch(msg::BlockWritten{false});
        }
    }
    QStringList lines(const QString& rel) const {
        QStringList l = QString::fromLatin1(tmp.read(rel)).split("\r\n");
        // Drops only the piece after the final CRLF and keeps empty lines inside the file.
        if (!l.isEmpty() && l.back().isEmpty())
            l.removeLast();
        return l;
    }
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    IrCodeLists& ir = m.ir.codes;
    QStringList logged;
};

TEST_F(IrCodesTest, UpdateCodesByMaintenanceRequestThenTheMacroAsAnEvent) {
    start();
    // The files arrive after the device's event set was built: only the rebuild adds the macro.
    tmp.write("ir/Kitchen.ext", "TV {$11#20DF10EF}\r\n");
    // [Pump<-(1)] names an event of the Kitchen's output 3.
    tmp.write("ir/Kitchen.usr", "Lamp{$2#3C9}[Pump<-(1)]\r\n");
    ASSERT_FALSE(model.pickers.evntname.contains("IR (TV)"));
    int restarted = 0;
    // Records the delay asked of the restart helper timer; the upload asks for 60000.
    m.config.parts.onRestartHelperTimer = [&restarted](int ms) { restarted = ms; };
    serial.frames.clear();

    ASSERT_TRUE(m.rt.actions.run("QLUpdateIrCodes", {"Kitchen"}));
    QDeadlineTimer deadline(10000);  // the action runs a second later
    // Processes Qt events until the first frame goes out or 10 s pass; confirmAll() then drives
    // the rest.
    while (serial.frames.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(serial.frames.empty()) << logged.join('\n').toStdString();
    confirmAll();

    // 14 blocks of 255 bytes, each opening with FC 37 01 and its block letter.
    ASSERT_EQ(serial.frames.size(), 14u);
    const char* const letters[] = {"70", "78", "7B", "7C", "7D", "7E", "7F",
                                   "80", "81", "82", "83", "84", "85", "86"};
    for (int k = 0; k < 14; ++k) {
        EXPECT_EQ(serial.frames[k].size(), 255);
        EXPECT_EQ(hex(serial.frames[k].left(4)), QLatin1String("FC 37 01 ") + letters[k]);
    }
    const auto from4 = [&](int k, int n) { return hex(serial.frames[k].mid(4, n)); };
    // Block 0 holds the high bytes of positions 4 to 29: the 25 default buttons, then user
    // function 0, "Lamp" with $2#3C9, whose 03 ends the run.
    EXPECT_EQ(from4(0, 26), repeat("03", 13) + " 5C 5C " + repeat("03", 7) + " 5C 03 FF 03");
    // Block 1 holds the low bytes; the final C9 completes 0x03C9.
    EXPECT_EQ(from4(1, 26),
              "E3 80 81 82 83 84 85 86 87 88 89 9A 98 AA AB AA DA CF 97 D1 9D 95 9C CD FF C9");
    // From position 30 on, the 225 remaining positions hold no code and stay FF.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(serial.frames[k].mid(30), QByteArray(225, '\xFF')) << k;
    QByteArray externals, events;
    // Blocks 2 to 8 carry the TV code at position 4, and blocks 9 to 13 the five bytes of Lamp's
    // event.
    for (int k = 2; k < 9; ++k)
        externals += serial.frames[k][4];
    for (int k = 9; k < 14; ++k)
        events += serial.frames[k][4];
    EXPECT_EQ(hex(externals), "0B 00 00 20 DF 10 EF");
    EXPECT_EQ(hex(events), "01 03 01 00 00");
    // Every byte after position 4 in those blocks is FF.
    for (int k = 2; k < 14; ++k)
        EXPECT_EQ(serial.frames[k].mid(5), QByteArray(250, '\xFF')) << k;

    EXPECT_TRUE(loggedLine("Update IR Codes for Device: Kitchen"));
    EXPECT_TRUE(loggedLine("Write IR Settings Complete"));
    EXPECT_EQ(restarted, 60000);
    // The update writes the device's files again: the .mac file holds the external code line, and
    // the .txt file the header and default buttons.
    EXPECT_EQ(lines("ir/Kitchen.mac"), QStringList{"TV {$11#20DF10EF}"});
    EXPECT_EQ(lines("ir/Kitchen.txt"),
              QStringList{IrCodeLists::header("Kitchen")} + IrCodeLists::defaultButtons());
    EXPECT_EQ(lines("ir/Kitchen.usr"), QStringList{"Lamp{$2#3C9}[Pump<-(1)]"});
    // The device was loaded again: its pickers hold the macro's event.
    EXPECT_TRUE(model.pickers.evntname.contains("IR (TV)"));

    // The macro is an event of the device.
    serial.frames.clear();
    tmp.write("emails/r.run", "Kitchen; IR (TV)\r\n");
    EXPECT_TRUE(m.events.files.step().taken) << logged.join('\n').toStdString();
    ASSERT_EQ(serial.frames.size(), 1u);
    EXPECT_EQ(hex(serial.frames[0]), "08 37 01 65 45 56 27 00 FF FF FF");
}

TEST_F(IrCodesTest, ListsOfADeviceComeFromItsFilesOrTheDefaults) {
    // Hall (55-2) has no ir files of its own.
    tmp.write("devices aliases/55-2.dev", "Hall\r\nQuartel\r\n55\r\n2\r\n");
    tmp.write("ir/Kitchen.txt", "DONT CHANGE...Kitchen\r\nOnly {$2#1}\r\n");
    // A macro line joins external-code entries with ';'.
    tmp.write("ir/Kitchen.mac", "A {$1#1};B {$1#2}\r\n");
    tmp.write("ir/Kitchen.ext", "A {$1#1}\r\nB {$1#2}\r\n");
    start();
    model.pick("Kitchen");
    EXPECT_EQ(ir.buttons, QStringList{"Only {$2#1}"});
    EXPECT_EQ(ir.macros, QStringList{"A {$1#1};B {$1#2}"});
    // The parts are the indexes of A and B in the external codes; unused parts are -1.
    EXPECT_EQ(ir.macroParts, (std::array<int, 4>{0, 1, -1, -1}));
    // Without a .usr file, the 225 default user functions are used.
    EXPECT_EQ(ir.userFunctions, IrCodeLists::defaultUserFunctions());
    EXPECT_EQ(ir.userFunctions.size(), 225);
    // The first external code is selected, and its name and code fill the fields.
    EXPECT_EQ(ir.externalName, "A");
    EXPECT_EQ(ir.capturedCode, "$1#1");
    // A device without files of its own: the defaults, not the Kitchen's buttons.
    model.pick("Hall");
    EXPECT_EQ(ir.buttons, IrCodeLists::defaultButtons());
    EXPECT_TRUE(ir.externalCodes.isEmpty());
    EXPECT_TRUE(ir.macros.isEmpty());
    // No external codes, so none is selected: -1.
    EXPECT_EQ(ir.external, -1);
}

TEST_F(IrCodesTest, RefusedUpdatesWriteAndSendNothing) {
    start();
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* logged;
    } cases[] = {
        {"a name that is a path", [this] { model.settings.DName = "../Kitchen"; },
         "Upload refused: ir\\../Kitchen -> ../Kitchen: the device name fails the naming rule"},
        {"another upload runs",
         [this] {
             // A 259-byte EEPROM job keeps the engine busy, so the IR upload is refused.
             m.config.engine.start(
                 {UploadJob::Kind::Eeprom, "Hall", {QByteArray(259, '\x01')}, {}});
         },
         "Upload refused: ir\\Kitchen.txt -> Kitchen: another upload runs"},
        {"an event that does not compile",
         [this] {
             // Adds an event that fails to compile and refers to it from user function 3.
             model.pickers.evntname << "Broken";
             model.pickers.EvntID << "PGMx";
             model.pickers.EvntState << "1";
             ir.userFunctions[3] = "Fan{$2#1}[Broken]";
         },
         "Error in event definition (ir\\Kitchen.usr -> Fan{$2#1}[Broken]: "},
    };
    // Each case picks the Kitchen again, applies its change, and expects updateCodes() to fail
    // before any frame is sent or the ir folder is made.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.pick("Kitchen");
        c.prepare();
        serial.frames.clear();
        logged.clear();
        EXPECT_FALSE(ir.updateCodes());
        EXPECT_TRUE(serial.frames.empty());
        EXPECT_TRUE(loggedLine(QLatin1String(c.logged))) << logged.join('\n').toStdString();
        EXPECT_FALSE(tmp.exists("ir"));
        // Stops any job so the next case starts with an idle engine.
        m.config.engine.stop();
    }
    // saveircodes() alone applies the same naming rule and writes no Kitchen.txt at the root.
    EXPECT_FALSE(ir.saveircodes("../Kitchen"));
    EXPECT_TRUE(
        loggedLine("IR code files not written: ir\\../Kitchen -> the device name fails the naming "
                   "rule"));
    EXPECT_FALSE(tmp.exists("Kitchen.txt"));
}

TEST_F(IrCodesTest, EditingTheLists) {
    start();
    // Buttons: a code text only, in place.
    ir.selectButton(1);
    EXPECT_EQ(ir.buttonName, "1");
    EXPECT_EQ(ir.buttonCode, "$2#380");
    ir.buttonCode = "Unknown device type";
    EXPECT_FALSE(ir.addButton());
    EXPECT_TRUE(loggedLine("IR code not added to the remote buttons: \"Unknown device type\""));
    ir.buttonCode = "$2#81";
    // A valid code replaces the one in braces and keeps the name.
    EXPECT_TRUE(ir.addButton());
    EXPECT_EQ(ir.buttons[1], "1 {$2#81}");
    // Removing strips the braces and clears the code field.
    ir.removeButton();
    EXPECT_EQ(ir.buttons[1], "1");
    EXPECT_TRUE(ir.buttonCode.isEmpty());

    // User functions: the event part, and a captured code with the fields' name and event.
    ir.selectUserFunction(0);
    EXPECT_EQ(ir.userName, "Play/Pause");
    // A picked event is appended in brackets after the code.
    EXPECT_TRUE(ir.pickUserEvent("Pump<-(1)"));
    EXPECT_EQ(ir.userFunctions[0], "Play/Pause{$2#399}[Pump<-(1)]");
    // Moving away and back reads the event out of the entry again.
    ir.selectUserFunction(1);
    ir.selectUserFunction(0);
    EXPECT_EQ(ir.userEvent, "Pump<-(1)");
    // An empty pick removes the bracketed part.
    EXPECT_TRUE(ir.pickUserEvent(""));
    EXPECT_EQ(ir.userFunctions[0], "Play/Pause{$2#399}");
    ir.userFunctions[0] = "Play/Pause{$2#399}[Not an event]";
    // An event the device does not list is not shown.
    ir.selectUserFunction(0);
    EXPECT_TRUE(ir.userEvent.isEmpty());  // not in the device's list
    ir.selectUserFunction(21);
    // storeUserCode() puts the fields' name and picked event around the given code in entry 21.
    ir.userName = "Fan";
    ir.pickUserEvent("Pump<-(0)");
    EXPECT_TRUE(ir.storeUserCode("$11#20DF10EF"));
    EXPECT_EQ(ir.userFunctions[21], "Fan{$11#20DF10EF}[Pump<-(0)]");
    // Removing leaves only the name.
    ir.removeUserFunction();
    EXPECT_EQ(ir.userFunctions[21], "Fan");

    // External codes and the macros built from them.
    ir.externalName = "TV";
    ir.capturedCode = "$11#20DF10EF";
    EXPECT_TRUE(ir.addExternal());
    ir.externalName = "Amp;lifier";
    ir.capturedCode = "$7#CA3";
    // A name with ';' is refused, since ';' separates the parts of a macro line.
    EXPECT_FALSE(ir.addExternal());
    ir.externalName = "Amp";
    EXPECT_TRUE(ir.addExternal());
    EXPECT_EQ(ir.externalCodes, (QStringList{"TV {$11#20DF10EF}", "Amp {$7#CA3}"}));
    // A new macro has four empty parts. setMacroPart(0, 1) puts Amp in part 0 and setMacroPart(2,
    // 0) puts TV in part 2, giving "Amp;;TV;".
    ir.addMacro();
    ir.setMacroPart(0, 1);
    ir.setMacroPart(2, 0);
    EXPECT_EQ(ir.macros, QStringList{"Amp {$7#CA3};;TV {$11#20DF10EF};"});
    ir.selectMacro(0);
    EXPECT_EQ(ir.macroParts, (std::array<int, 4>{1, -1, 0, -1}));
    ir.selectExternal(0);
    // Removing TV (index 0) empties the part that used it and shifts Amp's index from 1 to 0.
    ir.removeExternal();
    EXPECT_EQ(ir.externalCodes, QStringList{"Amp {$7#CA3}"});
    EXPECT_EQ(ir.macroParts, (std::array<int, 4>{0, -1, -1, -1}));
    ir.removeMacro();
    EXPECT_TRUE(ir.macros.isEmpty());
}

}  // namespace
}  // namespace velmar
