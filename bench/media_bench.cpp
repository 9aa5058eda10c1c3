// The TV remote's cost on the receive side, all in one run, each the best of several rounds of
// the main thread's time for one block through the whole receive path:
// - an "ired-" block while the media player hangs with 8 calls outstanding, against the same
//   block with no session bus; target at most 1.1x;
// - an "ired-" block with a live player answering, against a text block of the same length;
//   target at most 2x.
// A private dbus-daemon and "velmar-sim --mpris bench" (from this program's folder) play the
// bus and the player.
// Usage: media_bench [rounds]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "base/clock.h"
#include "ir/ir_codes.h"
#include "media/media_module.h"
#include "support/bus_helpers.h"
#include "support/kitchen.h"
#include "support/receive_rig.h"

namespace {

using namespace velmar;

void pump(int ms) {
    QDeadlineTimer d(ms);
    while (!d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    constexpr int kBlocks = 200;

    // The bus and the player first: the client connects at its first press.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {"--session", "--print-address", "--nofork", "--nopidfile"});
    if (!bus.waitForStarted(5000) || !bus.waitForReadyRead(5000)) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    const QByteArray address = bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmar-sim"),
                 {"--mpris", "bench"});
    if (!player.waitForStarted(5000)) {
        std::fprintf(stderr, "velmar-sim --mpris did not start\n");
        return 1;
    }
    pump(1000);

    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/logs");
    QDir().mkpath(dir.path() + "/ir");
    {
        QFile f(dir.path() + "/ir/winamp.usr");
        f.open(QIODevice::WriteOnly);
        f.write(test::joinedCrLf(IrCodeLists::mediaUserFunctions()));
    }
    SystemClock clock;
    test::NullSerial serial;
    test::ReceiveRig rig(dir.path() + "/", clock, &serial);
    rig.addDevice(55, 1, QStringLiteral("Kitchen"));
    rig.registry.scanDevices();
    rig.registry.loadnames_ql();
    rig.modules.rt.log.setSink([](const QString&) {});
    MediaModule media(rig.modules.rt, rig.modules.bus);
    media.load();

    // "lired-921" is Play; the text block has the same length.
    const QByteArray ired = QByteArray("\x37\x01lired-921", 11) + QByteArray(1, '\0');
    const QByteArray text = QByteArray("\x37\x01lDOOR1234", 11) + QByteArray(1, '\0');
    // The best round's time a block, in microseconds; `between` runs untimed after each block.
    const auto measure = [&](const QByteArray& block, const std::function<void()>& between) {
        double best = 1e18;
        QElapsedTimer t;
        for (int r = 0; r < rounds; ++r) {
            qint64 ns = 0;
            for (int i = 0; i < kBlocks; ++i) {
                t.start();
                rig.receive.processSerialBlock(block);
                ns += t.nsecsElapsed();
                if (between)
                    between();
            }
            best = std::min(best, static_cast<double>(ns) / 1000.0 / kBlocks);
        }
        return best;
    };

    const auto defaultBus = media.player.connectBus;
    media.player.connectBus = [] { return std::optional<QDBusConnection>(); };
    const double noBusUs = measure(ired, {});
    const double textUs = measure(text, {});

    media.player.connectBus = defaultBus;
    const double liveUs = measure(ired, [] { QCoreApplication::processEvents(); });
    pump(2500);  // what is still outstanding answers or times out

    player.write("mpris-hang on\n");
    pump(300);
    for (int i = 0; i < 8; ++i)
        rig.receive.processSerialBlock(ired);
    pump(200);
    const int outstanding = media.player.outstanding();
    const double hungUs = measure(ired, {});

    std::printf("An \"ired-\" block through the receive path (best of %d rounds of %d):\n", rounds,
                kBlocks);
    std::printf("  no session bus:                 %8.2f us\n", noBusUs);
    std::printf(
        "  player hung, %d calls outstanding: %8.2f us  ratio %.2fx (target at most "
        "1.1x)\n",
        outstanding, hungUs, hungUs / noBusUs);
    std::printf("  live player:                    %8.2f us\n", liveUs);
    std::printf(
        "  text block of the same length:  %8.2f us  ratio live/text %.2fx (target at "
        "most 2x)\n",
        textUs, liveUs / textUs);

    player.write("mpris-hang off\n");
    player.closeWriteChannel();
    player.terminate();
    player.waitForFinished(3000);
    bus.terminate();
    bus.waitForFinished(3000);
    return outstanding == MprisClient::kMaxOutstanding ? 0 : 1;
}
