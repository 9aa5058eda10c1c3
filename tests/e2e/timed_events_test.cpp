// Timed events as a user meets them: the event table's records uploaded into a controller that
// restarts ("/e"), the table rebuilt from its backup (missing, damaged, or by a request), and
// due scheduled event files run on the bus.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>

#include "e2e_fixture.h"
#include "event_tools/event_backup.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

// The Kitchen's "Fan On" every Monday at 07:30.
EventRecord fanOn() {
    EventRecord r;
    r.Device_Name = "Kitchen";
    r.Device_Type = "Quartel";
    r.AdrH = 55;
    r.AdrL = 1;
    r.Event_Name = "Fan On";
    r.Signal_ID = "O3";
    r.Signal_Name = "Fan";
    r.Signal_State = "1";
    r.Tim = "07:30";
    r.Dat = "** *** **** (Mon)";
    r.Mi = 30;
    r.Ho = 7;
    r.DOW = 2;
    r.Under = 0;
    r.Over = 100;
    r.Event_ID = 1;
    r.Arg1 = 3;
    r.Arg2 = 1;
    return r;
}

class TimedEventsE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(55, 1, "Kitchen");
    }
    // The eleven flash tables of the record, as they go out on the wire.
    static std::vector<QByteArray> tables() {
        const int firsts[11] = {30, 7, 0, 2, 0, 0, 1, 3, 1, 0, 0};
        std::vector<QByteArray> out;
        for (int t = 0; t < 11; ++t) {
            QByteArray f = bytes({0xFC, 0x37, 0x01, 0x30 + t, firsts[t]});
            f += QByteArray(250, '\xFF');
            out.push_back(f);
        }
        return out;
    }
    // Announces restarts until the upload's first table went out (the start-up phase must be
    // over first).
    bool restartUntilUploaded() {
        QDeadlineTimer deadline(60000);
        const QByteArray first = tables().front();
        while (!deadline.hasExpired()) {
            if (!sim.announceRestart({55, 1}))
                return false;
            if (waitForFrame(first, 4000))
                return true;
        }
        return false;
    }
    void uploadAfterRestart(const QByteArray& table);
};

// With "/e", a controller that announces its restart gets its records from the table, which
// is rebuilt from the backup when it is missing or damaged (`table`: the file's bytes, empty
// for none). Each case is its own test: one takes about half a minute of start-up.
void TimedEventsE2e::uploadAfterRestart(const QByteArray& table) {
    const QByteArray backup = encodeEventRecord(fanOn());
    tmp.write("events/All/events.dbs", backup);
    if (!table.isEmpty())
        tmp.write("db/events.db", table);
    startVelmar({"/nd", "/e"});
    ASSERT_TRUE(restartUntilUploaded()) << output().toStdString() << framesText();
    for (const QByteArray& t : tables())
        ASSERT_TRUE(waitForFrame(t, 15000)) << framesText();
    ASSERT_TRUE(waitForLog("Write Events Complete", 15000)) << output().toStdString();
    // The tables went out in order, after the restart's set-time frames.
    std::vector<std::int64_t> at;
    for (const QByteArray& t : tables())
        at.push_back(framesEqual(t).back().timeUs);
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    // Polls resume.
    const QByteArray poll = bytes({1, 55, 1, 'q'});
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& f : sim.frames())
                if (f.timeUs > at.back() && f.bytes == poll)
                    return true;
            return false;
        },
        20000))
        << framesText();
    if (!table.isEmpty()) {
        EXPECT_EQ(tmp.read("db/events.db.bad"), table);
        EXPECT_TRUE(output().contains("Error opening the event table: db\\events.db -> "));
    }
    EXPECT_EQ(stopVelmar(), 0);
    EXPECT_EQ(tmp.read("events/All/events.dbs"), backup);
    EXPECT_TRUE(tmp.read("db/events.db").startsWith("SQLite format 3"));
}

TEST_F(TimedEventsE2e, RestartedControllerGetsItsTablesFromTheBackup) {
    uploadAfterRestart({});
}

TEST_F(TimedEventsE2e, ADamagedTableIsKeptAsideAndRebuilt) {
    uploadAfterRestart("not a table\r\n");
}

TEST_F(TimedEventsE2e, RecoverRequestRestoresTheTableAndDueFilesRun) {
    EventRecord second = fanOn();
    second.Event_Name = "Lights On";
    tmp.write("events/All/events.dbs", encodeEventRecord(fanOn()) + encodeEventRecord(second));
    // One due scheduled file, one for later.
    const QByteArray direct =
        "Kitchen; Lights On\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
        "Direct Event Dont change this file\r\n55\r\n1\r\n1\r\n1\r\n1\r\n0\r\n0\r\n";
    tmp.write("emails/schedule/due.run", direct);
    tmp.write("emails/schedule/later.run", direct);
    const QDateTime now = QDateTime::currentDateTime();
    {
        QFile due(tmp.path("emails/schedule/due.run"));
        ASSERT_TRUE(due.open(QIODevice::ReadWrite));
        ASSERT_TRUE(due.setFileTime(now.addSecs(-60), QFileDevice::FileModificationTime));
        QFile later(tmp.path("emails/schedule/later.run"));
        ASSERT_TRUE(later.open(QIODevice::ReadWrite));
        ASSERT_TRUE(later.setFileTime(now.addSecs(3600), QFileDevice::FileModificationTime));
    }
    startVelmar({"/nd"});
    // The due file runs as a direct event: "eEV" and its five bytes, gone after "lEXEC".
    ASSERT_TRUE(waitForFrame(bytes({0x08, 0x37, 0x01, 'e', 'E', 'V', 1, 1, 1, 0, 0}), 40000))
        << output().toStdString() << framesText();
    EXPECT_TRUE(waitFor([&] { return !tmp.exists("emails/due.run"); }, 20000));
    EXPECT_TRUE(tmp.exists("emails/schedule/later.run"));
    EXPECT_FALSE(tmp.exists("emails/schedule/due.run"));

    ASSERT_TRUE(waitForFile("maintanance/support PC - EventsRecover.run"));
    QFile::remove(tmp.path("db/events.db"));
    tmp.write("emails/support PC - EventsRecover.run",
              tmp.read("maintanance/support PC - EventsRecover.run"));
    ASSERT_TRUE(waitForLog("Events database recovered: 2 records", 30000))
        << output().toStdString();
    EXPECT_TRUE(tmp.read("db/events.db").startsWith("SQLite format 3"));
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
