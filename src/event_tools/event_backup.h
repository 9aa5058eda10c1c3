#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "event_tools/event_record.h"

namespace velmar {

// The binary backup of the event table, "events\All\events.dbs": one fixed record of 304 bytes
// (`event_rec`) per table record, in table order. Little-endian; a text field is a length byte
// followed by its room for characters (Windows-1250), the bytes past the text zero; numbers are
// 16-bit signed integers and IEEE doubles; the unused bytes are zero.
//
//   0 time (20)   21 date (18)   40 event name (80)   121 unused   122 minute   124 hour
//   126 day of month   128 day of week   130 month   132 year   134 signal state (16)
//   151 signal identifier (15)   167 signal name (40)   208 minimum   216 maximum
//   224 device name (40)   265 unused   266 address high   268 address low
//   270 device type (20)   291 unused   292 event code   294..300 arguments 1..4   302 unused
constexpr int kEventRecordBytes = 304;

// Larger backups are refused unread (about 110000 records; a table holds a few thousand).
constexpr std::int64_t kMaxEventBackupBytes = 32 * 1024 * 1024;

// The record of `r`. Texts longer than their field are cut at the field's room; characters
// outside Windows-1250 become "?". Numbers outside the 16-bit range are clamped to it
// (-32768..32767), so that an out-of-range value never comes back as a different in-range one.
// "Idx" and "Options" are not part of the record.
QByteArray encodeEventRecord(const EventRecord& r);

// The table record held in the kEventRecordBytes bytes at `p`. A length byte larger than its
// field reads as the whole field. "Idx" and "Options" are 0.
EventRecord decodeEventRecord(const char* p);

struct EventBackupRead {
    std::vector<EventRecord> records;
    // Bytes at the end that do not make a whole record (a file cut short); they are left out.
    qsizetype tornBytes = 0;
};

// Reads the backup at `path` (a full path). Nothing when the file is missing, is no regular
// file, is larger than kMaxEventBackupBytes or cannot be read; `error` (when not null) then
// tells why.
std::optional<EventBackupRead> readEventBackup(const QString& path, QString* error = nullptr);

// Writes `records` to `path` (a full path) in their order, through a temporary file renamed
// into place, creating the folder when missing. Temporary macro records ("Options" bit 0) are
// never written.
bool writeEventBackup(const QString& path, const std::vector<EventRecord>& records,
                      QString* error = nullptr);

}  // namespace velmar
