// Files an installer copies onto the PC for the service tools: a firmware file (its length
// field and scrambled image, under any key) and a "device type" template of the Device Settings
// dialog. Nothing may crash, read past its input or hang; an image that unpacks builds every
// one of its blocks. The first byte picks the input.
#include <cstdint>

#include "config/alarm_devices.h"
#include "config/firmware.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmar;
    fuzz::application("service_files_fuzz");
    if (size < 10)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 10),
                           static_cast<qsizetype>(size - 10));
    if (data[0] % 2 == 0) {
        firmware::Key key;
        key.seed = data[1];
        for (std::size_t i = 0; i < key.c.size(); ++i)
            key.c[i] = data[2 + i];
        QString fault;
        const int max = data[0] % 4 == 0 ? firmware::kMaxImage : firmware::kSenselMaxImage;
        const auto image = firmware::unpack(bytes, max, key, &fault);
        if (!image) {
            if (fault.isEmpty())
                __builtin_trap();
            return 0;
        }
        for (int k = 0; k < image->blocks(); ++k)
            (void)firmware::buildBlock(*image, k, DeviceAddress{55, 1});
    } else {
        const DeviceTemplate t = parseDeviceTemplate(QString::fromLatin1(bytes).split('\n'));
        if (t.sections > 16)
            __builtin_trap();
    }
    return 0;
}
