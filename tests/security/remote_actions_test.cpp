/*
 * Tests Outrel remote actions in two layers. First come the free functions that read and print
 * "word-zone" action values and lay out the upload blocks from a RemoteActionSource. Then comes
 * RemoteActions over the "Outside" device (2-1): editing selectors into combination strings and
 * storing external events as files. It also covers the "OLUpdatePrograms" upload of fourteen
 * 255-byte frames, which `confirmAll()` acknowledges one by one, and refusals that write and send
 * nothing.
 */
#include "security/remote_actions.h"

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

QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// A value is 12 hex digits of action word, then "-" and the zone. Worked example:
// "8G0000000000-46" reads G as 0, giving 0x800000000000, and zone 46 falls back to 0, while 45 is
// kept. Only the first twelve digits count.
TEST(RemoteActionValues, TextToActionAndBack) {
    const struct {
        const char* value;
        std::uint64_t word;
        int zone;
        const char* stored;
    } cases[] = {
        {"800000000000-3", 0x800000000000, 3, "800000000000-3"},
        {"0", 0, 0, "000000000000-0"},
        {"", 0, 0, "000000000000-0"},
        {"80-2", 0x80, 2, "000000000080-2"},                          // padded on the left
        {"fff-45", 0xFFF, 45, "000000000FFF-45"},                     // lower case digits
        {"8000000000001234-1", 0x800000000000, 1, "800000000000-1"},  // twelve digits count
        {"8G0000000000-46", 0x800000000000, 0, "800000000000-0"},     // no digit: 0; zone range
        {"123456789ABC-x", 0x123456789ABC, 0, "123456789ABC-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const OutrelAction a = parseActionValue(QLatin1String(c.value));
        EXPECT_EQ(a.word, c.word);
        EXPECT_EQ(a.zone, c.zone);
        EXPECT_EQ(actionValueText(a), QLatin1String(c.stored));
        // Splitting the word into selectors and joining them again gives back the same word.
        EXPECT_EQ(actionWordOf(selectorsOf(a.word)), a.word);
    }
}

TEST(RemoteActionBlocks, PositionsAndWhatIsLeftOut) {
    // 33 remotes against 32 action lines, plus 250 external events. Event 1 has no action, and
    // events 0 and 248 carry distinct values to locate them.
    RemoteActionSource s;
    QStringList logged;
    s.log = [&logged](const QString& l) { logged << l; };
    s.actionsFile = "rf\\2-1.rfa";
    s.eventsFile = "extern.evs";
    for (int i = 0; i < 33; ++i)
        s.remotes << QStringLiteral("R%1 (%1) {0000000000000000}").arg(i);
    s.actions = QStringList{"0,0,0,0,0,0,0,"};  // the others have no entry: all "0"
    s.actions << QStringList(30, "0,0,0,0,0,0,0,");
    // Remote 31's seven combinations sit at 4 + 7 × 31 = 221 through 227. Block 0 holds each zone,
    // and blocks 3 to 8 hold the six word bytes.
    s.actions << "1-1,2-2,,,,,010203040506-7,";  // remote 31
    for (int e = 0; e < 250; ++e) {
        s.eventNames << QStringLiteral("E%1").arg(e);
        s.eventActions.emplace_back(OutrelAction{0, 0});
    }
    s.eventActions[0] = OutrelAction{0x0A0B0C0D0E0F, 9};
    s.eventActions[1] = std::nullopt;
    s.eventActions[248] = OutrelAction{0x010203040506, 45};

    const IrBlocks b = buildRemoteActionBlocks(s);
    const auto at = [&b](int block, int position) {
        // The byte is read as unsigned so that 0xFF compares as 255.
        return static_cast<int>(static_cast<std::uint8_t>(b[std::size_t(block)][position]));
    };
    // Gathers the byte at one position from several blocks, in the order given.
    const auto column = [&](std::initializer_list<int> blocks, int position) {
        QByteArray out;
        for (int k : blocks)
            out += static_cast<char>(at(k, position));
        return hex(out);
    };
    const std::initializer_list<int> word = {3, 4, 5, 6, 7, 8};
    // Remote 31, its combinations at 221..227.
    EXPECT_EQ(column({0}, 221), "01");
    EXPECT_EQ(column(word, 221), "00 00 00 00 00 01");
    EXPECT_EQ(column(word, 222), "00 00 00 00 00 02");
    EXPECT_EQ(column({0}, 223), "00");
    EXPECT_EQ(column({0}, 227), "07");
    EXPECT_EQ(column(word, 227), "01 02 03 04 05 06");
    EXPECT_EQ(at(0, 228), 0xFF);  // remote 32 is left out
    // External events: zone in irmem2, bytes 1-5 in the event blocks, byte 6 in irextdevm.
    EXPECT_EQ(column({1, 9, 10, 11, 12, 13, 2}, 4), "09 0A 0B 0C 0D 0E 0F");
    EXPECT_EQ(column({1, 9, 10, 11, 12, 13, 2}, 5), "FF FF FF FF FF FF FF");  // no action
    EXPECT_EQ(column({1, 9, 10, 11, 12, 13, 2}, 252), "2D 01 02 03 04 05 06");
    EXPECT_EQ(column({1, 2}, 253), "FF FF");  // event 249 is left out
    EXPECT_EQ(hex(b[0].left(4)), "FE 02 01 70");
    EXPECT_EQ(logged, (QStringList{"Left out of the upload: rf\\2-1.rfa -> R32 (32) "
                                   "{0000000000000000}",
                                   "Left out of the upload: extern.evs -> E249"}));
}

class RemoteActionsTest : public ::testing::Test {
  protected:
    RemoteActionsTest() {
        tmp.mkdir("logs");
        tmp.mkdir("emails");
        tmp.mkdir("extern events");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/2-1.dev", joinedCrLf(test::outrelDeviceLines("Outside")));
        tmp.write("devices aliases/55-1.dev", joinedCrLf(kitchenDeviceLines()));
        m.load();
        m.scan();
        model.create();
        EXPECT_TRUE(model.pick("Outside"));
        lists.remotes = QStringList{"Gate (5) {0123456789ABCDEF}"};
        lists.actions = QStringList{"800000000000-3,0,0,0,0,0,0,"};
        serial.frames.clear();
        logged.clear();
    }
    // The controller confirms every block until the upload ends.
    void confirmAll() {
        UploadEngine& e = m.config.engine;
        for (int i = 0; i < 40 && e.busy(); ++i) {
            e.SendCfgTick();
            if (!e.flash_buff_next)
                m.bus.messages.dispatch(msg::BlockWritten{false});
        }
    }
    bool loggedLine(const QString& part) const { return !logged.filter(part).isEmpty(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    RemoteLists lists;
    RemoteActions actions{m.rt, m.bus.port, m.config.engine, model, lists};
    QStringList logged;
};

TEST_F(RemoteActionsTest, SelectorsMakeTheCombinationValue) {
    // Combination 0 of "Gate" is "800000000000-3". Each output takes two bits of the 48-bit word,
    // so the top bits "10" give output 1 selector 2, and the zone is 3.
    actions.showRemote(0);
    EXPECT_EQ(actions.combination, 0);
    EXPECT_EQ(actions.selectors[0], 2);  // "Open"
    EXPECT_EQ(actions.zone, 3);
    // An empty combination shows all selectors and the zone as 0.
    actions.selectCombination(1);
    EXPECT_EQ(actions.selectors, (std::array<int, 24>{}));
    EXPECT_EQ(actions.zone, 0);

    // "Open" for output 1 only, in zone 0.
    actions.setAll(1);
    actions.setAll(0);
    actions.setSelector(0, 2);
    EXPECT_EQ(actions.actionWord(), 0x800000000000u);
    // The edit is stored into combination 1 of the selected remote, the one chosen above.
    actions.changeCurrent();
    EXPECT_EQ(lists.actions[0], "800000000000-3,800000000000-0,0,0,0,0,0,");
    // Output 24 is the word's lowest two bits.
    actions.selectCombination(6);
    // Selector 3 on output 24 sets the word's lowest two bits, giving 000000000003.
    actions.setSelector(23, 3);
    actions.setZone(45);
    actions.changeCurrent();
    EXPECT_EQ(lists.actions[0], "800000000000-3,800000000000-0,0,0,0,0,000000000003-45,");

    // With no remote selected the first is shown; nothing is stored.
    lists.actions = QStringList{"0,0,0,0,0,0,0,"};
    lists.selected = -1;
    actions.combinations = {"1-1", "", "", "", "", "", ""};
    // With no remote selected, the first one is selected and its combination strings are reset.
    // The stored action line stays as it was.
    actions.changeCurrent();
    EXPECT_EQ(lists.selected, 0);
    EXPECT_EQ(actions.combinations[0], "0");
    EXPECT_EQ(lists.actions[0], "0,0,0,0,0,0,0,");

    ASSERT_TRUE(actions.saveAll());
    EXPECT_EQ(tmp.read("rf/2-1.rfa"), "0,0,0,0,0,0,0,\r\n");
}

TEST_F(RemoteActionsTest, UpdateAllSendsTheFourteenBlocks) {
    m.config.requests.add(remoteActionRequests(actions));
    ASSERT_TRUE(m.rt.actions.run("OLUpdatePrograms", {"Outside"}));
    QDeadlineTimer deadline(10000);  // the action runs a second later
    while (serial.frames.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(serial.frames.empty()) << logged.join('\n').toStdString();
    confirmAll();

    ASSERT_EQ(serial.frames.size(), 14u);
    const char* const letters[] = {"70", "78", "7B", "7C", "7D", "7E", "7F",
                                   "80", "81", "82", "83", "84", "85", "86"};
    for (int k = 0; k < 14; ++k) {
        SCOPED_TRACE(k);
        const QByteArray& f = serial.frames[static_cast<std::size_t>(k)];
        ASSERT_EQ(f.size(), 255);
        EXPECT_EQ(hex(f.left(4)), QLatin1String("FC 02 01 ") + letters[k]);
        // Gate's seven combinations fill positions 0 to 6 after the header, and the rest stay
        // 0xFF. Block 0 holds zone 3 and six zeros, block 3 holds the word's top byte 0x80, and
        // blocks 4 to 8 hold its zero bytes.
        QByteArray expected(251, '\xFF');
        if (k == 0)
            expected.replace(0, 7, QByteArray::fromHex("03000000000000"));
        else if (k == 3)
            expected.replace(0, 7, QByteArray::fromHex("80000000000000"));
        else if (k >= 4 && k <= 8)
            expected.replace(0, 7, QByteArray(7, '\0'));
        EXPECT_EQ(hex(f.mid(4)), hex(expected));
    }
    EXPECT_TRUE(loggedLine("Write IR Settings Complete"));
    EXPECT_EQ(tmp.read("rf/2-1.rfa"), "800000000000-3,0,0,0,0,0,0,\r\n");
    const QStringList dex = QString::fromLatin1(tmp.read("devices aliases/2-1.dex")).split("\r\n");
    ASSERT_EQ(dex.size(), 25);
    EXPECT_EQ(dex[0], model.settings.OutrelName[0]);
}

TEST_F(RemoteActionsTest, ExternalEvents) {
    actions.setZones({"0", "1", "2"});
    EXPECT_EQ(actions.zone, 1);
    actions.setSelector(0, 2);
    actions.eventName = "Gate open";
    ASSERT_TRUE(actions.addEvent());
    actions.eventName = "Siren (Alarm)";
    actions.setAll(0);
    actions.setSelector(23, 1);
    actions.setZone(2);
    ASSERT_TRUE(actions.addEvent());
    EXPECT_EQ(tmp.read("extern.evs"), "Gate open\r\nSiren (Alarm)\r\n");
    // The event file holds the word in decimal, 0x800000000000 = 2^47 = 140737488355328, then the
    // zone.
    EXPECT_EQ(tmp.read("extern events/Gate open.evt"), "140737488355328\r\n1\r\n");

    // A name that would leave its folder is refused; nothing is written.
    for (const char* bad : {"../Gate", "a/b", "x\ty", ".."}) {
        SCOPED_TRACE(bad);
        logged.clear();
        actions.eventName = QLatin1String(bad);
        EXPECT_FALSE(actions.addEvent());
        EXPECT_TRUE(loggedLine("External event not added: ")) << logged.join('\n').toStdString();
    }
    EXPECT_EQ(tmp.read("extern.evs"), "Gate open\r\nSiren (Alarm)\r\n");
    EXPECT_FALSE(tmp.exists("Gate.evt"));

    // A pick reads the list again; selecting an event shows its file.
    tmp.write("extern.evs", "Gate open\r\nSiren (Alarm)\r\nNo file\r\n");
    actions.load();
    EXPECT_EQ(actions.externalPrograms(), (QStringList{"Gate open", "Siren (Alarm)", "No file"}));
    // Selecting an event reads its ".evt" file into the selectors and zone. "No file" has none, so
    // its word is 0.
    actions.selectEvent(0);
    EXPECT_EQ(actions.selectors[0], 2);
    EXPECT_EQ(actions.zone, 1);
    actions.selectEvent(2);
    EXPECT_EQ(actions.actionWord(), 0u);
    // Removing event 2 moves the selection to event 1, and its name and action word (output 24,
    // selector 1) are shown.
    actions.removeEvent();
    EXPECT_EQ(actions.event, 1);
    EXPECT_EQ(actions.eventName, "Siren (Alarm)");
    EXPECT_EQ(actions.actionWord(), 1u);

    // The events' bytes go out with the remotes'.
    ASSERT_TRUE(actions.updateAll().isEmpty());
    confirmAll();
    ASSERT_EQ(serial.frames.size(), 14u);
    QByteArray event0, event1;
    for (int k : {1, 9, 10, 11, 12, 13, 2}) {
        event0 += serial.frames[static_cast<std::size_t>(k)][4];
        event1 += serial.frames[static_cast<std::size_t>(k)][5];
    }
    // Event 0: zone 1, word 0x800000000000. Event 1: zone 2, word 1. Both use the layout checked
    // in the block test.
    EXPECT_EQ(hex(event0), "01 80 00 00 00 00 00");
    EXPECT_EQ(hex(event1), "02 00 00 00 00 00 01");
}

TEST_F(RemoteActionsTest, RefusedUpdateAllWritesAndSendsNothing) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* logged;
    } cases[] = {
        {"another upload runs",
         [this] {
             m.config.engine.start(
                 {UploadJob::Kind::Eeprom, "Hall", {QByteArray(259, '\x01')}, {}});
         },
         "Upload refused: rf\\2-1.rfa -> Outside: another upload is running"},
        {"not an Outrel", [this] { model.pick("Kitchen"); },
         "Upload refused: rf\\55-1.rfa -> Kitchen: the device is not an Outrel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // The engine's state is recorded first to show that a refusal neither stops nor advances
        // an upload already running.
        const bool wasBusy = m.config.engine.busy();
        const int blocksBefore = m.config.engine.index_flash_buff;
        serial.frames.clear();
        logged.clear();
        EXPECT_FALSE(actions.updateAll().isEmpty());
        EXPECT_TRUE(serial.frames.empty());
        EXPECT_TRUE(loggedLine(QLatin1String(c.logged))) << logged.join('\n').toStdString();
        // Not even the "rf" folder is created, so nothing was written before the refusal.
        EXPECT_FALSE(tmp.exists("rf"));
        // The running upload goes on where it was.
        EXPECT_EQ(m.config.engine.busy(), wasBusy);
        EXPECT_EQ(m.config.engine.index_flash_buff, blocksBefore);
        m.config.engine.stop();
    }
}

}  // namespace
}  // namespace velmar
