// Outside input of the Outrel's security pages: the files anyone may edit (a Sensel mask file,
// the remote list ".rfn" and its actions ".rfa", an external event's ".evt", the cards ".acc"),
// and what a controller sends (a memory bank while remotes are learned, a radio code). Each
// file is read by picking the Outrel and then built into what would go on the bus; nothing may
// crash, read past its input or hang. The first byte picks the input.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <memory>

#include "base/text_file.h"
#include "fuzz_support.h"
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

struct World {
    World() {
        QDir().mkpath(tmp.root() + QStringLiteral("logs"));
        write(QStringLiteral("devices aliases/2-1.dev"),
              test::joinedCrLf(test::outrelDeviceLines(QStringLiteral("Outside"))));
    }
    void write(const QString& rel, const QByteArray& content) {
        QDir().mkpath(QFileInfo(tmp.root() + rel).path());
        QFile f(tmp.root() + rel);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    // The modules started and the Outrel picked (its pages read its files).
    test::TestModules& start() {
        modules = std::make_unique<test::TestModules>(tmp.root(), clock, &serial);
        modules->rt.log.setSink([](const QString&) {});
        modules->load();
        modules->scan();
        modules->started();
        modules->config.model.pick(QStringLiteral("Outside"));
        return *modules;
    }
    fuzz::TempRoot tmp;
    test::FakeClock clock;
    test::NullSerial serial;
    std::unique_ptr<test::TestModules> modules;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    fuzz::application("security_pages_fuzz");
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    auto world = std::make_unique<World>();
    switch (data[0] % 6) {
        case 0: {
            world->write(QStringLiteral("devices aliases/Sensel 1.ext"), bytes);
            test::TestModules& w = world->start();
            SecurityModule& c = w.security;
            c.senselMasks.selectZone(static_cast<int>(data[0] / 6) % 30);
            (void)c.senselMasks.programExtenders();
            (void)c.senselMasks.activateZone();
            break;
        }
        case 1: {
            // ".rfn", then ".rfa" after the first NUL byte.
            const qsizetype nul = bytes.indexOf('\0');
            world->write(QStringLiteral("rf/2-1.rfn"), bytes.left(nul));
            if (nul >= 0)
                world->write(QStringLiteral("rf/2-1.rfa"), bytes.mid(nul + 1));
            test::TestModules& w = world->start();
            SecurityModule& c = w.security;
            for (int k = 0; k < c.remoteLists.remotes.size() && k < 40; ++k)
                c.radioRemotes.select(k);
            c.remoteActions.selectCombination(static_cast<int>(data[0] / 6) % 7);
            c.remoteActions.changeCurrent();
            (void)c.radioRemotes.update();
            w.config.engine.stop();
            (void)c.remoteActions.updateAll();
            w.config.engine.stop();
            break;
        }
        case 2: {
            world->write(QStringLiteral("extern.evs"), QByteArray("Gate\r\n"));
            world->write(QStringLiteral("extern events/Gate.evt"), bytes);
            test::TestModules& w = world->start();
            SecurityModule& c = w.security;
            c.remoteActions.selectEvent(0);
            (void)c.remoteActions.updateAll();
            w.config.engine.stop();
            break;
        }
        case 3: {
            world->write(QStringLiteral("devices aliases/2-1.acc"), bytes);
            test::TestModules& w = world->start();
            SecurityModule& c = w.security;
            for (int k = 0; k < c.accessRights.cards.size() && k < 40; ++k)
                c.accessRights.select(k);
            (void)c.accessRights.update();
            w.config.engine.stop();
            break;
        }
        default: {
            // What the Outrel sends while a remote is learned: bank messages and radio codes
            // cut from the input, [h][l][type] + data.
            test::TestModules& w = world->start();
            SecurityModule& c = w.security;
            c.radioRemotes.learnRf();
            for (qsizetype at = 0; at < bytes.size(); at += 64) {
                const QByteArray block = bytes.mid(at, at % 3 ? 256 : 64);
                const int type = block.size() > 2 ? static_cast<std::uint8_t>(block[2]) : 8;
                if (data[0] % 6 == 4)
                    c.radioRemotes.read_eeprom(msg::MemoryBank{type - 8, block});
                else
                    c.radioRemotes.learnrf(msg::RadioCode{block});
                c.radioRemotes.DelayTimerTick();
            }
            (void)c.radioRemotes.add();
            break;
        }
    }
    return 0;
}
