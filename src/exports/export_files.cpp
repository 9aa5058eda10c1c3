#include "exports/export_files.h"

#include <algorithm>

#include "base/cp1250.h"
#include "base/log_text.h"
#include "base/names.h"
#include "base/text_file.h"
#include "devices/name_forms.h"

namespace velmar {

namespace {

QByteArray utf8Lines(const QStringList& lines) {
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

}  // namespace

void ExportFiles::failed(const QString& name, const QString& reason) {
    rt_.log.admem(QLatin1String("Error writing file: ") + name + QLatin1String(" -> ") + reason);
}

bool ExportFiles::write(const QString& name, const QByteArray& bytes) {
    QString error;
    if (writeFileAtomic(rt_.root.path(name), bytes, &error))
        return true;
    failed(name, error);
    return false;
}

bool ExportFiles::text(const QString& name, const QStringList& lines) {
    // One conversion of the whole text: the lists run to thousands of short lines.
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return textBlock(name, text);
}

bool ExportFiles::textBlock(const QString& name, const QString& text) {
    // Plain ASCII, the common case, is its own code page 1250 form.
    const bool ascii =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return write(name, ascii ? text.toLatin1() : toCp1250(text));
}

bool ExportFiles::html(const QString& name, const QStringList& lines) {
    return write(name, utf8Lines(lines));
}

bool ExportFiles::copy(const QString& from, const QString& to) {
    bool exists = false;
    const QString source = rt_.root.path(from, &exists);
    if (!exists)
        return false;
    QString error;
    const auto bytes = readFile(source, &error);
    if (!bytes) {
        failed(to, error);
        return false;
    }
    return write(to, *bytes);
}

bool ExportFiles::copyText(const QString& from, const QString& to) {
    bool exists = false;
    const QString source = rt_.root.path(from, &exists);
    if (!exists)
        return false;
    QString error;
    const auto bytes = readFile(source, &error);
    if (!bytes) {
        failed(to, error);
        return false;
    }
    return write(to, joinLines(splitLines(*bytes)));
}

bool ExportFiles::makeDir(const QString& name) {
    if (rt_.root.makeDir(name))
        return true;
    failed(name, QStringLiteral("the folder cannot be created"));
    return false;
}

std::optional<QStringList> ExportFiles::readText(const QString& name) {
    bool exists = false;
    const QString path = rt_.root.path(name, &exists);
    if (!exists)
        return std::nullopt;
    QString error;
    const auto bytes = readFile(path, &error);
    if (!bytes) {
        rt_.log.admem(QLatin1String("Error reading file: ") + name + QLatin1String(" -> ") + error);
        return std::nullopt;
    }
    return splitLines(*bytes);
}

std::optional<QString> ExportFiles::asciiStem(const QString& where, const QString& name) {
    const QString stem = getascival(name);
    if (isValidName(stem))
        return stem;
    failed(where + QLatin1Char('\\') + logText(name),
           QStringLiteral("the name fails the naming rule"));
    return std::nullopt;
}

}  // namespace velmar
