/*
 * Drives IrCapture on a test bus. The fixture loads the Kitchen device (55-1), routes every
 * decoded IrCode message to the current capture object, and records each codeStored signal as
 * "button code". Each test calls capture() to send the scan frame and feeds a controller reply
 * through the bus decoder with answer(). It then checks captions, memo lines, the files ir.txt and
 * ir2.txt, and what was stored. A press runs scan, reply, scan, reply, and then a third capture()
 * that compares the two replies. Tests set irctr to 0 to begin a fresh sequence.
 */
#include "ir/ir_capture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <memory>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

using Button = IrCapture::Button;

// The counts of acceptance's SONY12 key ($81 at 40 MHz): 3000 750, 1500 750, 6 x (750 750),
// 1500 750, 3 x (750 750), 750 31250. `other`: the second bit is 1 ($83).
std::vector<int> sonyCounts(bool other = false) {
    // 26 counts in 13 pairs; reply() pads them with zeros to the 125 counts of a reply.
    std::vector<int> c{3000, 750, 1500, 750};
    // With `other`, only the first of these six pairs gets 1500, so the two keys differ in one
    // pair.
    for (int i = 0; i < 6; ++i)
        c.insert(c.end(), {i == 0 && other ? 1500 : 750, 750});
    c.insert(c.end(), {1500, 750});
    for (int i = 0; i < 3; ++i)
        c.insert(c.end(), {750, 750});
    c.insert(c.end(), {750, 31250});
    return c;
}

// The unknown remote of the learning: 7500 3750, 16 bits as 626 + 1875 or 626 + 626, 626 37500.
std::vector<int> unknownCounts() {
    // A header pair, then one pair per character of the 16-character string ('1' gives a 1875
    // second count), then a trailer pair: 36 counts in all.
    std::vector<int> c{7500, 3750};
    for (char bit : QByteArray("1011001011100001"))
        c.insert(c.end(), {626, bit == '1' ? 1875 : 626});
    c.insert(c.end(), {626, 37500});
    return c;
}

// The controller's reply as velmar-sim sends it: [h][l]"r"[0] and 125 counts, high byte first.
QByteArray reply(const std::vector<int>& counts, int countsSent = 125) {
    // 55 and 1 match the Kitchen's device file. Each count then takes 2 bytes, so the default
    // reply is 4 + 250 = 254 bytes.
    QByteArray b = test::bytes({55, 1, 'r', 0});
    for (int k = 0; k < countsSent; ++k) {
        // Positions past the given counts are sent as 0; a countsSent below counts.size() cuts the
        // signal short.
        const int c = k < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(k)] : 0;
        // High byte first: 3000 is sent as 0x0B, 0xB8.
        b.append(static_cast<char>(c >> 8));
        b.append(static_cast<char>(c & 0xff));
    }
    return b;
}

// The frame every capture() that starts a scan writes; 0x37 and 0x01 are the Kitchen's address
// 55-1.
const QByteArray kScanFrame = test::bytes({0x07, 0x37, 0x01, 'e', 'I', 'R', 'S', 'C', 'A', 'N'});

