/*
 * Implements the exports' file helpers on top of the runtime's log files and data root. Text and
 * HTML are turned into bytes by the export_text encoders and written through writeBytes. Source
 * files are read through readSource, which treats a missing file (silent) differently from an
 * unreadable one (logged once per target).
 */
#include "exports/export_files.h"

#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "devices/name_forms.h"
#include "exports/export_text.h"

namespace velmar {

void ExportFiles::failed(const QString& name, const QString& reason) {
    rt_.log.admem(LogFiles::writeError(name, reason));
}

bool ExportFiles::bytes(const QString& name, const QByteArray& bytes) {
    return rt_.logFiles.writeBytes(name, bytes);
}

bool ExportFiles::text(const QString& name, const QStringList& lines) {
    return bytes(name, cp1250Lines(lines));
}

bool ExportFiles::html(const QString& name, const QStringList& lines) {
    return bytes(name, utf8Lines(lines));
}

std::optional<QByteArray> ExportFiles::readSource(const QString& from, const QStringList& to) {
    bool exists = false;
    const QString source = rt_.root.path(from, &exists);
    if (!exists)
        return std::nullopt;
    QString error;
    auto bytes = readFile(source, &error);
    if (!bytes) {
        for (const QString& target : to)
            failed(target, error);
    }
    return bytes;
}

bool ExportFiles::copy(const QString& from, const QStringList& to) {
    const auto source = readSource(from, to);
    if (!source)
        return false;
    bool ok = true;
    // bytes() is evaluated before the && so every target is still written after one fails; the
    // result is false if any of them failed.
    for (const QString& target : to)
        ok = bytes(target, *source) && ok;
    return ok;
}

bool ExportFiles::copyText(const QString& from, const QString& to) {
    const auto source = readSource(from, {to});
    // Splitting and rejoining the lines rewrites the source's line endings; a read error is logged
    // only against `to`.
    return source && bytes(to, joinLines(splitLines(*source)));
}

bool ExportFiles::makeDir(const QString& name) {
    if (rt_.root.makeDir(name))
        return true;
    failed(name, QStringLiteral("the folder cannot be created"));
    return false;
}

std::optional<QStringList> ExportFiles::readText(const QString& name) {
    return rt_.logFiles.readLines(name, LogFiles::Missing::Silent);
}

std::optional<QString> ExportFiles::asciiStem(const QString& where, const QString& name) {
    const QString stem = getascival(name);
    if (isValidName(stem))
        return stem;
    // The log line shows the name as given, through logText, rather than its ASCII stem.
    failed(where + QLatin1Char('\\') + logText(name),
           QStringLiteral("the name fails the naming rule"));
    return std::nullopt;
}

}  // namespace velmar
