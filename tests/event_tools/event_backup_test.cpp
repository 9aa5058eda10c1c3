/*
 * Checks the fixed-size binary form of an event record and the backup file made of such records
 * laid end to end. encodeEventRecord is checked byte for byte and on edge values, and
 * decodeEventRecord by round trip and by over-long length bytes. readEventBackup is checked on
 * whole and torn files and on paths it must refuse. writeEventBackup is checked for skipping
 * records and creating folders, with all files kept in a test::TempRoot.
 */
#include "event_tools/event_backup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "support/temp_root.h"

namespace velmar {
namespace {

// Bytes given as hex pairs, "05 30 37".
QByteArray hex(const char* pairs) {
    // Spaces are removed before QByteArray::fromHex, so the pairs can be written apart for
    // reading.
    return QByteArray::fromHex(QByteArray(pairs).replace(' ', ""));
}

// The Kitchen's fan, on at 07:30 every Monday.
EventRecord kitchenFan() {
    // One fully filled record that the tests copy and then edit.
    EventRecord r;
    r.Tim = "07:30";
    r.Dat = "** *** **** (Mon)";
    r.Event_Name = "Fan On";
    r.Mi = 30;
    r.Ho = 7;
    r.DOW = 2;
    r.Signal_State = "1";
    r.Signal_ID = "O3";
    r.Signal_Name = "Fan";
    r.Under = 0;
    r.Over = 100;
    r.Device_Name = "Kitchen";
    r.AdrH = 55;
    r.AdrL = 1;
    r.Device_Type = "Quartel";
    r.Event_ID = 1;
    r.Arg1 = 3;
    r.Arg2 = 1;
    return r;
}

TEST(EventBackup, EncodesTheRecordByteForByte) {
    // Starts all zero, so every byte that no put call sets must be zero in the encoding; gaps
    // between fields and unused room inside text fields are checked that way too.
    QByteArray expected(kEventRecordBytes, '\0');
    const auto put = [&](int offset, const char* pairs) {
        const QByteArray b = hex(pairs);
        expected.replace(offset, b.size(), b);
    };
    put(0, "05 30 37 3A 33 30");                                       // "07:30"
    put(21, "11 2A 2A 20 2A 2A 2A 20 2A 2A 2A 2A 20 28 4D 6F 6E 29");  // "** *** **** (Mon)"
    put(40, "06 46 61 6E 20 4F 6E");                                   // "Fan On"
    put(122, "1E 00 07 00 00 00 02 00 00 00 00 00");  // minute, hour, day, weekday, month, year
    put(134, "01 31");                                // signal state "1"
    put(151, "02 4F 33");                             // "O3"
    put(167, "03 46 61 6E");                          // "Fan"
    put(216, "00 00 00 00 00 00 59 40");              // 100.0
    put(224, "07 4B 69 74 63 68 65 6E");              // "Kitchen"
    put(266, "37 00 01 00");                          // 55-1
    put(270, "07 51 75 61 72 74 65 6C");              // "Quartel"
    put(292, "01 00 03 00 01 00 00 00 00 00");        // event 1, arguments 3 1 0 0
    EXPECT_EQ(encodeEventRecord(kitchenFan()).toHex(' '), expected.toHex(' '));
}

TEST(EventBackup, EncodesEdgeValues) {
    // Each case edits one field of the fan record and checks only the bytes at offset, leaving the
    // rest to the byte-for-byte test.
    struct Case {
        const char* name;
        std::function<void(EventRecord&)> edit;
        int offset;
        const char* bytes;
    };
    // In the first three cases the last expected byte lies past the new text: 0x11 at offset 21 is
    // the unchanged first byte of the date field, so the time stops at 20 characters, and the
    // trailing 00 shows the shorter text clears what was left of the fan value; integers out of
    // range are clamped to 32767 and -32768, low byte first.
    const Case cases[] = {
        {"time cut at 20 characters", [](EventRecord& r) { r.Tim = "0123456789abcdefghijKLMN"; }, 0,
         "14 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 67 68 69 6A 11"},
        {"Windows-1250 text", [](EventRecord& r) { r.Device_Name = QString::fromUtf8("Łódź"); },
         224, "04 A3 F3 64 9F 00"},
        {"a character outside the code page", [](EventRecord& r) { r.Signal_ID = "\u2713"; }, 151,
         "01 3F 00"},
        {"a number above 32767 is clamped", [](EventRecord& r) { r.Mi = 40000; }, 122, "FF 7F"},
        {"a number below -32768 is clamped", [](EventRecord& r) { r.Arg4 = -40000; }, 300,
         "00 80 00 00"},
        {"a negative number", [](EventRecord& r) { r.AdrL = -1; }, 268, "FF FF"},
        {"a negative double", [](EventRecord& r) { r.Under = -1.5; }, 208,
         "00 00 00 00 00 00 F8 BF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecord r = kitchenFan();
        c.edit(r);
        const QByteArray expected = hex(c.bytes);
        const QByteArray encoded = encodeEventRecord(r);
        // ASSERT stops at the first case whose encoding has the wrong size instead of comparing a
        // short slice.
        ASSERT_EQ(encoded.size(), kEventRecordBytes);
        EXPECT_EQ(encoded.mid(c.offset, expected.size()).toHex(' '), expected.toHex(' '));
    }
    // Neither the key nor the options are part of the record.
    EventRecord keyed = kitchenFan();
    keyed.Idx = 99;
    keyed.Options = 1;
    EXPECT_EQ(encodeEventRecord(keyed), encodeEventRecord(kitchenFan()));
}

TEST(EventBackup, DecodesWhatWasEncoded) {
    EventRecord polish = kitchenFan();
    polish.Device_Name = QString::fromUtf8("Łazienka");
    polish.Event_Name = QString::fromUtf8("Włącz wentylator");
    polish.Under = -12.25;
    polish.Over = 1e300;
    polish.Ye = 26;
    polish.Mo = 12;
    polish.DOM = 31;
    polish.Arg3 = -32768;
    polish.Arg4 = 32767;
    // Covers Windows-1250 letters in two text fields, the 16-bit limits -32768 and 32767, a
    // negative and a very large double, and a default-constructed record, each of which must come
    // back equal.
    for (const EventRecord& r : {kitchenFan(), polish, EventRecord{}}) {
        EXPECT_EQ(decodeEventRecord(encodeEventRecord(r).constData()), r);
    }
}

// A length byte larger than a field's room is capped at that room: the time text spans offsets 1
// to 20 before the date at 21, and the signal identifier 152 to 166 before the signal name at 167.
TEST(EventBackup, LengthByteBeyondTheFieldReadsTheWholeField) {
    QByteArray bytes = encodeEventRecord(kitchenFan());
    bytes[0] = char(0xFF);   // time: room for 20
    bytes[151] = char(200);  // signal identifier: room for 15
    bytes.replace(152, 15, "ABCDEFGHIJKLMNO");
    const EventRecord r = decodeEventRecord(bytes.constData());
    // The capped read keeps the 15 zero bytes after "07:30", so the time comes back as 20
    // characters.
    EXPECT_EQ(r.Tim, QString::fromLatin1("07:30\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    // The fields that follow decode unchanged, so an over-long length byte does not shift later
    // offsets.
    EXPECT_EQ(r.Dat, "** *** **** (Mon)");
    EXPECT_EQ(r.Signal_ID, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(r.Signal_Name, "Fan");
}

TEST(EventBackup, ReadsWholeRecordsAndReportsTheRest) {
    test::TempRoot tmp;
    EventRecord second = kitchenFan();
    second.Event_Name = "Fan Off";
    const QByteArray two = encodeEventRecord(kitchenFan()) + encodeEventRecord(second);
    struct Case {
        const char* name;
        QByteArray bytes;
        std::size_t records;
        qsizetype torn;
    };
    // Bytes after the last whole record are counted in tornBytes rather than failing the read; 303
    // bytes make no record and count as torn, and an empty file reads with nothing torn.
    const Case cases[] = {
        {"two records", two, 2, 0},
        {"a torn tail", two + QByteArray(17, 'x'), 2, 17},
        {"less than a record", QByteArray(303, '\0'), 0, 303},
        {"empty", QByteArray(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten on each pass, so each case reads only its own bytes.
        tmp.write("events.dbs", c.bytes);
        QString error;
        const auto read = readEventBackup(tmp.path("events.dbs"), &error);
        ASSERT_TRUE(read) << error.toStdString();
        EXPECT_EQ(read->records.size(), c.records);
        EXPECT_EQ(read->tornBytes, c.torn);
        if (c.records == 2) {
            EXPECT_EQ(read->records[1], second);
        }
    }
}

TEST(EventBackup, RefusesWhatCannotBeRead) {
    test::TempRoot tmp;
    tmp.mkdir("folder.dbs");
    {
        QFile big(tmp.path("big.dbs"));  // sparse: costs no disk
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One byte over kMaxEventBackupBytes is enough to be refused by size.
        ASSERT_TRUE(big.resize(kMaxEventBackupBytes + 1));
    }
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.dbs", "file not found"},
        {"folder.dbs", "not a regular file"},
        {"big.dbs", "larger than"},
    };
    // Each refusal returns a result that tests false and an error containing the reason phrase.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QString error;
        EXPECT_FALSE(readEventBackup(tmp.path(c.file), &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    }
}

TEST(EventBackup, WritesAllButTemporaryRecords) {
    test::TempRoot tmp;
    EventRecord macro = kitchenFan();
    macro.Event_Name = "from a macro";
    // Options 1 marks the record to be left out; the other two must be written in their given
    // order.
    macro.Options = 1;
    EventRecord last = kitchenFan();
    last.Device_Name = "Hall";
    const QString path = tmp.path("events/All/events.dbs");  // the folders do not exist yet
    QString error;
    ASSERT_TRUE(writeEventBackup(path, {kitchenFan(), macro, last}, &error)) << error.toStdString();
    EXPECT_EQ(tmp.read("events/All/events.dbs"),
              encodeEventRecord(kitchenFan()) + encodeEventRecord(last));

    // A regular file standing where a folder is needed makes the write fail with a message.
    tmp.write("file", "x");
    EXPECT_FALSE(writeEventBackup(tmp.path("file/events.dbs"), {kitchenFan()}, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace velmar
