// Outside input of the programs and the heating controller: a ".pro" file, the EEPROM image read
// back from a controller, the bank messages of a verified read (any sender, bank and length),
// and the heating files anyone may edit ("heater.dev", "heater.evs", a program file). Nothing
// may crash, read past its input or hang; what parses must write back as it parsed. The first
// byte picks the input.
#include <QDir>
#include <cstdint>
#include <memory>

#include "base/text_file.h"
#include "config/profiles.h"
#include "fuzz_support.h"
#include "heating/heating_system.h"
#include "support/bus_helpers.h"
#include "support/fake_clock.h"
#include "support/receive_rig.h"

namespace {

using namespace velmar;

struct World {
    World() : rig(tmp.root(), clock, &serial) {
        rig.addDevice(2, 1, "Garden");
        rig.addDevice(1, 1, "Heating");
    }
    fuzz::TempRoot tmp;
    test::FakeClock clock;
    test::NullSerial serial;
    test::ReceiveRig rig;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    fuzz::application("eeprom_files_fuzz");
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
        case 0: {
            const ProfileTable t = Profiles::parsePro(splitLines(bytes));
            if (Profiles::parsePro(Profiles::proLines(t)) != t)
                __builtin_trap();
            break;
        }
        case 1: {
            const ProfileTable t = Profiles::decode_profiles(bytes);
            (void)Profiles::eepromBlocks(Profiles::profileImage(t), data[0], 1);
            break;
        }
        case 2: {
            // A read of Garden fed bank messages cut from the input: [sender h][l][type] data.
            auto world = std::make_unique<World>();
            test::TestModules& m = world->rig.modules;
            m.load();
            m.scan();
            m.started();
            Profiles& p = m.config.model.profiles();
            if (!m.config.model.pick(QStringLiteral("Garden")) || !p.downloadProfiles())
                break;
            for (qsizetype at = 0; at < bytes.size(); at += 256) {
                const QByteArray block = bytes.mid(at, 256);
                const int type = block.size() > 2 ? static_cast<std::uint8_t>(block[2]) : 8;
                p.Read_EepromProfiles(msg::MemoryBank{type - 8, block});
                if (block.size() % 7 == 0)
                    p.EepromReadTick();
            }
            break;
        }
        default: {
            // The heating files: the input cut into three at its first two NUL bytes.
            auto world = std::make_unique<World>();
            const QList<QByteArray> parts = bytes.split('\0');
            QDir().mkpath(world->tmp.root() + QStringLiteral("heater events"));
            QFile::remove(world->tmp.root() + QStringLiteral("heater.dev"));
            auto write = [&](const QString& rel, const QByteArray& content) {
                QFile f(world->tmp.root() + rel);
                if (f.open(QIODevice::WriteOnly))
                    f.write(content);
            };
            write(QStringLiteral("heater.dev"), parts.value(0));
            write(QStringLiteral("heater.evs"), parts.value(1));
            write(QStringLiteral("heater events/A.evt"), parts.value(2));
            test::TestModules& m = world->rig.modules;
            m.load();
            m.scan();
            m.started();
            HeatingSystem& h = m.heating.system;
            h.selectProgram(0);
            QString error;
            (void)h.configurationBytes(&error);
            const auto records = h.programRecords();
            if (records) {
                for (const QByteArray& r : *records)
                    if (r.size() != HeatingSystem::kRecordSize)
                        __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
