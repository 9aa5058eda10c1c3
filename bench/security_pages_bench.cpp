// The Outrel's security pages:
// - CPU to build the Sensel masks block, the remote codes' bank-1 frame, the 14 IR blocks of the
//   remotes' actions (31 remotes, 40 external events) and a 33-card image, each against one
//   block's wire time at 115200 bit/s (255 x 11 / 115200 = 24.3 ms); target < 1 %;
// - picking the Outrel with its pages (the eleven Sensel files, ".rfn", ".rfa", "extern.evs",
//   ".acc") against the same pick with the pages' hooks empty, in the same run; target <= 1.5.
// Usage: security_pages_bench [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bench_files.h"
#include "security/access_rights.h"
#include "security/radio_remotes.h"
#include "security/remote_actions.h"
#include "security/sensel_masks.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/kitchen.h"
#include "support/test_modules.h"

namespace {

using namespace velmar;
using bench::writeOrExit;

constexpr double kBlockWireUs = 255 * 11 * 1e6 / 115200;

// The best of `rounds` timings of `iterations` calls, in microseconds a call.
double best(int rounds, int iterations, const std::function<void()>& f) {
    double us = 1e18;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        for (int i = 0; i < iterations; ++i)
            f();
        us = std::min(us, static_cast<double>(t.nsecsElapsed()) / 1000.0 / iterations);
    }
    return us;
}

volatile int sink = 0;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir().mkpath(root + "logs");

    // An Outrel with every page filled: 28 zones of masks for five modules, 31 remotes with
    // their actions, 40 external events, 33 cards.
    writeOrExit(root + "devices aliases/2-1.dev",
                test::joinedCrLf(test::outrelDeviceLines("Outside")));
    QStringList masks, zones, remotes, actions, events, cards;
    for (int z = 0; z < 28; ++z) {
        masks << QString(32 - 29, '0') + QString(29, z % 2 ? '1' : '0');
        zones << QStringLiteral("Zone %1").arg(z);
    }
    for (int m = 1; m <= 5; ++m) {
        writeOrExit(root + QStringLiteral("devices aliases/Sensel %1.ext").arg(m),
                    test::joinedCrLf(masks));
        writeOrExit(root + QStringLiteral("devices aliases/Sensel %1w.ext").arg(m),
                    test::joinedCrLf(masks));
    }
    writeOrExit(root + "devices aliases/Sensel zones.ext", test::joinedCrLf(zones));
    for (int k = 0; k < 31; ++k) {
        remotes << QStringLiteral("Remote %1 (%2) {0123456789ABCD%3}")
                       .arg(k)
                       .arg(k + 1)
                       .arg(k % 100, 2, 10, QLatin1Char('0'));
        actions << QStringLiteral("800000000000-3,400000000000-1,0,0,0,0,FFFFFFFFFFFF-2,");
    }
    writeOrExit(root + "rf/2-1.rfn", test::joinedCrLf(remotes));
    writeOrExit(root + "rf/2-1.rfa", test::joinedCrLf(actions));
    for (int e = 0; e < 40; ++e) {
        events << QStringLiteral("Event %1").arg(e);
        writeOrExit(root + QStringLiteral("extern events/Event %1.evt").arg(e),
                    "123456789\r\n2\r\n");
    }
    writeOrExit(root + "extern.evs", test::joinedCrLf(events));
    for (int c = 0; c < 33; ++c)
        cards << QStringLiteral("%1 [00000000DEADBE%2] {%3}")
                     .arg(c)
                     .arg(c, 2, 16, QLatin1Char('0'))
                     .arg(QString(100, c % 2 ? '1' : '0'));
    writeOrExit(root + "devices aliases/2-1.acc", test::joinedCrLf(cards));

    test::FakeClock clock;
    test::NullSerial serial;
    test::TestModules m(root, clock, &serial);
    m.rt.log.setSink([](const QString&) {});
    m.load();
    m.scan();
    m.started();
    ConfigModule& c = m.config;
    SecurityModule& sec = m.security;
    if (!c.model.pick(QStringLiteral("Outside")) || sec.remoteLists.remotes.size() != 31 ||
        sec.accessRights.cards.size() != 33 || sec.remoteActions.externalPrograms().size() != 40) {
        std::fprintf(stderr, "the Outrel's pages did not load\n");
        return 1;
    }

    // The blocks.
    const double senselUs = best(rounds, 2000, [&] {
        sink = sink + SenselMasks::extenderBlock(2, 1, 1, sec.senselMasks.alarmMasks[0],
                                                 sec.senselMasks.warningMasks[0])
                          .size();
    });
    QStringList codes;
    for (const QString& r : sec.remoteLists.remotes)
        codes << RadioRemotes::entryCode(r);
    const double bankUs =
        best(rounds, 2000, [&] { sink = sink + RadioRemotes::updateImage(2, 1, codes).size(); });
    RemoteActionSource source;
    source.remotes = sec.remoteLists.remotes;
    source.actions = sec.remoteLists.actions;
    source.eventNames = sec.remoteActions.externalPrograms();
    for (const QString& e : source.eventNames)
        source.eventActions.push_back(sec.remoteActions.eventAction(e));
    const double irUs = best(rounds, 500, [&] {
        sink = sink + static_cast<int>(buildRemoteActionBlocks(source)[0].size());
    });
    const double cardsUs = best(rounds, 500, [&] {
        sink = sink + AccessRights::accessImage(sec.accessRights.cards).size();
    });

    // The pick, with and without the pages, alternating so that the machine's other work
    // weighs on both alike.
    const auto pickUs = [&] {
        QElapsedTimer t;
        t.start();
        c.model.pick(QStringLiteral("Outside"));
        return static_cast<double>(t.nsecsElapsed()) / 1000.0;
    };
    double withPages = 1e18;
    double without = 1e18;
    // The pick with the security pages' slots filled, and with them empty.
    const ConfigurationPartsHub filled = c.parts;
    for (int r = 0; r < rounds; ++r) {
        c.parts = filled;
        withPages = std::min(withPages, pickUs());
        c.parts.onLoadRadioAndAccess = nullptr;
        c.parts.onExternalPrograms = nullptr;
        c.parts.onPrepareSenselPage = nullptr;
        without = std::min(without, pickUs());
    }

    std::printf(
        "Building one block, against its wire time at 115200 bit/s (%.1f us); "
        "target < 1 %%:\n",
        kBlockWireUs);
    const auto line = [](const char* what, double us) {
        std::printf("  %-44s %8.2f us  %.3f %%\n", what, us, 100.0 * us / kBlockWireUs);
    };
    line("Sensel masks block (25 zones)", senselUs);
    line("remote codes, bank 1 (31 codes)", bankUs);
    line("14 IR blocks (31 remotes, 40 external events)", irUs / 14);
    line("33-card image (a block's share of 4)", cardsUs / 4);
    std::printf("  (the 14 IR blocks together: %.2f us; the card image whole: %.2f us)\n", irUs,
                cardsUs);
    std::printf(
        "Picking the Outrel (best of %d): with its pages %.0f us, with empty hooks "
        "%.0f us, ratio %.2fx (target at most 1.5x)\n",
        rounds, withPages, without, withPages / without);
    return 0;
}
