#include "app/language_tables.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/manager.h"
#include "support/fake_clock.h"
#include "support/locale_guard.h"
#include "support/temp_root.h"
#include "support/wait.h"

namespace velmar {
namespace {

using test::LocaleGuard;
using test::waitFor;

// One start with "/offline /nd" up to the Results window's first showing; the log lines.
QStringList startOffline(const test::TempRoot& tmp) {
    test::FakeClock clock;
    Runtime runtime(tmp.root(), clock);
    QStringList lines;
    runtime.log.setSink([&lines](const QString& text) { lines << text; });
    Manager manager(runtime, {QStringLiteral("/offline"), QStringLiteral("/nd")});
    manager.start();
    EXPECT_TRUE(waitFor([&] { return manager.windowState().resultsVisible; }));
    runtime.log.setSink(nullptr);
    return lines;
}

const QByteArray kMainFile =
    "Velmar Manager\r\n\r\n"
    "Update Time\r\nUpdate Date / Time to all Velmar devices\r\n"
    "Update Events\r\nUpdate events to all Velmar devices\r\n"
    "Reset Devices\r\nRestart all Velmar devices\r\n"
    "Update Configuration\r\n\r\n"
    "Auto Execute selected options in :\r\n\r\n"
    "Run\r\nRun Selected updates immediately\r\n"
    "Cancel\r\nDo not update anything\r\n"
    "Generate layers\r\n\r\n"
    "Events Manager\r\nManage Events and Sheduler\r\n"
    "View Results\r\nShow Results Window\r\n"
    "Alarm Configuration\r\nConfiguration / Programming Alarm Devices\r\n"
    "Quartel Configuration\r\nConfiguration / Programming Quartel Devices\r\n"
    "Run Command\r\n\r\n"
    "Heating\r\n\r\n"
    "About\r\nAbout Application\r\n"
    "Shut down\r\nExit Application\r\n"
    "Administration\r\n\r\n"
    "Administration CD\r\n\r\n"
    "Ethernet Module Configuration\r\n\r\n";
const QByteArray kResultsFile =
    "Results\r\n\r\n\r\nClear Results\r\n\r\nAdd Space\r\nInsert Empty Lines\r\n";

TEST(LanguageTables, OfflineStartWritesMainAndResultsFilesOnce) {
    LocaleGuard locale;
    test::TempRoot tmp;
    startOffline(tmp);
    EXPECT_EQ(kMainFile.count("\r\n"), 40);
    EXPECT_EQ(tmp.read(QStringLiteral("Lang/1045.ehs")), kMainFile);
    EXPECT_EQ(tmp.read(QStringLiteral("Lang/1045.res")), kResultsFile);

    const QDateTime ehs = QFileInfo(tmp.path(QStringLiteral("Lang/1045.ehs"))).lastModified();
    const QDateTime res = QFileInfo(tmp.path(QStringLiteral("Lang/1045.res"))).lastModified();
    startOffline(tmp);
    EXPECT_EQ(tmp.read(QStringLiteral("Lang/1045.ehs")), kMainFile);
    EXPECT_EQ(tmp.read(QStringLiteral("Lang/1045.res")), kResultsFile);
    EXPECT_EQ(QFileInfo(tmp.path(QStringLiteral("Lang/1045.ehs"))).lastModified(), ehs);
    EXPECT_EQ(QFileInfo(tmp.path(QStringLiteral("Lang/1045.res"))).lastModified(), res);
}

TEST(LanguageTables, FolderThatIsAFileIsLoggedAndStartUpGoesOn) {
    LocaleGuard locale;
    test::TempRoot tmp;
    tmp.write(QStringLiteral("Lang"), "x");
    const QStringList lines = startOffline(tmp);
    const QString log = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QLatin1String("Error writing language file: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Velmar Manager started"))) << log.toStdString();
    EXPECT_EQ(tmp.read(QStringLiteral("Lang")), QByteArray("x"));
}

}  // namespace
}  // namespace velmar
