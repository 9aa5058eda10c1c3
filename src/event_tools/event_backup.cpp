/*
 * Converts event table records to and from the fixed 304-byte record of the binary backup, and
 * reads and writes whole backup files. The offset constants place each field, and the put/get
 * helpers write or read one field at its offset in little-endian order. readEventBackup loads a
 * size-bounded regular file and decodes each whole record in file order. writeEventBackup encodes
 * every non-temporary record and writes the file atomically. encodeEventRecord and
 * decodeEventRecord walk the same field list, so a layout change must be made in both and in the
 * offset table.
 */
#include "event_tools/event_backup.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>

#include "base/cp1250.h"
#include "base/text_file.h"

namespace velmar {

namespace {

// Where each field of a record starts; a text field's room is its size less the length byte.
struct TextField {
    // room does not include the length byte. For example, kTime uses byte 0 for the length and
    // bytes 1..20 for text, which is why kDate starts at 21.
    int offset;
    int room;
};
constexpr TextField kTime{0, 20};
constexpr TextField kDate{21, 18};
constexpr TextField kEventName{40, 80};
constexpr TextField kSignalState{134, 16};
constexpr TextField kSignalId{151, 15};
constexpr TextField kSignalName{167, 40};
constexpr TextField kDeviceName{224, 40};
constexpr TextField kDeviceType{270, 20};

// Offsets of the 16-bit integers. kUnder and kOver hold 8-byte doubles. They sit in the gaps
// between text fields: kEventName ends at 40 + 1 + 80 = 121, byte 121 is unused, and the minute
// starts at 122.
constexpr int kMinute = 122;
constexpr int kHour = 124;
constexpr int kDayOfMonth = 126;
constexpr int kDayOfWeek = 128;
constexpr int kMonth = 130;
constexpr int kYear = 132;
constexpr int kUnder = 208;
constexpr int kOver = 216;
constexpr int kAdrH = 266;
constexpr int kAdrL = 268;
constexpr int kEventId = 292;
constexpr int kArg1 = 294;  // arguments 1..4 follow each other

// The text is encoded first and then cut to room bytes, so the length byte never exceeds the
// field. The bytes after the text keep the zeros of the buffer that encodeEventRecord allocates.
void putText(char* p, TextField f, const QString& text) {
    const QByteArray bytes = toCp1250(text).left(f.room);
    p[f.offset] = static_cast<char>(bytes.size());
    std::memcpy(p + f.offset + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString getText(const char* p, TextField f) {
    // The length byte is clamped to the room, so a damaged length such as 200 in the 20-byte time
    // field reads only 20 bytes and never runs into the next field.
    const int length = std::min<int>(static_cast<unsigned char>(p[f.offset]), f.room);
    return fromCp1250(QByteArrayView(p + f.offset + 1, length));
}

// The value is clamped before narrowing, so 40000 is stored as 32767 instead of wrapping to a
// negative number.
void putInt16(char* p, int offset, int value) {
    const auto v = static_cast<qint16>(std::clamp<int>(value, std::numeric_limits<qint16>::min(),
                                                       std::numeric_limits<qint16>::max()));
    qToLittleEndian<qint16>(v, p + offset);
}

int getInt16(const char* p, int offset) {
    return qFromLittleEndian<qint16>(p + offset);
}

// The double's bit pattern is copied into a 64-bit integer and stored little-endian, so the byte
// order in the file does not depend on the host.
void putDouble(char* p, int offset, double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, p + offset);
}

double getDouble(const char* p, int offset) {
    const quint64 bits = qFromLittleEndian<quint64>(p + offset);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Turns each failure kind of the bounded read into log text. Failed falls through to the reader's
// own error string.
QString readFailure(const BoundedRead& file) {
    switch (file.result) {
        case BoundedRead::Result::Missing:
            return QStringLiteral("file not found");
        case BoundedRead::Result::NotRegular:
            return QLatin1String("not a regular file but a ") + fileKindName(file.facts.mode);
        case BoundedRead::Result::TooLarge:
            return QLatin1String("larger than ") + QString::number(kMaxEventBackupBytes) +
                   QLatin1String(" bytes");
        case BoundedRead::Result::Failed:
        case BoundedRead::Result::Read:
            break;
    }
    return file.error;
}

}  // namespace

QByteArray encodeEventRecord(const EventRecord& r) {
    // Zero-filled up front, so every unused byte and the tail of every text field is zero in the
    // output.
    QByteArray out(kEventRecordBytes, '\0');
    char* p = out.data();
    putText(p, kTime, r.Tim);
    putText(p, kDate, r.Dat);
    putText(p, kEventName, r.Event_Name);
    putInt16(p, kMinute, r.Mi);
    putInt16(p, kHour, r.Ho);
    putInt16(p, kDayOfMonth, r.DOM);
    putInt16(p, kDayOfWeek, r.DOW);
    putInt16(p, kMonth, r.Mo);
    putInt16(p, kYear, r.Ye);
    putText(p, kSignalState, r.Signal_State);
    putText(p, kSignalId, r.Signal_ID);
    putText(p, kSignalName, r.Signal_Name);
    putDouble(p, kUnder, r.Under);
    putDouble(p, kOver, r.Over);
    putText(p, kDeviceName, r.Device_Name);
    putInt16(p, kAdrH, r.AdrH);
    putInt16(p, kAdrL, r.AdrL);
    putText(p, kDeviceType, r.Device_Type);
    putInt16(p, kEventId, r.Event_ID);
    putInt16(p, kArg1, r.Arg1);
    putInt16(p, kArg1 + 2, r.Arg2);
    putInt16(p, kArg1 + 4, r.Arg3);
    putInt16(p, kArg1 + 6, r.Arg4);
    return out;
}

EventRecord decodeEventRecord(const char* p) {
    EventRecord r;
    r.Tim = getText(p, kTime);
    r.Dat = getText(p, kDate);
    r.Event_Name = getText(p, kEventName);
    r.Mi = getInt16(p, kMinute);
    r.Ho = getInt16(p, kHour);
    r.DOM = getInt16(p, kDayOfMonth);
    r.DOW = getInt16(p, kDayOfWeek);
    r.Mo = getInt16(p, kMonth);
    r.Ye = getInt16(p, kYear);
    r.Signal_State = getText(p, kSignalState);
    r.Signal_ID = getText(p, kSignalId);
    r.Signal_Name = getText(p, kSignalName);
    r.Under = getDouble(p, kUnder);
    r.Over = getDouble(p, kOver);
    r.Device_Name = getText(p, kDeviceName);
    r.AdrH = getInt16(p, kAdrH);
    r.AdrL = getInt16(p, kAdrL);
    r.Device_Type = getText(p, kDeviceType);
    r.Event_ID = getInt16(p, kEventId);
    r.Arg1 = getInt16(p, kArg1);
    r.Arg2 = getInt16(p, kArg1 + 2);
    r.Arg3 = getInt16(p, kArg1 + 4);
    r.Arg4 = getInt16(p, kArg1 + 6);
    return r;
}

std::optional<EventBackupRead> readEventBackup(const QString& path, QString* error) {
    const BoundedRead file = readRegularFile(path, kMaxEventBackupBytes);
    if (file.result != BoundedRead::Result::Read) {
        if (error)
            *error = readFailure(file);
        return std::nullopt;
    }
    EventBackupRead out;
    // Example: a 1000-byte file gives 3 whole records (912 bytes) and tornBytes 88. An empty file
    // gives an empty record list, not a failure.
    const qsizetype whole = file.bytes.size() / kEventRecordBytes;
    out.tornBytes = file.bytes.size() % kEventRecordBytes;
    out.records.reserve(static_cast<std::size_t>(whole));
    for (qsizetype i = 0; i < whole; ++i)
        out.records.push_back(decodeEventRecord(file.bytes.constData() + i * kEventRecordBytes));
    return out;
}

bool writeEventBackup(const QString& path, const std::vector<EventRecord>& records,
                      QString* error) {
    // The target's folder is created first; mkpath also succeeds when the folder already exists.
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = dir + QLatin1String(": the folder cannot be created");
        return false;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(records.size()) * kEventRecordBytes);
    for (const EventRecord& r : records) {
        // Temporary records are skipped, so the file can hold fewer records than `records`, and
        // positions in the file need not match positions in the vector.
        if (!r.temporary())
            bytes += encodeEventRecord(r);
    }
    return writeFileAtomic(path, bytes, error);
}

}  // namespace velmar
