// Random bytes as the event table's backup "events\All\events.dbs": the file is read back
// (whole records and a torn tail), and each record decoded. Nothing may crash or read past a
// record; the sanitizers watch. A decoded record, encoded again, must be a fixed point: its
// encoding decodes and encodes to the same bytes (length bytes capped to their fields, padding
// and unused bytes zero), so that a backup written from what was read says the same.
#include <QFile>
#include <cstdint>

#include "event_tools/event_backup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmar;
    fuzz::application("event_backup_fuzz");
    const fuzz::TempRoot tmp;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = tmp.root() + QStringLiteral("events.dbs");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 0;
    }
    const auto read = readEventBackup(path);
    if (!read)
        __builtin_trap();  // a regular file of any content within the limit is read
    const qsizetype whole = bytes.size() / kEventRecordBytes;
    if (static_cast<qsizetype>(read->records.size()) != whole ||
        read->tornBytes != bytes.size() % kEventRecordBytes)
        __builtin_trap();
    for (qsizetype i = 0; i < whole; ++i) {
        const EventRecord r = decodeEventRecord(bytes.constData() + i * kEventRecordBytes);
        const QByteArray once = encodeEventRecord(r);
        if (once.size() != kEventRecordBytes ||
            encodeEventRecord(decodeEventRecord(once.constData())) != once ||
            encodeEventRecord(read->records[static_cast<std::size_t>(i)]) != once)
            __builtin_trap();
    }
    return 0;
}
