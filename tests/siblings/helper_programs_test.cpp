#include "siblings/helper_programs.h"

#include <gtest/gtest.h>

#include <QMap>
#include <map>

#include "log/runtime.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace velmar {
namespace {

class LoadExeAppsTest : public ::testing::Test {
  protected:
    LoadExeAppsTest() {
        tmp.mkdir("logs");
        // Collects log lines so errors() can pick out the helper-file errors.
        rt.log.setSink([this](const QString& l) { logged << l; });
    }
    QStringList errors() const { return logged.filter("Error in helper program file"); }

    test::TempRoot tmp;
    test::FakeClock clock;
    Runtime rt{tmp.root(), clock};
    QStringList logged;
};

TEST_F(LoadExeAppsTest, ReadsLinesAndLimits) {
    struct Case {
        QByteArray active, inactive;
        int activetm, inactivetm;
    } cases[] = {{"120", "90", 12, 9},
                 {"0", "x", 6, 6},
                 {"100000001", "-5", 6, 6},
                 {"19", "100000000", 1, 10000000}};
    // The expectations show limits in tens of seconds: 120 gives 12, 90 gives 9, 19 gives 1; "0",
    // "x", "-5" and "100000001" fall back to 6, while "100000000" gives 10000000.
    for (const Case& c : cases) {
        // The lines are name, executable, parameters, active limit and inactive limit; the same
        // file is rewritten on every round.
        tmp.write("exec/a.runs", "Fake Gateway\r\nsub\\fake-gw\r\nalpha \"b c\"\r\n" + c.active +
                                     "\r\n" + c.inactive + "\r\n");
        const auto execs = loadexeapps(rt);
        ASSERT_EQ(execs.size(), 1u) << c.active.constData();
        EXPECT_EQ(execs[0].appname, "Fake Gateway");
        EXPECT_EQ(execs[0].appexe, "sub\\fake-gw");
        EXPECT_EQ(execs[0].params, "alpha \"b c\"");
        EXPECT_EQ(execs[0].activetm, c.activetm) << c.active.constData();
        EXPECT_EQ(execs[0].inactivetm, c.inactivetm) << c.inactive.constData();
    }
    // A short file leaves the missing limits at 60 s.
    tmp.write("exec/a.runs", "Gw\nprog");
    const auto execs = loadexeapps(rt);
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0].activetm, 6);
    EXPECT_EQ(execs[0].inactivetm, 6);
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(LoadExeAppsTest, TakesTenFilesInOrderAndRefusesBadOnes) {
    // Eleven files p00 to p10, written in reverse; only the first ten by name are expected, so p10
    // is left out whatever the write order.
    for (int i = 10; i >= 0; --i)
        tmp.write(QString("exec/p%1.runs").arg(i, 2, 10, QChar('0')),
                  QString("Gw %1\r\nprog\r\n").arg(i).toLatin1());
    // A wrong extension, a directory with the right extension and a file under killexec: none may
    // appear among the results.
    tmp.write("exec/other.runs_", "Other\r\nprog\r\n");
    tmp.mkdir("exec/sub.runs");
    tmp.write("killexec/k.runs", "Kill\r\nprog\r\n");
    // The refused ones sort first and take no place.
    const std::pair<const char*, QByteArray> refused[] = {
        {"a1.runs", "\r\nprog\r\n"},        {"a2.runs", "Gw\r\n\r\n"},
        {"a3.runs", "G/w\r\nprog\r\n"},     {"a4.runs", "Gw\r\n/usr/bin/id\r\n"},
        {"a5.runs", "Gw\r\n..\\x\r\n"},     {"a6.runs", "Gw\r\nsub/../../x\r\n"},
        {"a7.runs", "Gw\r\nC:\\x.exe\r\n"}, {"a8.runs", ".."},
    };
    for (const auto& [name, bytes] : refused)
        tmp.write(QString("exec/") + name, bytes);

    const auto execs = loadexeapps(rt);
    ASSERT_EQ(execs.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(execs[i].appname, QString("Gw %1").arg(i));
    const QStringList e = errors();
    ASSERT_EQ(e.size(), 8) << logged.join('\n').toStdString();
    // Errors name the files with a backslash separator, in sorted order from a1 to a8.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(
            e[i].contains(QString("Error in helper program file: exec\\a%1.runs -> ").arg(i + 1)))
            << e[i].toStdString();
}

