/*
 * Checks the IR timing table from its SQLite file to the controller. irTimingImage is checked
 * slice by slice for its layout and for how durations become timer values. getosctype reads the
 * processor from the device's .prc file and yields the factors. IrTimingTable is run against
 * missing, existing, foreign and damaged files, a learned row and the 255-row limit, while a
 * separate Sql connection inspects the file. The last tests check the upload job built for the
 * loaded device and the QLUpdateIrTimings action on the full modules.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include "ir/ir_timing.h"
#include "ir/ir_timing_table.h"
#include "ir/ir_timings_upload.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/temp_root.h"
#include "support/test_modules.h"

namespace velmar {
namespace {

// A connection of the test's own to an SQLite file.
class Sql {
  public:
    // A UUID connection name lets several Sql objects and the table's own connection use the file
    // at once.
    explicit Sql(const QString& path) : name_(QUuid::createUuid().toString()) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.open();
    }
    ~Sql() {
        // The handle is reset before removeDatabase() so no QSqlDatabase still refers to the
        // connection when Qt drops it.
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool exec(const QString& sql) { return QSqlQuery(db_).exec(sql); }
    // Each row of the query as its values joined by ", ".
    QStringList rows(const QString& sql) {
        QSqlQuery q(db_);
        QStringList out;
        // A failed query becomes one "failed: ..." row, so a mismatch shows the statement.
        if (!q.exec(sql))
            return {QStringLiteral("failed: ") + sql};
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            out << values.join(QLatin1String(", "));
        }
        return out;
    }

  private:
    QString name_;
    QSqlDatabase db_;
};

QString hexAt(const QByteArray& b, int offset, int length) {
    return QString::fromLatin1(b.mid(offset, length).toHex(' '));
}

// Where the acceptance's zone frames find their bytes: frame k carries image bytes
// k*248 .. k*248+247 from its byte 5 on.
int frameByte(int frame, int byte) {
    // Example: frame 16, byte 151 is image byte 16 * 248 + 146 = 4114.
    return frame * 248 + byte - 5;
}

const IrTimingFactors kDefaultDevice{10, 8, 1.0};  // no ".prc": an 18F8723

TEST(IrTimingImage, Bytes) {
    IrTiming big;
    big.RepeatAfter = 60000;  // 75000 counts at 10/8: more than the timer holds
    big.HeaderH = -100;       // a learned duration below the calibration: no time at all
    big.MaxBits = 300;        // one-byte columns keep the low byte
    const std::vector<IrTiming> builtIn = builtInIrTimings();
    // Two-byte values are written low byte first as 65536 minus the timer count. SONY20's HeaderH
    // 2400 at 10/8 is 3000 counts, 65536 - 3000 = 0xF448, so "48 f4"; at 3/4 it is 1800, so f8 f8.
    // 75000 counts are held to 65535, giving 1, "01 00".
    const struct {
        const char* name;
        std::vector<IrTiming> rows;
        IrTimingFactors factors;
        int offset;
        int length;
        QString hex;
    } cases[] = {
        {"frame 0: HeaderH of rows 0..9", builtIn, kDefaultDevice, frameByte(0, 5), 20,
         "48 f4 48 f4 48 f4 c2 ea 01 eb 0e d4 00 00 00 00 00 00 f0 d8"},
        {"frame 16, bytes 151-152: DAEWOO's SpaceH 1812.5 rounds to even", builtIn, kDefaultDevice,
         frameByte(16, 151), 2, "ec f8"},
        {"the timer counts at 3/4", builtIn, {3, 4, 1.0}, 0, 2, "f8 f8"},  // 2400 -> 1800
        {"mmmm scales the count", builtIn, {3, 4, 0.5}, 0, 2, "7c fc"},    // 2400 -> 900
        {"rows past the table are zero", builtIn, kDefaultDevice, 48, 4, "00 00 00 00"},
        {"RepeatAfter 60000 is the longest time", {big}, kDefaultDevice, 6400, 2, "01 00"},
        {"a negative duration is none", {big}, kDefaultDevice, 0, 2, "00 00"},
        {"MaxBits keeps its low byte", {big}, kDefaultDevice, 1536, 1, "2c"},
        {"MultipleTimes of LG", builtIn, kDefaultDevice, 6912 + 23, 1, "03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The image has the same size whatever the number of rows.
        const QByteArray image = irTimingImage(c.rows, c.factors);
        ASSERT_EQ(image.size(), kIrTimingImageSize);
        EXPECT_EQ(hexAt(image, c.offset, c.length), c.hex);
    }
    // Frame 28, the last: the end of MultipleTimes (rows 32..255, zero), then 255s.
    const QByteArray image = irTimingImage(builtIn, kDefaultDevice);
    EXPECT_EQ(image.mid(frameByte(28, 5), 248), QByteArray(224, '\0') + QByteArray(24, '\xff'));
    // From irtimingmaxindex on, all 256 bytes are 0xFF.
    EXPECT_EQ(image.mid(irtimingmaxindex), QByteArray(256, '\xff'));
}

class IrTimingTest : public ::testing::Test {
  protected:
    IrTimingTest() {
        tmp.mkdir("logs");
        rt.log.setSink([this](const QString& l) { logged << l; });
    }
    QString table() const { return tmp.path("db/AllIR.db"); }
    // Hidden entries too, so any file left beside AllIR.db would show.
    QStringList dbFolder() const {
        return QDir(tmp.path("db"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    int loggedCount(const QString& part) const { return logged.filter(part).size(); }

    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    QStringList logged;
};

TEST_F(IrTimingTest, ProcessorTypeSetsTheFactors) {
    const struct {
        const char* prc;  // nullptr: no file
        const char* processor;
        IrTimingFactors factors;
    } cases[] = {
        {nullptr, "18F8723", {10, 8, 1.0}},
        {"18f8722\r\nsecond line\r\n", "18F8722", {10, 8, 1.0}},
        {"18F4620\r\n", "18F4620", {3, 4, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processor);
        // Clears the previous case's .prc; nullptr leaves the device without one.
        QFile::remove(tmp.path("devices aliases/55-1.prc"));
        if (c.prc)
            tmp.write("devices aliases/55-1.prc", c.prc);
        // The first line names the processor, upper-cased; no file means 18F8723. Of these three,
        // only the 18F4620 counts at 3/4.
        const OscType o = getosctype(rt, 55, 1);
        EXPECT_EQ(o.processor, c.processor);
        EXPECT_EQ(o.factors, c.factors);
    }
}

TEST_F(IrTimingTest, MissingTableIsBuiltWithTheBuiltInRows) {
    IrTimingTable t(rt);
    // With no file, the table is created, filled with the 24 built-in rows and loaded.
    ASSERT_TRUE(t.updateirtimeings());
    EXPECT_EQ(t.rows(), builtInIrTimings());
    EXPECT_EQ(dbFolder(), QStringList{"AllIR.db"});  // no temporary file left
    Sql sql(table());
    // The column names in their fixed order.
    EXPECT_EQ(sql.rows("SELECT name FROM pragma_table_info('AllIR')").join(" "),
              "Name HeaderH HeaderL FMod FModDuty MaxBits SpaceBit SpaceLength SpacePulseLength "
              "PulseH PulseL SpaceH SpaceL StopBit FooterH FooterL RepeatAfter MultipleTimes "
              "RepeatDelay");
    const QStringList rows = sql.rows("SELECT * FROM AllIR ORDER BY rowid");
    ASSERT_EQ(rows.size(), 24);
    EXPECT_EQ(rows[0],
              "SONY20, 2400, 600, 40, 25, 20, 255, 0, 0, 1200, 600, 600, 600, 0, 0, 0, 45000, 4, "
              "10000");
    EXPECT_EQ(rows[23],
              "LG, 4500, 4500, 38, 25, 32, 255, 0, 0, 560, 560, 1680, 560, 1, 0, 0, 50000, 3, "
              "10000");
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(IrTimingTest, ExistingTableIsLoadedAsItIs) {
    {
        // The block ends this table's life before the file is edited.
        IrTimingTable t(rt);
        ASSERT_TRUE(t.updateirtimeings());
    }
    {
        // Shrinks the table to two rows and changes one value through a separate connection,
        // closed at the block's end.
        Sql sql(table());
        ASSERT_TRUE(sql.exec("DELETE FROM AllIR WHERE rowid > 2"));
        ASSERT_TRUE(sql.exec("UPDATE AllIR SET HeaderH = 2500 WHERE rowid = 2"));
    }
    // Loading leaves the file byte for byte as it was: no rows are refilled or rewritten.
    const QByteArray before = tmp.read("db/AllIR.db");
    IrTimingTable t(rt);
    ASSERT_TRUE(t.updateirtimeings());
    ASSERT_EQ(t.maxirtimingcount(), 2);
    EXPECT_EQ(t.rows()[1].Name, "SONY15");
    EXPECT_EQ(t.rows()[1].HeaderH, 2500);
    EXPECT_EQ(tmp.read("db/AllIR.db"), before);
}

// An SQLite file holding what `sqlStatements` make.
QByteArray sqliteFile(const QString& dir, const QStringList& sqlStatements) {
    // A fresh file name per call, so each case has its own database.
    const QString path = dir + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The scope closes the connection before the bytes are read.
        Sql sql(path);
        for (const QString& s : sqlStatements)
            sql.exec(s);
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST_F(IrTimingTest, FileThatIsNoTimingTableIsLeftAlone) {
    tmp.mkdir("scratch");
    const QString scratch = tmp.path("scratch");
    QByteArray damaged = sqliteFile(scratch, {"CREATE TABLE AllIR (Name TEXT)"});
    damaged.replace(100, 200, QByteArray(200, '\x5a'));  // the schema page's header
    const struct {
        const char* name;
        QByteArray bytes;
        const char* cause;
    } cases[] = {
        {"empty", "", "the file is empty"},
        {"text", "SONY20;2400;600\r\n", "not an SQLite database"},
        {"other table", sqliteFile(scratch, {"CREATE TABLE Other (Name TEXT)"}),
         "no table \"AllIR\""},
        {"columns in another order",
         sqliteFile(scratch, {"CREATE TABLE AllIR (Name TEXT, HeaderL INTEGER, HeaderH INTEGER)"}),
         "the table \"AllIR\" has the columns Name, HeaderL, HeaderH"},
        {"damaged", damaged, ""},
    };
    // For each file in place of AllIR.db, loading must log one error with the cause and fall back
    // to the built-in rows. Learning is refused, and the file and folder stay untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.write("db/AllIR.db", c.bytes);
        logged.clear();
        clock.advanceMs(EventLog::kRepeatWindowMs + 1);  // the same failure is written again
        IrTimingTable t(rt);
        EXPECT_FALSE(t.updateirtimeings());
        ASSERT_EQ(loggedCount("Error opening IR table: db\\AllIR.db -> "), 1)
            << logged.join('\n').toStdString();
        // The damaged case has an empty cause, which every string contains, so only the error line
        // is checked there.
        EXPECT_TRUE(logged[0].contains(QLatin1String(c.cause))) << logged[0].toStdString();
        EXPECT_EQ(t.rows(), builtInIrTimings());
        EXPECT_FALSE(t.learn(builtInIrTimings()[0]));
        EXPECT_EQ(loggedCount("Error learning IR timing: db\\AllIR.db -> the table cannot be used"),
                  1);
        EXPECT_EQ(tmp.read("db/AllIR.db"), c.bytes);
        EXPECT_EQ(dbFolder(), QStringList{"AllIR.db"});
    }
}

TEST_F(IrTimingTest, LearnedRowIsCommittedAtOnce) {
    IrTimingTable t(rt);
    ASSERT_TRUE(t.updateirtimeings());
    // A copy of built-in row 11 with a new name and header becomes row 25, after the 24 built-ins.
    IrTiming learned = builtInIrTimings()[11];
    learned.Name = "LEARNED#25";
    learned.HeaderH = 5950;
    ASSERT_TRUE(t.learn(learned));
    EXPECT_EQ(t.maxirtimingcount(), 25);
    {
        Sql sql(table());  // another reader, while the table's connection is open
        EXPECT_EQ(sql.rows("SELECT Name, HeaderH FROM AllIR WHERE rowid = 25"),
                  QStringList{"LEARNED#25, 5950"});
    }
    // A table that another hand removed is built again before the row goes in.
    QFile::remove(table());
    ASSERT_TRUE(t.learn(learned));
    Sql sql(table());
    // The rebuilt file holds the 24 built-in rows plus the learned one.
    EXPECT_EQ(sql.rows("SELECT count(*) FROM AllIR"), QStringList{"25"});
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(IrTimingTest, TheControllerTakes255Rows) {
    const struct {
        int records;
        bool learns;
        int overLines;
    } cases[] = {{254, true, 0}, {255, false, 0}, {256, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        QFile::remove(table());
        {
            IrTimingTable t(rt);
            // createirtable() makes the file with its rows; the inserts continue from index 24, so
            // `records` is the total, and row i gets HeaderH i.
            ASSERT_TRUE(t.createirtable());
            Sql sql(table());
            // One transaction holds up to 256 - 24 = 232 inserts.
            ASSERT_TRUE(sql.exec("BEGIN"));
            for (int i = 24; i < c.records; ++i)
                ASSERT_TRUE(sql.exec(QString("INSERT INTO AllIR (Name, HeaderH) VALUES "
                                             "('LEARNED#%1', %2)")
                                         .arg(i + 1)
                                         .arg(i)));
            ASSERT_TRUE(sql.exec("COMMIT"));
        }
        logged.clear();
        clock.advanceMs(EventLog::kRepeatWindowMs + 1);
        IrTimingTable t(rt);
        EXPECT_TRUE(t.updateirtimeings());
        // At most 255 rows load: with 256 stored, the last loaded row's HeaderH is 254.
        EXPECT_EQ(t.maxirtimingcount(), std::min(c.records, 255));
        EXPECT_EQ(t.rows().back().HeaderH, std::min(c.records, 255) - 1);
        // Only more than 255 stored rows are logged.
        EXPECT_EQ(loggedCount("more than 255 records"), c.overLines);
        // Learning needs room for one more row, which only the 254-row case has.
        EXPECT_EQ(t.learn(IrTiming{}), c.learns);
        EXPECT_EQ(loggedCount("Error learning IR timing"), c.learns ? 0 : 1);
    }
}

class UpdateRemoteTimingsTest : public ::testing::Test {
  protected:
    UpdateRemoteTimingsTest() {
        tmp.mkdir("logs");
        m.rt.log.setSink([this](const QString& l) { logged << l; });
        tmp.write("com.cfg", "/dev/ttyUSB0\r\n115200\r\n");
        tmp.write("devices aliases/55-1.dev", test::joinedCrLf(test::kitchenDeviceLines()));
        m.load();
        m.scan();
        m.config.model.create();
    }
    test::TempRoot tmp;
    test::FakeClock clock;
    test::CaptureSerial serial;
    test::TestModules m{tmp.root(), clock, &serial};
    QStringList logged;
};

TEST_F(UpdateRemoteTimingsTest, JobOfTheLoadedDevice) {
    Configuration& model = m.config.model;
    m.config.initialWork();  // start-up builds the table
    EXPECT_TRUE(tmp.exists("db/AllIR.db"));

    // The job targets the picked Kitchen: flash zone 't', 7168 bytes, holding the image at the
    // default 10/8.
    const UploadJob job = m.ir.timings.remoteTimingsJob();
    EXPECT_EQ(job.kind, UploadJob::Kind::FlashZone);
    EXPECT_EQ(job.device, "Kitchen");
    EXPECT_EQ(job.target, (DeviceAddress{55, 1}));
    EXPECT_EQ(job.zone, 't');
    EXPECT_EQ(job.flashSize, 7168);
    EXPECT_EQ(job.image, irTimingImage(builtInIrTimings(), kDefaultDevice));
    // Building the job also sets the model's multiplier and divisor.
    EXPECT_EQ(model.MUL_IR_TIM, 10);
    EXPECT_EQ(model.DIV_IR_TIM, 8);

    // Another processor after an 18F8723 counts at 3/4 again.
    tmp.write("devices aliases/55-1.prc", "18F4620\r\n");
    // The .prc is read again for each job, so the new factors apply without reloading.
    EXPECT_EQ(m.ir.timings.remoteTimingsJob().image,
              irTimingImage(builtInIrTimings(), {3, 4, 1.0}));
    EXPECT_EQ(model.MUL_IR_TIM, 3);
    EXPECT_EQ(model.DIV_IR_TIM, 4);
}

TEST_F(UpdateRemoteTimingsTest, MaintenanceRequestRunsForTheNamedDevice) {
    ASSERT_TRUE(m.rt.actions.run("QLUpdateIrTimings", {"Kitchen"}));
    // The request runs a second later, with the device picked.
    const QString line = "Update IR Timings for Device: Kitchen\n";
    QDeadlineTimer deadline(10000);
    // Processes events until the log line appears, for up to 10 s.
    while (!logged.join("").contains(line) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(logged.join("").contains(line)) << logged.join("").toStdString();
    EXPECT_TRUE(m.config.engine.busy());  // the zone upload runs
    EXPECT_TRUE(tmp.exists("db/AllIR.db"));
}

}  // namespace
}  // namespace velmar
