/*
 * Tests the scheduler of timed events: checkvaliddate, scheduleOccurrences turning a
 * dash-separated schedule into sorted times, and the Scheduler inside the full module stack. A
 * request is written as emails/r1.run and taken by EventFiles::step. It ends up as one dated .run
 * file per occurrence in emails/schedule, and each file's modification time is set to its
 * occurrence. ExecScheduledEvents later moves due files back into emails, where a further step
 * sends them, and it moves older piled-up files into emails/schedule/missed. A fake clock supplies
 * "now", so each test sets or advances it before the scheduler runs.
 */
#include "events/scheduler.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/receive_rig.h"

namespace velmar {
namespace {

// A local date and time in the process's time zone; occurrences are compared with it in
// milliseconds since the epoch.
QDateTime at(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Builds a direct event file the way the tests expect the scheduler to write it: the title line,
// eight empty lines, the marker line, then one number per line, with every line ending in CRLF.
// For Lights On of 55-1 the tests pass 55, 1, 1, 1, 1, 0, 0.
QByteArray directFile(const QString& title, std::initializer_list<int> numbers) {
    QByteArray out = title.toLatin1() + "\r\n";
    for (int i = 0; i < 8; ++i)
        out += "\r\n";
    out += "Direct Event Dont change this file\r\n";
    for (int n : numbers)
        out += QByteArray::number(n) + "\r\n";
    return out;
}

// A data root like TempRoot's, but in memory where the machine has a memory file system: the
// tests write tens of thousands of files.
class MemoryRoot {
  public:
    // Uses /dev/shm when it is writable and the system temp folder otherwise. QTemporaryDir
    // replaces the trailing XXXXXX with a unique suffix and removes the folder, with its contents,
    // when the root is destroyed.
    MemoryRoot()
        : dir_((QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                   : QDir::tempPath()) +
               QStringLiteral("/velmar-test-XXXXXX")) {}
    // Ends in a slash, so relative paths are joined by plain concatenation.
    QString root() const { return dir_.path() + QLatin1Char('/'); }
    QString path(const QString& relative) const { return root() + relative; }
    // Creates any missing parent folders first. If the file cannot be opened, the write is skipped
    // without a report, so a test that needs the file must check for it.
    void write(const QString& relative, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    // A missing or unreadable file reads as an empty array, the same as an empty file.
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(path(relative)); }
    void mkdir(const QString& relative) const { QDir().mkpath(path(relative)); }

  private:
    QTemporaryDir dir_;
};

// Holds the members that ReceiveRig's constructor takes. Parts is listed as a base before
// ReceiveRig, so it is constructed first, and the root, clock and serial capture already exist
// when the rig receives them.
struct Parts {
    MemoryRoot tmp;
    // Sunday 2026-12-13 at 10:00, the "now" that most expectations below are counted from.
    test::FakeClock clock{at(2026, 12, 13, 10, 0)};
    test::CaptureSerial serial;
    QStringList logged;
};

// The Kitchen (55-1) with "Lights On" (output 1 on), "Lights Off" and "Fan On" (output 2 on),
// the program's modules over it: requests go the whole way through the event files.
class SchedulerTest : public ::testing::Test, protected Parts, public test::ReceiveRig {
  protected:
    // files and scheduler are references into the rig's module tree, bound after ReceiveRig is
    // built. The Kitchen's four event files describe the same three events in the same order, one
    // per line: output ids, names, a second name list and states.
    SchedulerTest()
        : ReceiveRig(tmp.root(), clock, &serial),
          files(modules.events.files),
          scheduler(modules.events.scheduler) {
        tmp.mkdir("logs");
        tmp.mkdir("emails");
        addDevice(55, 1, "Kitchen");
        tmp.write("events/Quartel/55-1.iev", "O1\r\nO1\r\nO2\r\n");
        tmp.write("events/Quartel/55-1.lev", "Lights On\r\nLights Off\r\nFan On\r\n");
        tmp.write("events/Quartel/55-1.nev", "Lights On\r\nLights Off\r\nFan On\r\n");
        tmp.write("events/Quartel/55-1.sev", "1\r\n0\r\n1\r\n");
        // The device and event files must be in place before the registry scan and the table
        // build, which read them.
        registry.scanDevices();
        modules.events.tablesBuilt();
        // The text of each line, without its time stamp.
        log.setSink([this](const QString& line) {
            // Keeps the text after the six-character " :    " separator and drops the last
            // character, so the list holds the bare messages that the tests compare.
            logged << line.mid(line.indexOf(QLatin1String(" :    ")) + 6).chopped(1);
        });
    }

    // Every call reuses the name r1.run, so the previous request must already be gone; the second
    // assertion checks that the step deleted it.
    void request(const QByteArray& line) {
        tmp.write("emails/r1.run", line + "\r\n");
        ASSERT_TRUE(files.step().taken);
        ASSERT_FALSE(tmp.exists("emails/r1.run"));
    }
    QStringList list(const QString& dir) const {
        return QDir(tmp.path(dir)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    std::int64_t mtime(const QString& relative) const {
        return QFileInfo(tmp.path(relative)).lastModified().toMSecsSinceEpoch();
    }
    // Sets the access and modification times to the same whole second. The scheduler treats the
    // modification time as the due time.
    void setMtime(const QString& relative, const QDateTime& t) {
        const timeval tv[2] = {{static_cast<time_t>(t.toSecsSinceEpoch()), 0},
                               {static_cast<time_t>(t.toSecsSinceEpoch()), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(tmp.path(relative)).constData(), tv), 0);
    }
    // Creates a file due at t, as if written by the scheduler or by another program, holding the
    // Kitchen's Lights On.
    void writeDated(const QString& relative, const QDateTime& t) {
        tmp.write(relative, directFile("Kitchen; Lights On", {55, 1, 1, 1, 1, 0, 0}));
        setMtime(relative, t);
    }
    // Counts logged lines that contain the part rather than lines equal to it, so a message with a
    // variable tail still counts.
    int count(const QString& part) const {
        return static_cast<int>(std::count_if(logged.begin(), logged.end(),
                                              [&](const QString& l) { return l.contains(part); }));
    }

    EventFiles& files;
    Scheduler& scheduler;
};

// Gregorian rules apply: 2000 is a leap year as a multiple of 400, and 2100 is not, being a
// multiple of 100 only. Month 13 and day 0 fail as out of range.
TEST(CheckValidDate, MonthLengthsAndLeapYears) {
    const struct {
        int y, m, d;
        bool valid;
    } cases[] = {{2028, 2, 29, true},  {2026, 2, 29, false}, {2000, 2, 29, true},
                 {2100, 2, 29, false}, {2026, 2, 28, true},  {2026, 4, 31, false},
                 {2026, 12, 31, true}, {2026, 13, 1, false}, {2026, 1, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(checkvaliddate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
}

// The fields are year-month-day-weekday-hour-minute. A 0 in year, month or day matches any value,
// weekday 0 matches every day, and weekday 2 is Monday and 3 Tuesday. An hour of 24 means every
// hour and a minute of 60 every minute. The third argument caps the list, and more tells whether
// the cap cut it short.
TEST(ScheduleOccurrences, FieldsWildcardsAndFallbacks) {
    const QDateTime now = at(2026, 12, 13, 10, 0);  // a Sunday
    const struct {
        const char* schedule;
        int count;
        QDateTime first;  // of the first occurrence, when there is one
        QDateTime last;
    } cases[] = {
        {"2030-1-1-0-8-0", 1, at(2030, 1, 1, 8, 0), at(2030, 1, 1, 8, 0)},
        {"0-2-29-0-12-0", 1, at(2028, 2, 29, 12, 0), at(2028, 2, 29, 12, 0)},
        // Minutes ago: written (it runs at the next minute); two days ago: nothing.
        {"2026-12-13-0-9-55", 1, at(2026, 12, 13, 9, 55), at(2026, 12, 13, 9, 55)},
        {"2026-12-11-0-10-0", 0, {}, {}},
        // Of the past day only the latest hour, then every hour to come today.
        {"2026-12-13-0-24-0", 14, at(2026, 12, 13, 10, 0), at(2026, 12, 13, 23, 0)},
        {"2030-1-1-3-8-0", 1, at(2030, 1, 1, 8, 0), at(2030, 1, 1, 8, 0)},  // a Tuesday
        {"2030-1-1-4-8-0", 0, {}, {}},
        // Out-of-range numbers take their fallbacks.
        {"2030-13-40-0-25-61", 1, at(2030, 1, 1, 0, 0), at(2030, 1, 1, 0, 0)},
        {"1999-1-1-0-8-0", 0, {}, {}},  // 2008
        {"2030-2-30-0-8-0", 0, {}, {}},
        // A day of week other than "0" that is no weekday filters everything out.
        {"2030-1-1-9-8-0", 0, {}, {}},
        {"2030-1-1-00-8-0", 0, {}, {}},
        {"2030-1-1", 0, {}, {}},
        // Missing hour and minute are 0; fields after the sixth are ignored.
        {"2030-1-1-0", 1, at(2030, 1, 1, 0, 0), at(2030, 1, 1, 0, 0)},
        {"2030-1-1-0-8-0-9-9", 1, at(2030, 1, 1, 8, 0), at(2030, 1, 1, 8, 0)},
        {" 2030 -1-1- 0 -8-0", 1, at(2030, 1, 1, 8, 0), at(2030, 1, 1, 8, 0)},
        {"", 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule);
        // The cap of 40000 is above every count in the table, so more must be false here.
        const auto o = scheduleOccurrences(QString::fromLatin1(c.schedule), now, 40000);
        ASSERT_EQ(o.list.size(), c.count);
        EXPECT_FALSE(o.more);
        if (c.count == 0)
            continue;
        EXPECT_EQ(o.list.first().ms, c.first.toMSecsSinceEpoch());
        EXPECT_EQ(o.list.last().ms, c.last.toMSecsSinceEpoch());
        for (qsizetype i = 1; i < o.list.size(); ++i)
            ASSERT_LT(o.list[i - 1].ms, o.list[i].ms);
    }
    // Every minute of four years: the first `limit` of them, earliest first, and "more".
    const auto o = scheduleOccurrences("0-0-0-0-24-60", now, 100);
    EXPECT_TRUE(o.more);
    ASSERT_EQ(o.list.size(), 100);
    EXPECT_EQ(o.list.first().ms, now.toMSecsSinceEpoch());  // now itself is the latest past one
    // One occurrence a minute from 10:00: the 100th is 10:00 plus 99 minutes, which is 11:39.
    EXPECT_EQ(o.list.last().ms, at(2026, 12, 13, 11, 39).toMSecsSinceEpoch());
}

// Local times are the zone's: a time the clock skips in spring moves on by the hour skipped, one
// that comes twice in autumn is its first coming.
TEST(ScheduleOccurrences, ClockChanges) {
    // The zone is set through TZ and tzset and restored before any ASSERT, because a failed
    // assertion returns from the test and would otherwise leave later tests in Warsaw time.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Warsaw")))
        GTEST_SKIP() << "no time zone data";
    const QByteArray saved = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Warsaw");
    ::tzset();
    const QDateTime now = at(2026, 3, 28, 12, 0);
    const auto spring = scheduleOccurrences("2026-3-29-0-2-30", now, 10);
    const auto autumn = scheduleOccurrences("2026-10-25-0-2-30", now, 10);
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    ::tzset();
    ASSERT_EQ(spring.list.size(), 1);
    // Summer time in Warsaw is UTC+2, so 03:30 local is 01:30 UTC. On 25 October, 02:30 first
    // comes in summer time, which is 00:30 UTC.
    EXPECT_EQ(spring.list[0].ms, QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC)
                                     .toMSecsSinceEpoch());  // 03:30 summer time
    ASSERT_EQ(autumn.list.size(), 1);
    EXPECT_EQ(autumn.list[0].ms, QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC)
                                     .toMSecsSinceEpoch());  // the first 02:30
}

// The same request is made twice. The second file name carries an underscore after the event name
// instead of overwriting the first. Each file's modification time is its occurrence, 2030-01-01
// 08:00, and scheduling alone sends no frame and logs nothing.
TEST_F(SchedulerTest, RequestBecomesADatedFileAndNothingIsSent) {
    const QByteArray line = "Kitchen; Lights On; -2030-1-1-0-8-0";
    for (const char* name : {"Kitchen, Lights On 2030-01-01 08, 00, 00.run",
                             "Kitchen, Lights On_ 2030-01-01 08, 00, 00.run"}) {
        SCOPED_TRACE(name);
        request(line);
        const QString file = QLatin1String("emails/schedule/") + name;
        EXPECT_EQ(tmp.read(file), directFile(line, {55, 1, 1, 1, 1, 0, 0}));
        EXPECT_EQ(mtime(file), at(2030, 1, 1, 8, 0).toMSecsSinceEpoch());
    }
    EXPECT_EQ(list("emails/schedule").size(), 2);
    EXPECT_TRUE(serial.frames.empty());
    EXPECT_TRUE(logged.isEmpty()) << logged.join('|').toStdString();
}

// Weekday 2 with year, month and day all 0 gives every Monday at 07:30. Now is Sunday the 13th, so
// the first Monday is the next day. The content's fourth number is 2 where Lights On has 1, as Fan
// On switches output 2. waiting() counts every written file.
TEST_F(SchedulerTest, MondaysForFourYears) {
    request("Kitchen; Fan On; -0-0-0-2-7-30");
    const QStringList names = list("emails/schedule");
    ASSERT_EQ(names.size(), 160);
    EXPECT_EQ(names.first(), "Kitchen, Fan On 2026-12-14 07, 30, 00.run");
    EXPECT_EQ(names.last(), "Kitchen, Fan On 2029-12-31 07, 30, 00.run");
    EXPECT_EQ(tmp.read("emails/schedule/" + names.last()),
              directFile("Kitchen; Fan On; -0-0-0-2-7-30", {55, 1, 1, 2, 1, 0, 0}));
    EXPECT_EQ(scheduler.waiting(), 160);
}

// Every minute of 2030 exceeds the cap of 40000. 40000 minutes are 27 days (38880 minutes) plus
// 1120 minutes, which is 18 h 40 min, so the last kept minute is 28 January at 18:39. Hitting the
// cap logs one error, and the kept files are still written.
TEST_F(SchedulerTest, AtMostFortyThousandFilesPerRequest) {
    request("Kitchen; Lights On; -2030-0-0-0-24-60");
    const QStringList names = list("emails/schedule");
    ASSERT_EQ(names.size(), 40000);
    EXPECT_EQ(names.first(), "Kitchen, Lights On 2030-01-01 00, 00, 00.run");
    EXPECT_EQ(names.last(), "Kitchen, Lights On 2030-01-28 18, 39, 00.run");
    EXPECT_EQ(mtime("emails/schedule/" + names.last()),
              at(2030, 1, 28, 18, 39).toMSecsSinceEpoch());
    EXPECT_EQ(logged, QStringList{"Error writing scheduler event: more than 40000 occurrences: "
                                  "Kitchen; Lights On; -2030-0-0-0-24-60"});
}

// Each request that yields no file logs exactly one line and leaves emails/schedule empty. The
// third request lies two days in the past, so it has no occurrence.
TEST_F(SchedulerTest, RequestsWithoutFilesAreLoggedOnce) {
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"Nobody; Lights On; -0-0-0-0-24-60", "Unknown device in event request: "},
        {"Kitchen; Dance; -0-0-0-0-24-60", "Unknown event in event request: "},
        {"Kitchen; Lights On; -2026-12-11-0-10-0",
         "Scheduled event has no occurrence: Kitchen; Lights On; -2026-12-11-0-10-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        logged.clear();
        request(c.line);
        EXPECT_EQ(logged.size(), 1) << logged.join('|').toStdString();
        EXPECT_EQ(count(c.logged), 1);
        EXPECT_TRUE(list("emails/schedule").isEmpty());
    }
    // Asked directly with an entry nobody registered.
    logged.clear();
    // Called with the device, the event, the schedule text and the title; an unregistered device
    // is logged with that title.
    scheduler.encodeschedule("Nobody", "Lights On", 0, "0-0-0-0-24-60", "Nobody; Lights On");
    EXPECT_EQ(logged, QStringList{"Unknown device in event request: Nobody; Lights On"});
}

// Only plain files whose modification time has passed are moved, and the move replaces the
// existing emails/due.run. A folder, a symbolic link and the temp file stay where they are, and
// the link's target is left in place.
TEST_F(SchedulerTest, DueFilesMoveIntoEmailsAndTheOthersWait) {
    scheduler.ExecScheduledEvents();  // the first run lists the folder (missing yet)
    writeDated("emails/schedule/due.run", clock.now().addSecs(-60));
    writeDated("emails/schedule/later.run", clock.now().addSecs(3600));
    tmp.write("emails/due.run", "old");
    tmp.mkdir("emails/schedule/folder.run");
    tmp.write("elsewhere.run", "x");
    ::symlink(QFile::encodeName(tmp.path("elsewhere.run")).constData(),
              QFile::encodeName(tmp.path("emails/schedule/link.run")).constData());
    tmp.write("emails/schedule/.~velmar-1-1.tmp", "x");
    scheduler.ExecScheduledEvents();
    EXPECT_EQ(tmp.read("emails/due.run"), directFile("Kitchen; Lights On", {55, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(list("emails/schedule"), (QStringList{".~velmar-1-1.tmp", "later.run", "link.run"}));
    EXPECT_TRUE(logged.isEmpty()) << logged.join('|').toStdString();

    // The moved file is an event file like any other; the later one moves in its minute.
    EXPECT_TRUE(files.step().taken);
    // The moved file is sent as one serial frame.
    EXPECT_EQ(serial.frames.size(), 1u);
    // One hour later the second file's time has come.
    clock.set(clock.now().addSecs(3600));
    scheduler.ExecScheduledEvents();
    EXPECT_TRUE(tmp.exists("emails/later.run"));
    EXPECT_TRUE(tmp.exists("elsewhere.run"));
}

TEST_F(SchedulerTest, FolderIsListedAgainOnlyWhenAnotherHandChangedIt) {
    // The request is for 11:00 tomorrow, so it leaves one waiting file, and this run lists the
    // folder.
    request("Kitchen; Lights On; -2026-12-14-0-11-0");
    scheduler.ExecScheduledEvents();
    // Another program drops a due file: the folder's stamp tells.
    writeDated("emails/schedule/dropped.run", clock.now().addSecs(-5));
    scheduler.ExecScheduledEvents();
    EXPECT_TRUE(tmp.exists("emails/dropped.run"));
    // A file re-dated in place leaves the folder as it was: the index holds its old time
    // until the folder changes.
    const QString ours = "emails/schedule/Kitchen, Lights On 2026-12-14 11, 00, 00.run";
    setMtime(ours, clock.now().addSecs(-5));
    scheduler.ExecScheduledEvents();
    EXPECT_TRUE(tmp.exists(ours));
    // Adding a file changes the folder's modification time, so the next run lists the folder again
    // and now sees the re-dated file as due.
    writeDated("emails/schedule/other.run", clock.now().addSecs(3600));
    scheduler.ExecScheduledEvents();
    EXPECT_FALSE(tmp.exists(ours));
    EXPECT_TRUE(tmp.exists("emails/Kitchen, Lights On 2026-12-14 11, 00, 00.run"));
}

TEST_F(SchedulerTest, OnlyTheLatestOfFilesThatPiledUpRuns) {
    // Hourly for the rest of the month, twice; then the program is off for a week.
    clock.set(at(2026, 12, 6, 10, 30));
    // At 10:30 on the 6th, "-2026-12-0-0-24-0" means every hour of December. The repeated request
    // gets names with an underscore, and the first run sends 10:00 of each of the three requests.
    request("Kitchen; Lights On; -2026-12-0-0-24-0");
    request("Kitchen; Lights On; -2026-12-0-0-24-0");
    request("Kitchen; Fan On; -2026-12-0-0-24-0");
    tmp.write("emails/schedule/missed/Kitchen, Fan On 2026-12-10 10, 00, 00.run", "kept");
    scheduler.ExecScheduledEvents();  // 10:00, the latest of the past day
    EXPECT_EQ(QDir(tmp.path("emails")).entryList({"Kitchen*"}, QDir::Files).size(), 3);
    logged.clear();

    // A week later, 11:00 on the 6th through 10:00 on the 13th are 168 hours. The latest hour runs
    // and the 167 before it go to missed for each request: 3 × 167 = 501 files, plus the one
    // already there.
    clock.set(at(2026, 12, 13, 10, 30));
    scheduler.ExecScheduledEvents();
    // The two requests' files of 10:00 run; 167 older hours of each request go to "missed".
    EXPECT_EQ(
        QDir(tmp.path("emails")).entryList({"Kitchen*2026-12-13 10, 00, 00.run"}, QDir::Files),
        (QStringList{"Kitchen, Fan On 2026-12-13 10, 00, 00.run",
                     "Kitchen, Lights On 2026-12-13 10, 00, 00.run",
                     "Kitchen, Lights On_ 2026-12-13 10, 00, 00.run"}));
    EXPECT_EQ(list("emails/schedule/missed").size(), 167 * 3 + 1);
    EXPECT_EQ(tmp.read("emails/schedule/missed/Kitchen, Fan On 2026-12-10 10, 00, 00.run"), "kept");
    // The name clash with an existing missed file is settled by an underscore before the suffix,
    // and the older file keeps its content.
    EXPECT_TRUE(tmp.exists("emails/schedule/missed/Kitchen, Fan On 2026-12-10 10, 00, 00_.run"));
    const QString missedDir = tmp.path("emails/schedule/missed");
    // The log groups the files by device and event with the underscore dropped, so the two Lights
    // On requests count 2 × 167 = 334.
    EXPECT_EQ(
        logged,
        (QStringList{"Missed scheduled events: Kitchen, Fan On (167), moved to " + missedDir,
                     "Missed scheduled events: Kitchen, Lights On (334), moved to " + missedDir}));
    // The three 11:00 files stay in the schedule until their hour.
    EXPECT_EQ(
        QDir(tmp.path("emails/schedule")).entryList({"*2026-12-13 11, *"}, QDir::Files).size(), 3);
}

// A non-empty folder at the destination makes the move fail. The error is logged on the first try
// only, though each run tries again, and the file stays in the schedule until the path is free.
TEST_F(SchedulerTest, FailedMoveIsLoggedOnceAndTriedAgain) {
    writeDated("emails/schedule/due.run", clock.now().addSecs(-60));
    tmp.mkdir("emails/due.run/inside");
    for (int i = 0; i < 3; ++i) {
        scheduler.ExecScheduledEvents();
        clock.advanceMs(2 * 60 * 1000);  // past the log's own repeat rule
    }
    EXPECT_EQ(count("Error quering scheduler events: "), 1) << logged.join('|').toStdString();
    EXPECT_TRUE(tmp.exists("emails/schedule/due.run"));
    QDir(tmp.path("emails/due.run")).removeRecursively();
    scheduler.ExecScheduledEvents();
    EXPECT_FALSE(tmp.exists("emails/schedule/due.run"));
    EXPECT_EQ(tmp.read("emails/due.run"), directFile("Kitchen; Lights On", {55, 1, 1, 1, 1, 0, 0}));
}

// At 10:00 the files for 07, 08 and 09 are all due, and only the latest, 09:00, runs. While missed
// is a plain file the two older files cannot be moved, yet they are not run on the next pass
// either; once missed can be created, they go there.
TEST_F(SchedulerTest, SupersededFilesNeverRunWhileMissedCannotTakeThem) {
    const QString stem = "emails/schedule/Kitchen, Lights On 2026-12-13 ";
    for (int h : {7, 8, 9})
        writeDated(stem + QStringLiteral("0%1, 00, 00.run").arg(h), at(2026, 12, 13, h, 0));
    tmp.write("emails/schedule/missed", "not a folder");
    for (int i = 0; i < 2; ++i) {
        scheduler.ExecScheduledEvents();
        clock.advanceMs(2 * 60 * 1000);
    }
    EXPECT_EQ(QDir(tmp.path("emails")).entryList({"Kitchen*"}, QDir::Files),
              QStringList{"Kitchen, Lights On 2026-12-13 09, 00, 00.run"});
    EXPECT_EQ(count("Error quering scheduler events: "), 1) << logged.join('|').toStdString();
    QFile::remove(tmp.path("emails/schedule/missed"));
    scheduler.ExecScheduledEvents();
    EXPECT_EQ(list("emails/schedule/missed").size(), 2);
    EXPECT_EQ(QDir(tmp.path("emails")).entryList({"Kitchen*"}, QDir::Files).size(), 1);
}

}  // namespace
}  // namespace velmar