// The platform as the supervisor sees it: registered titles, signals that a program may ignore,
// waits that move a fake clock.
class FakeHost : public HelperHost {
  public:
    // One running program and which of the three signals it ignores.
    struct Program {
        std::int64_t pid;
        bool ignoreTerm = false, ignoreInt = false, ignoreKill = false;
    };

    std::optional<std::int64_t> exists(const QString& title) override {
        const auto it = running.find(title);
        if (it == running.end())
            return std::nullopt;
        return it->second.pid;
    }
    // The member pointer selects the flag for this signal; the program leaves the map unless it
    // ignores the signal, and every signal is recorded, even to an absent title.
    void signal(const QString& title, bool Program::*ignored, const char* name) {
        sent << QString("%1 %2").arg(name, title);
        const auto it = running.find(title);
        if (it != running.end() && !(it->second.*ignored))
            running.erase(it);
    }
    void close(const QString& title) override { signal(title, &Program::ignoreTerm, "TERM"); }
    void quit(const QString& title) override { signal(title, &Program::ignoreInt, "INT"); }
    void terminate(const QString& title) override { signal(title, &Program::ignoreKill, "KILL"); }
    std::optional<std::int64_t> start(const QString& program, const QStringList& arguments,
                                      const QString& dir) override {
        starts << program + " | " + arguments.join(',') + " | " + dir;
        if (failStarts)
            return std::nullopt;
        return nextPid++;
    }
    void registerStarted(const QString& title, std::int64_t pid) override {
        running[title] = Program{pid};
    }
    // Once interruptAfterMs is set, a wait that would push the total past it returns false without
    // adding any time.
    bool wait(int ms) override {
        if (interruptAfterMs >= 0 && waitedMs + ms > interruptAfterMs)
            return false;
        waitedMs += ms;
        return true;
    }
    void requestShutdown() override { ++shutdowns; }
    // The waited-time prefix lets tests check when each line was logged.
    void log(const QString& line) override { logged << QString("%1 %2").arg(waitedMs).arg(line); }

    std::map<QString, Program> running;
    QStringList sent, starts, logged;
    std::int64_t nextPid = 500;
    std::int64_t waitedMs = 0;
    std::int64_t interruptAfterMs = -1;
    bool failStarts = false;
    int shutdowns = 0;
};

class HelperSupervisorTest : public ::testing::Test {
  protected:
    HelperProgram program(int active, int inactive) {
        HelperProgram p;
        p.appname = "X";
        p.appexe = "gw\\x-gw";
        p.params = "alpha \"b c\"";
        p.activetm = active;
        p.inactivetm = inactive;
        return p;
    }
    FakeHost host;
    HelperSupervisor sup{host, "/d/bin/"};
};

TEST_F(HelperSupervisorTest, StartsAfterInactiveAndClosesAfterActiveTime) {
    sup.execs = {program(12, 9)};
    sup.resetCounters();
    ASSERT_TRUE(sup.tick());  // the first tick starts what is missing
    // The backslash becomes '/', the quoted parameter stays one argument, and the working
    // directory is the executable's own.
    ASSERT_EQ(host.starts, QStringList{"/d/bin/gw/x-gw | alpha,b c | /d/bin/gw"});
    ASSERT_EQ(host.exists("X"), 500);
    int ticks = 0;
    while (host.sent.isEmpty() && ticks < 100) {
        ++ticks;
        ASSERT_TRUE(sup.tick());
    }
    // 13 is activetm 12 plus one tick.
    EXPECT_EQ(ticks, 13);  // closed on its 13th running tick
    EXPECT_EQ(host.sent, QStringList{"TERM X"});
    ticks = 0;
    while (host.starts.size() == 1 && ticks < 100) {
        ++ticks;
        ASSERT_TRUE(sup.tick());
    }
    // 10 is inactivetm 9 plus one tick.
    EXPECT_EQ(ticks, 10);  // started on its 10th missing tick
}

