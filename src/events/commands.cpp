/*
 * Builds controller frames and sends them on the bus. Each frame is a length byte, the target's
 * two address bytes, two PC address bytes more under linkel addressing, and then the payload.
 * run_command sends text commands and paces the bus for the answer. setTimeImage builds the time
 * frame on its own, and settime sends it as binary.
 */
#include "events/commands.h"

namespace velmar {

// The first byte counts the bytes after it. For "q" that is 3 without linkel addressing (two
// address bytes, one text byte) and 5 with it, since the two PC bytes are added.
void Commands::run_command(DeviceAddress to, const QByteArray& text) {
    QByteArray image;
    if (port_.flags.linkel_addressing) {
        image.append(static_cast<char>(text.size() + 4));
        image.append(static_cast<char>(to.high()));
        image.append(static_cast<char>(to.low()));
        image.append(static_cast<char>(FrameWriter::kPcAddress));
        image.append(static_cast<char>(FrameWriter::kPcAddress));
    } else {
        image.append(static_cast<char>(text.size() + 2));
        image.append(static_cast<char>(to.high()));
        image.append(static_cast<char>(to.low()));
    }
    image.append(text);
    if (port_.flags.tcpgatewayenabled)
        port_.writer.Write_rs232_TCP(image);
    else
        port_.writer.Write_rs232(image);
    // The answer is awaited.
    port_.time.paceAfterSend(5 * rt_.settings.timing.QUERY_DEV, BusReason::CommandSent);
}

void Commands::query_device(DeviceAddress to) {
    run_command(to, QByteArrayLiteral("q"));
    port_.writer.setWasSend(false);
}

void Commands::reset_all_devs() {
    rt_.log.admem(QStringLiteral("Reset all devices"));
    // Address 0-0 is the same one set_time_all_devs uses for its time broadcast.
    run_command({0, 0}, QByteArrayLiteral("eRESET"));
}

void Commands::set_time_all_devs() {
    settime({0, 0});
    port_.writer.setWasSend(false);
    port_.time.afterBroadcast();
}

QByteArray Commands::setTimeImage(std::uint8_t adrh, std::uint8_t adrl, const QDateTime& now,
                                  bool linkelAddressing) {
    const QDate d = now.date();
    const QTime t = now.time();
    // Day of week 1 = Sunday .. 7 = Saturday.
    const int dow = d.dayOfWeek() % 7 + 1;
    // Qt counts Monday 1 to Sunday 7, so Sunday gives 7 % 7 + 1 = 1. The last byte is the second
    // split into sevenths: 999 ms gives 999 * 7 / 1000 = 6.
    const char stamp[8] = {
        static_cast<char>(t.second()),
        static_cast<char>(t.minute()),
        static_cast<char>(t.hour()),
        static_cast<char>(d.day()),
        static_cast<char>(dow),
        static_cast<char>(d.month()),
        static_cast<char>(d.year() - 2000),
        static_cast<char>(t.msec() * 7 / 1000),
    };
    QByteArray image;
    image.append(static_cast<char>(linkelAddressing ? 24 : 22));
    image.append(static_cast<char>(adrh));
    image.append(static_cast<char>(adrl));
    if (linkelAddressing) {
        image.append(static_cast<char>(FrameWriter::kPcAddress));
        image.append(static_cast<char>(FrameWriter::kPcAddress));
    }
    image.append('c');
    image.append(stamp, 8);
    image.append("--", 2);
    image.append(stamp, 8);
    image.append(4, '\0');
    // The eight-byte stamp goes twice around "--", followed by four zero bytes. left(25) then
    // keeps 25 bytes, which leaves three of those zeros without linkel addressing and one with it.
    return image.left(25);
}

void Commands::settime(DeviceAddress to) {
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral("Setting time"));
    const QByteArray image =
        setTimeImage(to.high(), to.low(), rt_.clock.now(), port_.flags.linkel_addressing);
    port_.writer.write_bin_rs232(image, false);
}

}  // namespace velmar
