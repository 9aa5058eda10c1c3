// What is not built yet says so when it is asked for: the configuration window's maintenance
// requests of the radio remotes and the access cards.
#include <QDeadlineTimer>
#include <QFile>

#include "e2e_fixture.h"

namespace velmar::test {
namespace {

using sim::ControllerType;

class NotBuiltE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(sim.addController({55, 1}, ControllerType::Quartel));
        addDevice(55, 1, "Kitchen");
    }
};

TEST_F(NotBuiltE2e, MaintenanceRequestsSayTheyAreNotAvailable) {
    startVelmar({"/cancel"});
    const char* const commands[] = {
        "QLUpdateRfCodes",  "OLUpdatePrograms",   "QLUpdateAccessRights",
        "QLInitCardReader", "QLCreateMifareCard",
    };
    for (const char* c : commands) {
        const QString command = QLatin1String(c);
        const QString name =
            QStringLiteral("support Kitchen - ") + command + QStringLiteral(".run");
        const QString folder = QStringLiteral("maintanance/Kitchen/");
        ASSERT_TRUE(tmp.exists(folder + name)) << name.toStdString();
        tmp.write("emails/" + name, tmp.read(folder + name));
    }
    for (const char* c : commands) {
        EXPECT_TRUE(waitForLog(
            QStringLiteral("Maintenance action not available: Kitchen - ") + QLatin1String(c),
            30000))
            << c << "\n"
            << output().toStdString();
    }
    EXPECT_EQ(stopVelmar(), 0);
}

}  // namespace
}  // namespace velmar::test
