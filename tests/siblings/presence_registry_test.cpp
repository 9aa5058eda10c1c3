/*
 * Checks the presence registry, which keeps one ".pid" file per program title in a "presence"
 * folder and treats an entry as held only while its PID, read from a fake /proc table, is a live,
 * non-zombie process of the given user that started no more than 1 s after the entry was written.
 * The fixture builds that table in a temporary directory: a "stat" file with the boot time and,
 * per process, "stat" and "status" files. It stamps each entry's modification time to kEntrySec,
 * records signals instead of sending them, and collects log lines. Stale entries are expected to
 * be deleted and logged once. Close, quit and terminate are expected to send SIGTERM, SIGINT and
 * SIGKILL.
 */
#include "siblings/presence_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <utility>
#include <vector>

#include "log/runtime.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

constexpr uid_t kUid = 4321;
// Boot time written as "btime" in the fake /proc/stat; process start ticks are counted from it.
constexpr qint64 kBootSec = 1700000000;
constexpr qint64 kEntrySec = kBootSec + 1000;  // the entries' modification time
constexpr qint64 kPid = 4242;

class PresenceRegistryTest : public ::testing::Test {
  protected:
    PresenceRegistryTest() {
        tmp.mkdir("logs");
        rt.log.setSink([this](const QString& l) { logged << l; });
        rt.flags.debugtimer = true;
        // Without "btime" a start time in ticks since boot could not be turned into wall seconds
        // to compare with the entry's time.
        writeProc("stat",
                  "cpu  1 2 3 4\nbtime " + QByteArray::number(kBootSec) + "\nprocesses 9\n");
    }

    // Returns a sender that records each (pid, signal) and returns `result` with errno set to
    // `err`, so a failed kill can be staged, e.g. recorder(-1, EPERM).
    PresenceRegistry::SignalSender recorder(int result = 0, int err = 0) {
        return [this, result, err](pid_t pid, int sig) {
            sent.emplace_back(pid, sig);
            errno = err;
            return result;
        };
    }

