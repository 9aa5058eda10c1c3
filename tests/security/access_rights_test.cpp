/*
 * Checks AccessRights, which keeps a device's card list and turns it into an image that the
 * configuration engine uploads. cardRecord packs a rights string and a 16-hex-digit identifier
 * into a fixed-size record. update builds the image and starts UploadEngine, which sends it in
 * 248-byte blocks. add and select edit the list in memory only. The card-reader commands send one
 * frame on the bus. The fixture loads the Kitchen device (55-1) with a serial port that captures
 * frames, and the model's changed signal makes AccessRights reload its cards.
 */
#include "security/access_rights.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <initializer_list>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// Spaced uppercase hex, so that a mismatch shows which byte differs.
QString hex(const QByteArray& b) {
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// A rights string granting the given positions.
QString rights(std::initializer_list<int> granted) {
    QString r(AccessRights::kRights, QLatin1Char('0'));
    for (int n : granted)
        r[n] = QLatin1Char('1');
    return r;
}

// The Kitchen (55-1) loaded, its cards in a model wired the way the configuration module wires
// it: read again at every pick.
class AccessRightsTest : public ::testing::Test {
  protected:
    AccessRightsTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l.trimmed(); });
        // These files must exist before start() loads the device.
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        QObject::connect(&model, &Configuration::changed, &acc, [this] { acc.load(); });
    }
    void start() {
        // Load, scan and create run in this order, and frames and log lines from them are then
        // cleared so each test sees only its own.
        m.load();
        m.scan();
        model.create();
        ASSERT_EQ(model.settings.DName, "Kitchen");
        serial.frames.clear();
        logged.clear();
    }
    // The controller confirms every block until the upload ends.
    void confirmAll() {
        // Each tick may send the next block. After every tick that leaves flash_buff_next false, a
        // BlockWritten confirmation is dispatched; 20 ticks bound the loop.
        UploadEngine& e = m.config.engine;
        for (int i = 0; i < 20 && e.busy(); ++i) {
            e.SendCfgTick();
            if (!e.flash_buff_next)
                m.bus.messages.dispatch(msg::BlockWritten{false});
        }
    }
    bool loggedLine(const QString& line) const { return !logged.filter(line).isEmpty(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    Configuration& model = m.config.model;
    AccessRights acc{m.rt, m.bus.port, m.events.commands, m.config.engine, model};
    QStringList logged;
};

TEST(CardRecord, RightsToBytes) {
    const QString id = "00000000DEADBEEF";
    const struct {
        std::initializer_list<int> granted;
        int at;
        int value;  // the record's only non-zero byte besides the identifier
    } cases[] = {
        {{0}, 0, 0x01},
        {{31}, 3, 0x80},
        {{32, 33, 34, 35, 36, 66, 67, 68, 94, 99}, 0, 0},  // no place in the record
        {{37, 65, 60, 63}, 5, 0x93},
        {{58, 61, 62}, 5, 0x64},
        {{64, 74}, 6, 0x41},
        // "External 17".."19" share the 10-second outputs 27..29: ORed, never added.
        {{69, 91}, 6, 0x02},
        {{70, 92}, 6, 0x04},
        {{93}, 6, 0x08},
        {{57}, 7, 0x80},
        {{42}, 8, 0x10},
        {{43, 49}, 9, 0x41},
        {{75}, 10, 0x01},
        {{90}, 11, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        QByteArray expected(AccessRights::kRecordSize, '\0');
        expected[c.at] = static_cast<char>(c.value);
        // The identifier always fills record bytes 12..19, parsed from its 16 hex digits.
        expected.replace(12, 8, QByteArray::fromHex("00000000DEADBEEF"));
        EXPECT_EQ(hex(AccessRights::cardRecord(rights(c.granted), id)), hex(expected));
    }
    // A short rights string grants what it has.
    EXPECT_EQ(AccessRights::cardRecord("1", id)[0], 1);
}

TEST_F(AccessRightsTest, UpdateByRequestWritesZoneA) {
    const QString card = "1 [00000000DEADBEEF] {" + rights({0}) + "}";
    tmp.write("devices aliases/55-1.acc", card.toLatin1() + "\r\n");
    start();
    m.config.requests.add(accessRightsRequests(acc));
    ASSERT_TRUE(m.rt.actions.run("QLUpdateAccessRights", {"Kitchen"}));
    UploadEngine& e = m.config.engine;
    QDeadlineTimer deadline(10000);  // the action runs a second later
    while (!e.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(e.busy()) << logged.join('\n').toStdString();
    // The first block waits a second, and its answer two.
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_EQ(e.SendCfg.interval(), 1000);
    EXPECT_FALSE(m.busTime.isActive());
    e.SendCfgTick();
    EXPECT_EQ(e.TimeOut.interval(), 2000);
    m.bus.messages.dispatch(msg::BlockWritten{false});
    confirmAll();

    // The image needs four 248-byte blocks. Each frame is 256 bytes: five header bytes ending with
    // the block number, 248 data bytes and three 0xFF.
    ASSERT_EQ(serial.frames.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const QByteArray& f = serial.frames[static_cast<std::size_t>(k)];
        ASSERT_EQ(f.size(), 256);
        EXPECT_EQ(hex(f.left(5)), QStringLiteral("FD 37 01 61 0%1").arg(k));
        EXPECT_EQ(f.right(3), QByteArray(3, '\xFF'));
    }
    QByteArray block0(248, '\0');
    block0[0] = 1;
    block0.replace(12, 8, QByteArray::fromHex("00000000DEADBEEF"));
    EXPECT_EQ(hex(serial.frames[0].mid(5, 248)), hex(block0));
    // The last block carries image bytes 744..990, then one byte past the image.
    EXPECT_EQ(serial.frames[3].mid(5, 248), QByteArray(247, '\0') + '\xFF');
    EXPECT_TRUE(loggedLine("Flash zone Upgraded Succesfully: 4/4blocks"))
        << logged.join('\n').toStdString();
    // The upload does not rewrite the card file.
    EXPECT_EQ(tmp.read("devices aliases/55-1.acc"), card.toLatin1() + "\r\n");
}

TEST_F(AccessRightsTest, CardsLeftOutOfTheImage) {
    start();
    for (int k = 0; k < 35; ++k)
        acc.cards << QStringLiteral("%1 [00000000000000%2] {1}").arg(k).arg(k, 2, 16, QChar('0'));
    acc.cards[2] = "2 [DEADBEEF] {1}";          // no full identifier
    acc.cards[4] = "4 [00000000000000GG] {1}";  // not hexadecimal
    ASSERT_EQ(acc.update(), QString());
    const QByteArray image = m.config.engine.running().image;
    ASSERT_EQ(image.size(), AccessRights::kImageSize);
    for (int k : {0, 1, 3, 32}) {
        EXPECT_EQ(image[30 * k], 1) << k;
        EXPECT_EQ(image[30 * k + 19], static_cast<char>(k)) << k;
    }
    EXPECT_EQ(image.mid(60, 30), QByteArray(30, '\0'));
    EXPECT_EQ(image.mid(120, 30), QByteArray(30, '\0'));
    EXPECT_EQ(image.mid(990), QByteArray(1, '\0'));  // no 34th card in the last byte
    const QString prefix = "Left out of the upload: devices aliases\\55-1.acc -> ";
    // Cards 2 and 4 have unusable identifiers and cards 33 and 34 find no place. Each of the four
    // is logged once with its line and left out, and slots 2 and 4 stay zero.
    for (int k : {2, 4, 33, 34})
        EXPECT_TRUE(loggedLine(prefix + acc.cards[k])) << k;
    EXPECT_EQ(logged.filter("Left out of the upload").size(), 4);
    // Kept in the list and in the file.
    EXPECT_TRUE(tmp.read("devices aliases/55-1.acc").contains("2 [DEADBEEF] {1}\r\n"));
}

TEST_F(AccessRightsTest, AddReplacesTheSameIdentifier) {
    tmp.write("devices aliases/55-1.acc",
              "1 [00000000DEADBEEF] {1}\r\n\r\n2 [0000000000000002] {01}\r\n");
    start();
    ASSERT_EQ(acc.cards.size(), 2);  // a blank line is no card
    // select copies a card into cardNr, cardName and flags, with flag n taken from character n of
    // its rights string.
    acc.select(1);
    EXPECT_EQ(acc.cardNr, "2");
    EXPECT_EQ(acc.cardName, "0000000000000002");
    EXPECT_TRUE(!acc.flags[0] && acc.flags[1] && !acc.flags[2]);

    acc.select(0);
    acc.cardNr = "7";
    acc.flags[0] = false;
    acc.flags[99] = true;
    // The card keeps the identifier of card 0 under number 7. The old entry is removed and the new
    // one is appended, so the list still holds two cards, with its rights written at full length.
    ASSERT_TRUE(acc.add());
    EXPECT_EQ(acc.cards, (QStringList{"2 [0000000000000002] {01}",
                                      "7 [00000000DEADBEEF] {" + rights({99}) + "}"}));

    const struct {
        const char* number;
        const char* name;
    } refused[] = {{"", "0000000000000009"}, {"9", ""}, {"9] {1", "0000000000000009"}};
    for (const auto& c : refused) {
        acc.cardNr = c.number;
        acc.cardName = c.name;
        EXPECT_FALSE(acc.add()) << c.number;
    }
    EXPECT_EQ(acc.cards.size(), 2);
    // Nothing is saved before "Update".
    EXPECT_TRUE(tmp.read("devices aliases/55-1.acc").startsWith("1 [00000000DEADBEEF]"));
}

TEST_F(AccessRightsTest, CardCommandsPauseAfterwardsAndWaitForUploads) {
    start();
    // Starts bus time, so the checks below can see each command reset it to 60 s.
    m.busTime.cycleNext(BusTime::Branch::Normal, 3000);
    const struct {
        QString (AccessRights::*action)();
        const char* text;
    } cases[] = {{&AccessRights::initCardReader, "eRDRINI"},
                 {&AccessRights::createCard, "eCRDINI"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        serial.frames.clear();
        EXPECT_EQ((acc.*c.action)(), QString());
        ASSERT_EQ(serial.frames.size(), 1u);
        // Each command is one frame: the bytes 7, 55, 1 followed by the command text.
        EXPECT_EQ(serial.frames[0], test::bytes({7, 55, 1}) + c.text);
        EXPECT_EQ(m.busTime.interval(), 60000);
        EXPECT_TRUE(m.busTime.isActive());
    }

    // While an upload runs nothing else goes out, and the upload goes on untouched.
    ASSERT_EQ(acc.update(), QString());
    serial.frames.clear();
    acc.cards << "1 [00000000DEADBEEF] {1}";
    for (const auto& c : cases)
        EXPECT_EQ((acc.*c.action)(), "another upload is running");
    // Every command and a second update are refused with the same message and logged, and no frame
    // goes out. The card added after the first update does not reach the running image.
    EXPECT_EQ(acc.update(), "another upload is running");
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_TRUE(
        loggedLine("Upload refused: devices aliases\\55-1.acc -> Kitchen: another upload "
                   "is running"));
    EXPECT_TRUE(loggedLine("Init Card Reader refused: Kitchen -> another upload is running"));
    EXPECT_EQ(m.config.engine.running().image, QByteArray(AccessRights::kImageSize, '\0'));
    EXPECT_EQ(tmp.read("devices aliases/55-1.acc"), QByteArray());
}

}  // namespace
}  // namespace velmar