class IrCaptureTest : public ::testing::Test {
  protected:
    IrCaptureTest() {
        tmp.mkdir("logs");
        m.rt.flags.admins = true;  // the decoder takes every sender
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        // The device file must exist before load() and scan() run.
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        m.load();
        m.scan();
        m.config.model.create();
        // Delivers to `made`, not to `capture`, so once the learning test replaces the object the
        // messages reach the new one.
        m.bus.messages.subscribe<msg::IrCode>([this](const msg::IrCode& r) { made->ired(r); });
        QObject::connect(&capture, &IrCapture::codeStored,
                         [this](Button b, const QString& code) { stored << storedText(b, code); });
        // Starts the bus timer so tests can check how capture() and a reply change its interval.
        m.busTime.resume(BusReason::Run);
    }
    static QString storedText(Button b, const QString& code) {
        return QString::number(static_cast<int>(b)) + QLatin1Char(' ') + code;
    }
    // Hands the bytes to the decoder as if read from the port; it publishes the IrCode message
    // routed above.
    void answer(const std::vector<int>& counts) { m.bus.decoder.DecodeMessageBuff(reply(counts)); }
    // The frames written since the last call.
    std::vector<QByteArray> sent() { return std::exchange(serial.frames, {}); }
    QStringList lines(const QString& rel) const {
        // Drops empty parts, so the final CRLF adds no line.
        return QString::fromLatin1(tmp.read(rel)).split("\r\n", Qt::SkipEmptyParts);
    }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    // Members are built in declaration order: tmp, clock and serial exist before the modules, and
    // rows, committed and tableAddsRow exist before make() runs for `made`.
    test::TestModules m{tmp.root(), clock, &serial};
    // The table: its rows, and the rows committed to it.
    std::vector<IrTiming> rows = builtInIrTimings();
    std::vector<IrTiming> committed;
    bool tableAddsRow = false;
    std::unique_ptr<IrCapture> make() {
        auto made =
            std::make_unique<IrCapture>(m.rt, m.bus.port, m.events.commands, m.config.model, rows);
        // Records every committed row and reports success. With tableAddsRow set, it also appends
        // the row to `rows`, the vector given to the capture, so learning is covered for a growing
        // and a fixed table.
        made->learn = [this](const IrTiming& row) {
            committed.push_back(row);
            if (tableAddsRow)
                rows.push_back(row);
            return true;
        };
        return made;
    }
    std::unique_ptr<IrCapture> made = make();
    IrCapture& capture = *made;  // replaced only by the learning test
    QStringList logged;
    QStringList stored;
};

TEST_F(IrCaptureTest, RemoteButtonCapturedTwiceAndCompared) {
    // The first capture() only sends the scan frame and shows the scanning caption.
    capture.capture(Button::RemoteButtons);
    EXPECT_EQ(sent(), std::vector<QByteArray>{kScanFrame});
    EXPECT_EQ(capture.caption(Button::RemoteButtons), "Scan RC Code");
    // No poll until the reply: the command's own pause is replaced by the capture's.
    EXPECT_TRUE(m.busTime.isActive());
    EXPECT_EQ(m.busTime.interval(), IrCapture::kScanPauseMs);

    // The SONY counts decode to key #81, and the memo asks for the second press.
    answer(sonyCounts());
    EXPECT_EQ(capture.caption(Button::RemoteButtons), "#81");
    EXPECT_EQ(capture.memo,
              QStringList({"Device Type: SONY12 Code: #81", "Press \"Scan\" button again"}));
    // Exactly two log lines containing "pulself+spacelf" come from one reply.
    EXPECT_EQ(logged.filter("pulself+spacelf").size(), 2);
    const QStringList ir = lines("logs/ir.txt");
    // One line per count sent. Counts are scaled by 8/10: 3000 gives 2400, 750 gives 600, 1500
    // gives 1200.
    ASSERT_EQ(ir.size(), 125);
    EXPECT_EQ(ir.mid(0, 3), QStringList({"2400", "600", "1200"}));
    const QStringList ir2 = lines("logs/ir2.txt");
    ASSERT_EQ(ir2.size(), 127);
    EXPECT_EQ(ir2.mid(0, 2), QStringList({"3000", "1800"}));
    // The reply ends the pause: the cycle goes on as after any reception.
    EXPECT_EQ(m.busTime.interval(), m.rt.settings.timing.AFTER_RECEPTION);

    capture.capture(Button::RemoteButtons);
    EXPECT_EQ(sent(), std::vector<QByteArray>{kScanFrame});
    answer(sonyCounts());
    // The third capture() compares the two replies; equal keys are stored as "$2#81" and emitted
    // once.
    capture.capture(Button::RemoteButtons);
    EXPECT_EQ(capture.memo.value(0), "Signal Captured Successfully");
    EXPECT_EQ(capture.remoteControllerCode, "$2#81");
    EXPECT_EQ(stored, QStringList{storedText(Button::RemoteButtons, "$2#81")});
    // The next scan starts at once.
    EXPECT_EQ(sent(), std::vector<QByteArray>{kScanFrame});
    // irctr is back at 0 after a completed comparison.
    EXPECT_EQ(capture.irctr, 0);
}

