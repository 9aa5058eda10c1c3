/*
 * Tests RadioRemotes for the Outrel "Outside" at 2-1, with every serial frame captured. It covers
 * reading names and actions from ".rfn" and ".rfa", and the "QLUpdateRfCodes" upload with the
 * checks that can refuse it. It also covers the learn sequence, which is driven by bus messages
 * and by direct calls to DelayTimerTick instead of real timer waits. Finally it covers dropping
 * messages that are too short or come from elsewhere. The fixture writes the device files.
 * `start()` then loads, scans, creates the model, picks "Outside" and loads the remotes, and
 * clears the frames and log so each test sees only its own traffic.
 */
#include "security/radio_remotes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

#include "config/configuration.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using test::joinedCrLf;

// Upper-case hex with spaces, the same form the expected frame strings use.
QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// n "FF" tokens separated by spaces, for the unused tail of a frame. For example, ff(2) gives "FF
// FF".
QString ff(int n) {
    return QStringList(n, QStringLiteral("FF")).join(QLatin1Char(' '));
}

// The Outrel "Outside" (2-1) and the Kitchen (55-1); the remotes' model built from the modules
// the way the configuration module builds it, loaded at each pick of the Outrel.
class RadioRemotesTest : public ::testing::Test {
  protected:
    // The log sink is installed first, so every line logged from then on lands trimmed in
    // `logged`.
    RadioRemotesTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l.trimmed(); });
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/55-1.dev", joinedCrLf(test::kitchenDeviceLines()));
        tmp.write("devices aliases/2-1.dev", joinedCrLf(test::outrelDeviceLines("Outside")));
    }
    // A null `rfn` writes no list file. The pick must succeed before `rr.load()`, which reads the
    // lists of the picked device.
    void start(const QByteArray& rfn) {
        if (!rfn.isNull())
            tmp.write("rf/2-1.rfn", rfn);
        m.load();
        m.scan();
        model.create();
        ASSERT_TRUE(model.pick("Outside"));
        rr.load();
        serial.frames.clear();
        logged.clear();
    }
    QStringList frames() const {
        QStringList out;
        for (const QByteArray& f : serial.frames)
            out << hex(f);
        return out;
    }
    // A log line is its time stamp, then the text.
    bool loggedLine(const QString& line) const {
        // Matching only the text after the " :    " separator makes the time stamp irrelevant.
        return std::any_of(logged.begin(), logged.end(),
                           [&line](const QString& l) { return l.endsWith(" :    " + line); });
    }
    // Bank 1 of 2-1 with `codes` at its start, the rest 255.
    static msg::MemoryBank bank1(const QByteArray& codes, int size = 256) {
        // The first two bytes are the address 2-1; changing the second byte gives another device.
        // The bytes are padded with 0xFF to 256 and then cut to `size`, so a smaller size yields a
        // truncated bank. Worked example: 8 code bytes give 3 + 8 = 11 bytes, then 245 bytes of
        // 0xFF.
        QByteArray b = test::bytes({2, 1, 8}) + codes;
        b += QByteArray(256 - b.size(), '\xFF');
        return {0, b.left(size)};
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    RemoteLists lists;
    RadioRemotes rr{m.rt, m.bus, m.events.commands, m.config.engine, model, lists};
    QStringList logged;
};

// ".rfa" follows ".rfn" line by line: padded when short, cut when long.
TEST_F(RadioRemotesTest, LoadAndSelect) {
    // One action line for three remotes: the two missing lines are filled with "0,0,0,0,0,0,0".
    tmp.write("rf/2-1.rfa", "1,2,3,4,5,6,7,\r\n");
    start("Gate (5) {0123456789ABCDEF}\r\nFront gate (12) {AB)CD}\r\nNone\r\n");
    EXPECT_EQ(lists.actions, QStringList({"1,2,3,4,5,6,7,", "0,0,0,0,0,0,0", "0,0,0,0,0,0,0"}));
    const struct {
        int k;
        const char *name, *number, *code;
    } cases[] = {
        {0, "Gate", "5", "0123456789ABCDEF"},
        {1, "Front", "12", "ABCD"},
        {2, "None", "1024", ""},
    };
    // The callback starts at -2, so the -1 reported later by a reload can be told apart from
    // "never called".
    int told = -2;
    rr.onSelect = [&told](int k) { told = k; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        // Each select reports its index through `onSelect` and fills the three fields. The table
        // gives how each odd line is split, for example "{AB)CD}" shown as "ABCD".
        rr.select(c.k);
        EXPECT_EQ(told, c.k);
        EXPECT_EQ(rr.nameField, c.name);
        EXPECT_EQ(rr.numberField, c.number);
        EXPECT_EQ(rr.codeField, c.code);
    }
    // Four action lines for three remotes: the fourth is cut. The reload reports -1, meaning
    // nothing is selected.
    tmp.write("rf/2-1.rfa", "1,\r\n2,\r\n3,\r\n4,\r\n");
    rr.load();
    EXPECT_EQ(lists.actions, QStringList({"1,", "2,", "3,"}));
    EXPECT_EQ(told, -1);
}

