/*
 * Checks velmar's supervision of a sibling program against a real child process. A runs file and a
 * shell script that execs the simulator in sibling mode are written, velmar is started, and each
 * start and end is read from the simulator's siblings.log and the pid files under presence.
 * Elapsed times are measured from just before velmar starts and must land within 4 s of each mark.
 */
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>

#include "e2e_fixture.h"

namespace velmar::test {
namespace {

using HelpersE2e = E2eTest;

// A sibling described by "exec/gw.runs" (30 s active, 20 s inactive) is started at the first
// supervision tick, closed after its active time and started again after its inactive time.
TEST_F(HelpersE2e, SiblingIsStartedClosedAndStartedAgain) {
    tmp.write("preinstalled.txt", "");
    tmp.write("exec/gw.runs", "Fake Gateway\r\nfake-gw\r\nalpha beta\r\n30\r\n20\r\n");
    // exec replaces the shell, so the process velmar launches becomes the simulator itself, and
    // the pid it logs matches the one in its presence file.
    tmp.write("bin/fake-gw", "#!/bin/sh\nexec " VELMAR_BIN_DIR
                             "/velmar-sim --sibling \"Fake Gateway\" --root " +
                                 tmp.root().toUtf8() + " \"$@\"\n");
    ::chmod(tmp.path("bin/fake-gw").toUtf8().constData(), 0755);
    writeComConfig();
    QElapsedTimer since;
    since.start();
    startVelmar({"/cancel"});
    EXPECT_EQ(tmp.read("presence/Velmar Manager.pid"),
              QByteArray::number(velmar.processId()) + "\r\n");

    // Each start adds one newline-terminated line, so a one-line file splits into two pieces and
    // gives 1, while a missing or empty file gives 0.
    auto started = [this] { return tmp.read("siblings.log").split('\n').size() - 1; };
    ASSERT_TRUE(waitFor([&] { return started() == 1; }, 80000)) << output().toStdString();
    EXPECT_NEAR(since.elapsed(), 70000, 4000);
    const QByteArray first = tmp.read("siblings.log").trimmed();
    const QByteArray pid = first.left(first.indexOf(' '));
    // The logged line is the pid, then the bin directory under the root, then the arguments taken
    // from the runs file.
    EXPECT_EQ(first, pid + ' ' + tmp.root().toUtf8() + "bin alpha beta");
    EXPECT_EQ(tmp.read("presence/Fake Gateway.pid"), pid + "\r\n");

    const QString close = "Trying to Close application: \"Fake Gateway \"";
    ASSERT_TRUE(waitForLog(close, 50000)) << output().toStdString();
    EXPECT_NEAR(since.elapsed(), 110000, 4000);
    // It ended (a sibling removes its own entry on its way out).
    ASSERT_TRUE(waitFor([&] { return !tmp.exists("presence/Fake Gateway.pid"); }, 5000));

    ASSERT_TRUE(waitFor([&] { return started() == 2; }, 40000)) << output().toStdString();
    EXPECT_NEAR(since.elapsed(), 140000, 4000);
    EXPECT_EQ(output().count(close), 1);
    ASSERT_TRUE(waitFor([&] { return tmp.exists("presence/Fake Gateway.pid"); }, 5000));
    const QByteArray second = tmp.read("presence/Fake Gateway.pid").trimmed();
    EXPECT_NE(second, pid);

    EXPECT_EQ(stopVelmar(), 0);
    EXPECT_FALSE(tmp.exists("presence/Velmar Manager.pid"));
    // The guard stops an empty or unparsable pid, which reads as 0, from signalling the whole
    // process group.
    if (second.toInt() > 1)
        ::kill(second.toInt(), SIGTERM);
}

}  // namespace
}  // namespace velmar::test