TEST_F(IrCaptureTest, ComparisonsThatStoreNothing) {
    const std::vector<int> none;  // no reply
    struct Case {
        const char* name;
        Button button;
        std::vector<int> first, second;
        const char* memo;
    };
    const Case cases[] = {
        {"two unknown signals", Button::ExternalCodes, unknownCounts(), unknownCounts(),
         "No IR code captured"},
        {"no reply twice", Button::ExternalCodes, none, none, "No IR code captured"},
        {"no second reply", Button::RemoteButtons, sonyCounts(), none, "No IR code captured"},
        {"two keys", Button::UserFunctions, sonyCounts(), sonyCounts(true),
         "IR signals not the same"},
    };
    // Each case runs two rounds and then the comparing capture(); an empty count list skips that
    // round's reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.irctr = 0;
        for (const auto* counts : {&c.first, &c.second}) {
            capture.capture(c.button);
            if (!counts->empty())
                answer(*counts);
        }
        capture.capture(c.button);
        EXPECT_EQ(capture.memo.value(0), QLatin1String(c.memo));
        // `stored` is never cleared between cases, so this checks that no case so far stored
        // anything.
        EXPECT_TRUE(stored.isEmpty());
        EXPECT_TRUE(capture.capturedIrCode.isEmpty());
        EXPECT_TRUE(capture.remoteControllerCode.isEmpty());
    }
}

TEST_F(IrCaptureTest, UserFunctionStopsAfterItsComparison) {
    // User functions show "Scaning RC Code" while waiting; each reply shows the $83 key.
    for (int i = 0; i < 2; ++i) {
        capture.capture(Button::UserFunctions);
        EXPECT_EQ(capture.caption(Button::UserFunctions), "Scaning RC Code");
        EXPECT_EQ(capture.memo.value(0), "Press Remote Controler button then \"Scan\" button");
        answer(sonyCounts(true));
        EXPECT_EQ(capture.caption(Button::UserFunctions), "#83");
    }
    // Drops the frames of both rounds so the next check sees only what the comparison sends.
    sent();
    capture.capture(Button::UserFunctions);
    EXPECT_EQ(stored, QStringList{storedText(Button::UserFunctions, "$2#83")});
    // Unlike the remote buttons, a stored user function starts no new scan.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(capture.caption(Button::UserFunctions), "Capture IR");
    // Nothing is awaited: a stray capture changes nothing.
    answer(sonyCounts());
    EXPECT_EQ(capture.caption(Button::UserFunctions), "Capture IR");
}