// "QLUpdateRfCodes": the list saved, the codes sent once as one block, the cycle paused.
TEST_F(RadioRemotesTest, UpdateSendsTheCodesOnce) {
    const QByteArray rfn = "Gate (5) {0123456789ABCDEF}\r\nDoor (7) {FEDCBA9876543210}\r\n";
    start(rfn);
    // Emptying the file shows that the upload saves the list held in memory, not the file read at
    // start.
    tmp.write("rf/2-1.rfn", "");  // the list in memory is what is saved
    // The requests must be registered for the named action "QLUpdateRfCodes" to run.
    m.config.requests.add(radioRemoteRequests(rr));
    ASSERT_TRUE(m.rt.actions.run("QLUpdateRfCodes", {"Outside"}));
    // Real time passes here: events are pumped in 50 ms slices until a frame appears or 10 s run
    // out.
    QDeadlineTimer deadline(10000);  // the action runs a second later
    while (serial.frames.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // After the five header bytes come the two 8-byte codes in list order, then 234 bytes of 0xFF:
    // 5 + 16 + 234 = 255.
    ASSERT_EQ(frames(), QStringList("FC 02 01 07 01 01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 "
                                    "10 " +
                                    ff(234)))
        << logged.join('\n').toStdString();
    EXPECT_EQ(tmp.read("rf/2-1.rfn"), rfn);
    // The bus cycle is still active but its interval is 5100 ms, which is the pause the comment
    // above describes.
    EXPECT_EQ(m.busTime.interval(), 5100);
    EXPECT_TRUE(m.busTime.isActive());
    // The engine is idle afterwards, so the codes did not leave an upload running.
    EXPECT_FALSE(m.config.engine.busy());
}

TEST_F(RadioRemotesTest, UpdateChecksEveryCodeBeforeSending) {
    QStringList many;
    for (int k = 0; k < 32; ++k)
        many << QStringLiteral("R%1 (%1) {%2}").arg(k).arg(k, 16, 16, QLatin1Char('0'));
    const QString refused = "Upload refused: rf\\2-1.rfn -> ";
    const struct {
        const char* what;
        QStringList remotes;
        bool busy;
        QString frame;  // empty: nothing sent
        QString line;
    } cases[] = {
        {"32 remotes", many, false,
         // Code 30 ends at byte 252; the frame's last two bytes stay 255.
         "FC 02 01 07 01 00 00 00 00 00 00 00 00",
         "Left out of the upload: rf\\2-1.rfn -> " + many[31]},
        {"a bad digit",
         {"Gate (5) {0123456789ABCDEF}", "Door (7) {0123456789ABCDEG}"},
         false,
         "",
         refused + "Door (7) {0123456789ABCDEG}: the code \"0123456789ABCDEG\" is not 16 "
                   "hexadecimal digits"},
        {"no code", {"Gate (5)"}, false, "", refused + "Gate (5): no code in braces"},
        {"an upload running",
         {"Gate (5) {0123456789ABCDEF}"},
         true,
         "",
         refused + "Outside: another upload is running (Outside)"},
    };
    // An old list is saved first, so a refused update can be shown to leave that file untouched.
    start("Old (1) {0000000000000000}\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lists.remotes = c.remotes;
        // An Eeprom upload to the same device is started first, so `update()` finds the engine
        // busy and refuses.
        if (c.busy) {
            UploadJob job;
            job.kind = UploadJob::Kind::Eeprom;
            job.device = "Outside";
            job.target = {2, 1};
            job.blocks = {QByteArray("\x04\x02\x01\x07\x01", 5)};
            ASSERT_TRUE(m.config.engine.start(job));
        }
        serial.frames.clear();
        logged.clear();
        // The file is captured before the call, to compare against after a refusal.
        const QByteArray before = tmp.read("rf/2-1.rfn");
        // `update()` returns true only in the case where a frame is expected.
        EXPECT_EQ(rr.update(), !c.frame.isEmpty());
        EXPECT_TRUE(loggedLine(c.line)) << logged.join('\n').toStdString();
        if (c.frame.isEmpty()) {
            EXPECT_TRUE(serial.frames.empty());
            EXPECT_EQ(tmp.read("rf/2-1.rfn"), before);
        } else {
            ASSERT_EQ(serial.frames.size(), 1u);
            const QByteArray f = serial.frames[0];
            EXPECT_TRUE(hex(f).startsWith(c.frame));
            EXPECT_EQ(f.size(), 255);
            // Offset 5 + 8 × 30 + 7 = 252 is the last byte of code 30, the 31st. It is followed by
            // 2 FF bytes to reach 255. There is no room for a 32nd code, which is logged as left
            // out.
            EXPECT_EQ(hex(f.mid(5 + 8 * 30 + 7)), "1E " + ff(2));  // the 31st code, 00..1E
            // All 32 remotes are still saved to the file, even though one is left out of the
            // frame.
            EXPECT_EQ(QString::fromLatin1(tmp.read("rf/2-1.rfn")).count("\r\n"), 32);
        }
        // Stopping the engine clears the busy job before the next case.
        m.config.engine.stop();
    }
    // Another device loaded: its remotes are not these.
    ASSERT_TRUE(model.pick("Kitchen"));
    lists.remotes = QStringList{"Gate (5) {0123456789ABCDEF}"};
    serial.frames.clear();
    EXPECT_FALSE(rr.update());
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_TRUE(loggedLine("Upload refused: rf\\55-1.rfn -> Kitchen: not an Outrel"));
}

// "Learn RF": bank 1 asked, its codes taken into the list, "eLRNRF", the code reported, "Add".
TEST_F(RadioRemotesTest, LearnAddRelearnAndRemove) {
    start("Old (3) {0000000000000000}\r\n");
    tmp.write("rf/2-1.rfa", "");
    // The first frame asks for bank 1 and stretches the bus cycle to 30000 ms while learning runs.
    ASSERT_TRUE(rr.learnRf());
    EXPECT_EQ(frames(), QStringList("04 02 01 05 0A 0F 01"));
    EXPECT_EQ(m.busTime.interval(), 30000);
    // Nothing more until the bank comes.
    rr.DelayTimerTick();
    EXPECT_EQ(serial.frames.size(), 1u);
    // The bank's first code replaces the first remote's code; its name and number stay.
    m.bus.messages.dispatch(bank1(QByteArray::fromHex("1122334455667788")));
    EXPECT_EQ(lists.remotes, QStringList("Old (3) {1122334455667788}"));
    rr.DelayTimerTick();
    // The tick after the bank arrives sends "eLRNRF" and stops DelayTimer. The longer cycle stays
    // in place for the code report.
    EXPECT_EQ(frames().value(1), "06 02 01 65 4C 52 4E 52 46");  // "eLRNRF"
    EXPECT_EQ(m.busTime.interval(), 30000);
    EXPECT_FALSE(rr.DelayTimer.isActive());

    // This reported code fills the code and number fields that `add()` then uses.
    m.bus.messages.dispatch(msg::RadioCode{QByteArray::fromHex("02010E0123456789ABCDEF0000")});
    EXPECT_EQ(rr.codeField, "0123456789ABCDEF");
    EXPECT_EQ(rr.numberField, "1");
    rr.nameField = "Gate";
    // The list changes only after the following tick, so each `add()` and `remove()` below is
    // followed by one.
    ASSERT_TRUE(rr.add());
    rr.DelayTimerTick();
    EXPECT_EQ(lists.remotes,
              QStringList({"Old (3) {1122334455667788}", "Gate (1) {0123456789ABCDEF}"}));
    // Adding a remote appends an all-zero action line for it.
    EXPECT_EQ(lists.actions, QStringList({"0,0,0,0,0,0,0", "0,0,0,0,0,0,0"}));

    // The same remote learnt again keeps its name and takes the new code.
    lists.actions[1] = "1,";
    rr.nameField = "Other";
    rr.codeField = "FFFFFFFFFFFFFFFF";
    // Number 1 is already in the list, so the entry is updated in place. It keeps the name "Gate"
    // and overwrites the typed "Other", it is selected, and no action line is added.
    ASSERT_TRUE(rr.add());
    rr.DelayTimerTick();
    EXPECT_EQ(lists.remotes.value(1), "Gate (1) {FFFFFFFFFFFFFFFF}");
    EXPECT_EQ(rr.nameField, "Gate");
    EXPECT_EQ(lists.selected, 1);
    EXPECT_EQ(lists.actions.size(), 2);

    // "Remove" takes the remote's actions with it.
    rr.select(0);
    // Removing remote 0 also drops its action line, and the selection moves to the remaining
    // remote at 0.
    ASSERT_TRUE(rr.remove());
    rr.DelayTimerTick();
    EXPECT_EQ(lists.remotes, QStringList("Gate (1) {FFFFFFFFFFFFFFFF}"));
    EXPECT_EQ(lists.actions, QStringList("1,"));
    EXPECT_EQ(lists.selected, 0);
    rr.removeAll();
    EXPECT_TRUE(lists.remotes.isEmpty() && lists.actions.isEmpty());
}

TEST_F(RadioRemotesTest, AddAndRemoveNeedLearnRf) {
    start("Gate (5) {0123456789ABCDEF}\r\n");
    rr.select(0);
    rr.numberField = "9";
    // `add` and `remove` are each tried without `learnRf()`. Both refuse and log, start no timer,
    // and leave the list alone.
    for (auto op : {&RadioRemotes::add, &RadioRemotes::remove}) {
        // Moving the clock past a minute makes the same log line print again instead of only being
        // counted.
        clock.advanceMs(61000);  // a line repeated within a minute is only counted
        logged.clear();
        EXPECT_FALSE((rr.*op)());
        EXPECT_TRUE(loggedLine("Can't read security data from device"));
        EXPECT_FALSE(rr.DelayTimer.isActive());
        EXPECT_EQ(lists.remotes, QStringList("Gate (5) {0123456789ABCDEF}"));
    }
}

// A bank 1 that never comes: the 10th tick gives up; a late bank changes nothing.
TEST_F(RadioRemotesTest, LearnGivesUpAfterTenTicks) {
    start("Gate (5) {0123456789ABCDEF}\r\n");
    ASSERT_TRUE(rr.learnRf());
    // Nine ticks without a bank keep the timer waiting, with nothing logged yet.
    for (int i = 0; i < 9; ++i)
        rr.DelayTimerTick();
    EXPECT_TRUE(rr.DelayTimer.isActive());
    EXPECT_FALSE(loggedLine("Can't read security data from device"));
    rr.DelayTimerTick();
    EXPECT_FALSE(rr.DelayTimer.isActive());
    EXPECT_TRUE(loggedLine("Can't read security data from device"));
    // Giving up clears both learn flags. A bank arriving afterwards therefore changes no code, and
    // the next tick sends no "eLRNRF".
    EXPECT_FALSE(rr.update_keeloq || rr.keeloqlearn);
    m.bus.messages.dispatch(bank1(QByteArray(8, '\0')));
    rr.DelayTimerTick();
    EXPECT_EQ(serial.frames.size(), 1u);  // no "eLRNRF"
    EXPECT_EQ(lists.remotes, QStringList("Gate (5) {0123456789ABCDEF}"));
}

// Messages shorter than their layout, and banks that are not the one asked, are dropped.
TEST_F(RadioRemotesTest, ShortAndForeignMessagesAreDropped) {
    start("Gate (5) {0123456789ABCDEF}\r\n");
    ASSERT_TRUE(rr.learnRf());
    const QByteArray codes = QByteArray::fromHex("1122334455667788");
    msg::MemoryBank otherDevice = bank1(codes);
    // A second address byte of 2 makes the bank come from 2-2. Index 1 makes it bank 2.
    otherDevice.block[1] = 2;
    msg::MemoryBank bank2 = bank1(codes);
    bank2.bank = 1;
    const struct {
        const char* what;
        msg::MemoryBank bank;
        const char* line;
    } banks[] = {
        {"short", bank1(codes, 250), "Error decoding buffer: memory bank of 250 bytes, 251 needed"},
        {"from 2-2", otherDevice, nullptr},
        {"bank 2", bank2, nullptr},
    };
    for (const auto& c : banks) {
        SCOPED_TRACE(c.what);
        logged.clear();
        m.bus.messages.dispatch(c.bank);
        // None of these ends the learn state, so the real bank can still arrive afterwards.
        EXPECT_TRUE(rr.update_keeloq);
        EXPECT_EQ(lists.remotes, QStringList("Gate (5) {0123456789ABCDEF}"));
        if (c.line) {
            EXPECT_TRUE(loggedLine(c.line)) << logged.join('\n').toStdString();
        }
    }
    // 251 bytes is the minimum accepted: 3 header bytes + 31 codes × 8 = 251. The 250-byte case
    // above falls one short.
    m.bus.messages.dispatch(bank1(codes, 251));  // just the 31 codes
    EXPECT_EQ(lists.remotes, QStringList("Gate (5) {1122334455667788}"));

    rr.codeField = "X";
    // A 10-byte radio code is one byte short. It is logged and the code field keeps "X".
    m.bus.messages.dispatch(msg::RadioCode{QByteArray::fromHex("02010E01234567890ABC")});
    EXPECT_EQ(rr.codeField, "X");
    EXPECT_TRUE(loggedLine("Error decoding buffer: radio code of 10 bytes, 11 needed"));
}

}  // namespace
}  // namespace velmar