    void writeProc(const QString& relative, const QByteArray& bytes) {
        const QString path = proc.path() + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // A process of the fake table: the name holds blanks and parentheses, as real ones may.
    void fakeProcess(qint64 pid, char state, qint64 uid, qint64 startedAfterEntrySec) {
        // Start time in clock ticks since boot, as /proc/<pid>/stat gives it; e.g.
        // startedAfterEntrySec = -500 gives (1000 - 500) s × CLK_TCK, i.e. 50000 ticks when
        // CLK_TCK is 100.
        const qint64 ticks = (kEntrySec - kBootSec + startedAfterEntrySec) * sysconf(_SC_CLK_TCK);
        const QByteArray p = QByteArray::number(pid);
        // The ticks land as field 22, counting the parenthesised name as field 2 and the state as
        // field 3; the ") " inside the name means fields must be counted from the last ')'.
        writeProc(p + "/stat", p + " (fake (gw) x) " + QByteArray(1, state) + " 1 " + p + ' ' + p +
                                   " 0 -1 4194304 0 0 0 0 1 2 0 0 20 0 1 0 " +
                                   QByteArray::number(ticks) + " 1000 100\n");
        const QByteArray u = QByteArray::number(uid);
        // Real, effective, saved and filesystem UIDs are all set to `uid`.
        writeProc(p + "/status", "Name:\tfake\nState:\tS\nUid:\t" + u + '\t' + u + '\t' + u + '\t' +
                                     u + "\nGid:\t0\t0\t0\t0\n");
    }

    void writeEntry(const QString& title, const QByteArray& bytes) {
        tmp.mkdir("presence");
        tmp.write("presence/" + title + ".pid", bytes);
        // Both access and modification times are pinned so the start-time comparison does not
        // depend on when the test runs.
        const timespec times[2] = {{kEntrySec, 0}, {kEntrySec, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(tmp.path("presence/" + title + ".pid")),
                              times, 0),
                  0);
    }

    test::TempRoot tmp;
    QTemporaryDir proc;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    QStringList logged;
    std::vector<std::pair<pid_t, int>> sent;
};

TEST_F(PresenceRegistryTest, OnlyALiveProcessOfOurOwnStartedWithItsEntryHolds) {
    const struct {
        const char* what;
        QByteArray content;
        bool process;  // the PID has a process in the table
        char state;
        qint64 uid;
        qint64 startedAfterSec;  // after the entry was written
        bool holds;
    } cases[] = {
        {"running", "4242\r\n", true, 'S', kUid, -500, true},
        {"started 1 s after its entry", "4242", true, 'R', kUid, 1, true},
        {"dead", "4242\r\n", false, 'S', kUid, 0, false},
        {"zombie", "4242\r\n", true, 'Z', kUid, 0, false},
        {"another user's", "4242\r\n", true, 'S', kUid + 1, 0, false},
        {"PID reused 2 s after the entry", "4242\r\n", true, 'S', kUid, 2, false},
        {"PID 1", "1\r\n", true, 'S', kUid, 0, false},
        {"PID 0", "0\r\n", true, 'S', kUid, 0, false},
        {"a process group", "-4242\r\n", true, 'S', kUid, 0, false},
        {"not a number", "abc\r\n", true, 'S', kUid, 0, false},
        {"empty", "", true, 'S', kUid, 0, false},
    };
    // Each case rebuilds the table from scratch so a process faked for an earlier case cannot
    // satisfy a later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(proc.path()).removeRecursively();
        QDir().mkpath(proc.path());
        writeProc("stat", "btime " + QByteArray::number(kBootSec) + "\n");
        // "abc" and "" parse to 0, so no process is faked for them; "-4242" gets a real process at
        // 4242, leaving only the sign to reject it.
        const qint64 pid = c.content.trimmed().toLongLong();
        if (c.process && pid != 0)
            fakeProcess(qAbs(pid), c.state, c.uid, c.startedAfterSec);
        writeEntry("Fake Gateway", c.content);
        sent.clear();
        logged.clear();
        // A fresh registry per case, with kUid as its own user.
        PresenceRegistry reg(rt, proc.path(), recorder(), kUid);

        EXPECT_EQ(reg.exists("Fake Gateway"), c.holds ? std::optional<qint64>(kPid) : std::nullopt);
        // A failed check also deletes the entry, so the close, quit and terminate calls below find
        // nothing and send nothing.
        EXPECT_EQ(tmp.exists("presence/Fake Gateway.pid"), c.holds);
        EXPECT_EQ(reg.close("Fake Gateway"), c.holds);
        EXPECT_EQ(reg.quit("Fake Gateway"), c.holds);
        EXPECT_EQ(reg.terminate("Fake Gateway"), c.holds);
        using Sent = std::vector<std::pair<pid_t, int>>;
        // The order matches the calls above: close sends SIGTERM, quit SIGINT, terminate SIGKILL.
        const Sent all{{kPid, SIGTERM}, {kPid, SIGINT}, {kPid, SIGKILL}};
        EXPECT_EQ(sent, c.holds ? all : Sent{});
        if (!c.holds) {
            // Exactly one line: the removal by exists(), with nothing more logged for the calls
            // that then find no entry.
            ASSERT_EQ(logged.size(), 1) << logged.join("").toStdString();
            EXPECT_TRUE(logged[0].contains("Presence entry removed: Fake Gateway ("));
        }
    }
}