TEST_F(IrCaptureTest, WarningsFirmwareUploadsAndFileErrors) {
    m.config.model.settings.RCType = 2;  // "PHILIPS": a SONY key is warned of, unless external
    // One round per button; only RemoteButtons and UserFunctions add the remote-type warning.
    for (Button b : {Button::RemoteButtons, Button::UserFunctions, Button::ExternalCodes}) {
        capture.irctr = 0;
        capture.capture(b);
        answer(sonyCounts());
        EXPECT_EQ(capture.memo
                      .filter("Warning: Wrong Type of remote to contol Quartel (must be "
                              "SONYxx or PHILIPS) and must match \"Remote Type\" Settings")
                      .size(),
                  b == Button::ExternalCodes ? 0 : 1);
    }
    // While a firmware upload runs a reply is not taken.
    bool firmware = true;
    // Captures `firmware` by reference, so changing the local switches the check without a new
    // callback.
    capture.firmwareUploadRunning = [&firmware] { return firmware; };
    capture.capture(Button::ExternalCodes);
    // This reply is dropped during the upload, and the caption stays at scanning.
    answer(sonyCounts(true));
    EXPECT_EQ(capture.caption(Button::ExternalCodes), "Scan RC Code");
    firmware = false;
    // The capture still waits, so the next reply is decoded, but a folder now sits where ir2.txt
    // is written.
    QFile::remove(tmp.path("logs/ir2.txt"));
    tmp.mkdir("logs/ir2.txt");  // a folder in the file's place
    answer(sonyCounts(true));
    EXPECT_EQ(capture.caption(Button::ExternalCodes), "#83");
    // The write failure is logged once with the backslash path; ir.txt and the caption are still
    // produced.
    EXPECT_EQ(logged.filter("Error writing file: logs\\ir2.txt -> ").size(), 1);
    EXPECT_EQ(lines("logs/ir.txt").size(), 125);
}

TEST_F(IrCaptureTest, CountsStartAtTheMessage) {
    struct Case {
        const char* name;
        QByteArray block;
        int TCP_INDEX_INC;
        QStringList first;
    };
    const QByteArray sony = reply(sonyCounts());
    const Case cases[] = {
        {"after zero bytes", QByteArray(3, '\0') + sony, 0, {"2400", "600", "1200"}},
        {"behind the address block",
         test::bytes({0xfc, 0xfe, 0xfe}) + sony,
         3,
         {"2400", "600", "1200"}},
        {"a short block", reply(sonyCounts(), 2), 0, {"2400", "600", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Paired with each block: 3 for the three address bytes ahead of the reply, 0 otherwise.
        m.rt.flags.TCP_INDEX_INC = c.TCP_INDEX_INC;
        capture.capture(Button::ExternalCodes);
        m.bus.decoder.DecodeMessageBuff(c.block);
        const QStringList ir = lines("logs/ir.txt");
        ASSERT_EQ(ir.size(), 125);
        EXPECT_EQ(ir.mid(0, 3), c.first);
        // After the first three lines, the full reply has 26 - 3 = 23 nonzero counts left. The
        // short block sent only two, so none remain.
        EXPECT_EQ(ir.mid(3).filter(QRegularExpression("^[1-9]")).size(),
                  c.first[2] == "0" ? 0 : 23);
    }
}

TEST_F(IrCaptureTest, LearnsAnUnknownRemoteOnce) {
    // Whether or not the table adds the committed row to the rows it was loaded with.
    for (bool tableAdds : {false, true}) {
        SCOPED_TRACE(tableAdds);
        // Each pass starts from the 24 built-in rows and no commits, with a fresh capture.
        rows = builtInIrTimings();
        committed.clear();
        tableAddsRow = tableAdds;
        made = make();
        made->learnCode = true;
        for (int i = 0; i < 2; ++i) {
            made->capture(Button::ExternalCodes);
            answer(unknownCounts());
            EXPECT_EQ(made->memo.value(0),
                      "2 possibilities exist: Nr of Bits =17 , Stopbit = 0 ; and");
            EXPECT_EQ(made->caption(Button::ExternalCodes), "Unknown Remote Type");
        }
        // Two equal unknown replies commit exactly one row, numbered after the 24 built-ins: #25.
        ASSERT_EQ(committed.size(), 1u);
        EXPECT_EQ(committed[0].Name, "LEARNED#25");
    }
    // Not as the Linkel's companion.
    committed.clear();
    // `made` is still the capture of the last pass; with the companion flag the same signal
    // commits nothing.
    m.rt.flags.linkel_companion = true;
    made->capture(Button::ExternalCodes);
    answer(unknownCounts());
    EXPECT_TRUE(committed.empty());
}

}  // namespace
}  // namespace velmar