TEST_F(HelperSupervisorTest, ClosesPolitelyThenByForce) {
    struct Case {
        bool term, intr, kill;
        QStringList lines;
    } cases[] = {
        {false, false, false, {"0 Trying to Close application: \"X \""}},
        {true,
         false,
         false,
         {"0 Trying to Close application: \"X \"",
          "2500 Application: \"X \" not closed So Far, Sending Quit Command"}},
        {true,
         true,
         false,
         {"0 Trying to Close application: \"X \"",
          "2500 Application: \"X \" not closed So Far, Sending Quit Command",
          "5000 Application: \"X \" not Quit So Far, Trying Kill Application."}},
        {true,
         true,
         true,
         {"0 Trying to Close application: \"X \"",
          "2500 Application: \"X \" not closed So Far, Sending Quit Command",
          "5000 Application: \"X \" not Quit So Far, Trying Kill Application.",
          "6500 Application: \"X \" Can not be Killed. Please do it Manually"}},
    };
    for (const Case& c : cases) {
        FakeHost h;
        HelperSupervisor s(h, "/d/bin/");
        // Each case sets which signals X ignores; the expected log times show waits of 2500, 2500
        // and 1500 ms between the steps.
        h.running["X"] = {77, c.term, c.intr, c.kill};
        ASSERT_TRUE(s.softkill("X"));
        EXPECT_EQ(h.logged, c.lines);
        // Tried once per PID: a second attempt sends nothing while it stays.
        h.sent.clear();
        ASSERT_TRUE(s.softkill("X"));
        // Only a program that ignored all three signals keeps its PID in handlers, and a second
        // call then neither sends nor logs.
        EXPECT_TRUE(h.sent.isEmpty() || !c.kill);
        EXPECT_EQ(h.logged.size(), c.lines.size());
        EXPECT_EQ(s.handlers.size(), c.kill ? 1u : 0u);
    }
}

TEST_F(HelperSupervisorTest, HandlersEmptiedWhenTargetGoneAndRestartRequest) {
    // A program that ignores every signal stays running, and its PID is kept in handlers.
    host.running["X"] = {77, true, true, true};
    ASSERT_TRUE(sup.softkill("X"));
    ASSERT_EQ(sup.handlers, std::set<std::int64_t>{77});
    host.running.erase("X");
    // Once the title is gone, the next softkill empties handlers.
    ASSERT_TRUE(sup.softkill("X"));
    EXPECT_TRUE(sup.handlers.empty());
    // The same PID again (a new program) gets its close attempt.
    host.running["X"] = {77};
    host.logged.clear();
    ASSERT_TRUE(sup.softkill("X"));
    EXPECT_EQ(host.logged.size(), 1);

    // A program registered under its file name is closed and started again on that tick.
    sup.execs = {program(12, 9)};
    host.running["X"] = {80};
    // Both titles are found: the file-name title gets TERM first, then X, and the entry starts
    // once with both counters back at 0.
    host.running["x-gw"] = {81};
    host.sent.clear();
    ASSERT_TRUE(sup.tick());
    EXPECT_EQ(host.sent, (QStringList{"TERM x-gw", "TERM X"}));
    EXPECT_EQ(host.starts.size(), 1);
    EXPECT_EQ(sup.execs[0].counter, 0);
    EXPECT_EQ(sup.execs[0].inactivecounter, 0);
}

TEST_F(HelperSupervisorTest, FailedStartLoggedOncePerEntryUntilSuccess) {
    // inactivetm 0 lets each tick retry the start; host time never moves, so the single error line
    // carries 0.
    sup.execs = {program(6, 0)};
    host.failStarts = true;
    for (int i = 0; i < 18; ++i)  // three minutes of ticks
        ASSERT_TRUE(sup.tick());
    EXPECT_EQ(host.starts.size(), 18);
    EXPECT_EQ(host.logged, QStringList{"0 Error starting program: /d/bin/gw/x-gw"});
    host.failStarts = false;
    // A successful start re-arms the error; clearing running makes the next tick start again, and
    // that failure is logged a second time.
    ASSERT_TRUE(sup.tick());
    host.running.clear();
    host.failStarts = true;
    ASSERT_TRUE(sup.tick());
    EXPECT_EQ(host.logged.size(), 2);
}

TEST_F(HelperSupervisorTest, ShutdownRequestAndInterruption) {
    sup.execs = {program(6, 0)};
    // While a title "velmar" is running, tick returns false and requests shutdown once, before
    // starting anything.
    host.running["velmar"] = {90};
    EXPECT_FALSE(sup.tick());
    EXPECT_EQ(host.shutdowns, 1);
    EXPECT_TRUE(host.starts.isEmpty());

    host.running.clear();
    host.running["X"] = {77, true, true, true};
    // The first wait in softkill, 2500 ms in the expected lines above, exceeds 1000, so softkill
    // returns false after TERM and one log line.
    host.interruptAfterMs = 1000;
    EXPECT_FALSE(sup.softkill("X"));
    EXPECT_EQ(host.logged.size(), 1);  // gave up during the first wait
    EXPECT_EQ(host.sent, QStringList{"TERM X"});
}

}  // namespace
}  // namespace velmar