TEST_F(PresenceRegistryTest, TheTestsOwnChildHoldsUntilItEnds) {
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const qint64 pid = child.processId();
    // The real /proc is used here, so the child must pass every check as a process of this test.
    PresenceRegistry reg(rt, "/proc", recorder());
    ASSERT_TRUE(reg.add("Child", pid));

    EXPECT_EQ(reg.exists("Child"), pid);
    EXPECT_TRUE(reg.close("Child"));
    // The recorder only records, so the child is still alive afterwards and has to be killed
    // below.
    EXPECT_EQ(sent, (std::vector<std::pair<pid_t, int>>{{pid, SIGTERM}}));

    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    // Once the child is reaped its PID no longer passes, so the entry is dropped.
    EXPECT_EQ(reg.exists("Child"), std::nullopt);
    EXPECT_FALSE(tmp.exists("presence/Child.pid"));
}

TEST_F(PresenceRegistryTest, EntriesAreWrittenInAPrivateFolderUnderValidNamesOnly) {
    tmp.mkdir("presence");
    // The folder starts out group- and world-readable; add() is expected to tighten it to 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path("presence")), 0755), 0);
    PresenceRegistry reg(rt, proc.path(), recorder(), kUid);
    ASSERT_TRUE(reg.add("Fake Gateway", kPid));
    // An entry holds the PID followed by CRLF.
    EXPECT_EQ(tmp.read("presence/Fake Gateway.pid"), "4242\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tmp.path("presence")), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const struct {
        QString title;
        qint64 pid;
        const char* log;
    } refused[] = {
        {"../x", kPid, "Error registering program: ../x -> invalid name"},
        {"", kPid, "Error registering program:  -> invalid name"},
        {"Gw", 1, "Error registering program: Gw -> invalid PID 1"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.log);
        logged.clear();
        EXPECT_FALSE(reg.add(r.title, r.pid));
        ASSERT_EQ(logged.size(), 1);
        // endsWith, because a log line carries text before the message and ends in a newline.
        EXPECT_TRUE(logged[0].endsWith(QString(r.log) + "\n")) << logged[0].toStdString();
        EXPECT_EQ(reg.exists(r.title), std::nullopt);
        EXPECT_FALSE(reg.terminate(r.title));
    }
    EXPECT_TRUE(sent.empty());
    // Hidden is included so a leftover hidden file would also show up; only the one accepted entry
    // may remain.
    EXPECT_EQ(QDir(tmp.path("presence")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Fake Gateway.pid"});
}

TEST_F(PresenceRegistryTest, AFolderThatIsALinkIsRefused) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), tmp.path("presence")));
    PresenceRegistry reg(rt, proc.path(), recorder(), kUid);
    EXPECT_FALSE(reg.add("Gw", kPid));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("Error creating directory: presence -> symbolic link"));
    // Nothing may be written through the link.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(PresenceRegistryTest, TheOwnEntryGoesOnlyWhileItStillNamesUs) {
    PresenceRegistry reg(rt, proc.path(), recorder(), kUid);
    ASSERT_TRUE(reg.add("Velmar Manager", kPid));
    // Refused because the file names 4242, not 4243; the file is left untouched.
    EXPECT_FALSE(reg.removeIfOwn("Velmar Manager", kPid + 1));
    EXPECT_EQ(tmp.read("presence/Velmar Manager.pid"), "4242\r\n");
    EXPECT_TRUE(reg.removeIfOwn("Velmar Manager", kPid));
    EXPECT_FALSE(tmp.exists("presence/Velmar Manager.pid"));
    // Removing a missing entry still counts as success.
    EXPECT_TRUE(reg.remove("Velmar Manager"));  // already gone
}

TEST_F(PresenceRegistryTest, ASignalThatCannotBeSentIsLogged) {
    fakeProcess(kPid, 'S', kUid, 0);
    writeEntry("Gw", "4242\r\n");
    PresenceRegistry reg(rt, proc.path(), recorder(-1, EPERM), kUid);
    EXPECT_FALSE(reg.close("Gw"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("Error signalling program: Gw -> " +
                                   QString::fromLocal8Bit(strerror(EPERM))));
    // A failed signal leaves the entry in place.
    EXPECT_TRUE(tmp.exists("presence/Gw.pid"));
}

}  // namespace
}  // namespace velmar
