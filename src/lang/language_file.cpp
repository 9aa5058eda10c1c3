#include "lang/language_file.h"

#include <QFileInfo>

#include "base/cp1250.h"
#include "base/data_root.h"
#include "base/text_file.h"
#include "lang/locale_number.h"

namespace velmar {

namespace {

const QLatin1String kFolder("Lang");
const QLatin1String kErrorPrefix("Error writing language file: ");
// A translated window holds a few hundred short lines; anything far larger is not ours.
constexpr std::int64_t kMaxFileBytes = 1 << 20;

QString fileStem(int locale) {
    return QString::number(locale);
}

QString errorLine(const QString& file, const QString& reason) {
    return kErrorPrefix + file + QLatin1String(" -> ") + reason;
}

// Reads a language or navigator file; nothing when it is missing, not a regular file or
// unreadable (`error` then names the cause, except for a missing file).
std::optional<QStringList> readLanguageLines(const QString& path, QString* error) {
    const BoundedRead read = readRegularFile(path, kMaxFileBytes);
    switch (read.result) {
        case BoundedRead::Result::Read:
            return splitLines(read.bytes);
        case BoundedRead::Result::Missing:
            return std::nullopt;
        case BoundedRead::Result::NotRegular:
            if (error)
                *error = path + QLatin1String(": ") + fileKindName(read.facts.mode);
            return std::nullopt;
        case BoundedRead::Result::TooLarge:
            if (error)
                *error = path + QLatin1String(": file too large");
            return std::nullopt;
        case BoundedRead::Result::Failed:
            break;
    }
    if (error)
        *error = path + QLatin1String(": ") + read.error;
    return std::nullopt;
}

// A text as one line of the file: a line break inside a text would shift every later line.
QString writtenForm(const QString& text) {
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator),
                          QChar(QChar::ParagraphSeparator)})
        line.replace(c, QLatin1Char(' '));
    return line;
}

}  // namespace

QString languageFileName(int locale, const QString& key) {
    return kFolder + QLatin1Char('\\') + fileStem(locale) + QLatin1Char('.') + key;
}

QString languageFileName(const QString& key) {
    return languageFileName(localeNumber(), key);
}

QString save_comp(const DataRoot& root, const LanguageTable& table, const QString& key) {
    const int locale = localeNumber();
    const QString name = languageFileName(locale, key);
    root.makeDir(kFolder);
    bool exists = false;
    const QString path = root.path(name, &exists);
    if (exists)
        return {};
    const QString folder = root.path(kFolder);
    if (!QFileInfo(folder).isDir())
        return errorLine(path, folder + QLatin1String(": not a folder"));

    QStringList lines{writtenForm(table.caption), writtenForm(table.hint)};
    lines.reserve(2 + static_cast<qsizetype>(table.lines.size()));
    for (const LanguageLine& line : table.lines)
        lines.append(writtenForm(line.text));
    // Linked under its name only when complete, and never over a file that appeared meanwhile.
    QString error;
    if (createUnique(folder, fileStem(locale), QLatin1Char('.') + key, joinLines(lines), &error, 1))
        return {};
    if (QFileInfo::exists(path))
        return {};
    return errorLine(path, error);
}

int read_comp(const DataRoot& root, LanguageTable& table, const QString& key, QString* error) {
    const int locale = localeNumber();
    const std::optional<QStringList> lines =
        readLanguageLines(root.path(languageFileName(locale, key)), error);
    if (lines) {
        const auto lineAt = [&](qsizetype i) {
            return i < lines->size() ? lines->at(i) : QString();
        };
        if (table.applyCaption)
            table.applyCaption(lineAt(0));
        if (table.applyHint)
            table.applyHint(lineAt(1));
        // Lines past the end read as empty, and an empty line changes nothing.
        const qsizetype count = std::min<qsizetype>(static_cast<qsizetype>(table.lines.size()),
                                                    std::max<qsizetype>(lines->size() - 2, 0));
        for (qsizetype i = 0; i < count; ++i) {
            const QString& text = lines->at(i + 2);
            const LanguageLine& line = table.lines[static_cast<std::size_t>(i)];
            // The line as written from the built-in text changes nothing (and leaves a text that
            // held a line break whole).
            if (!text.isEmpty() && line.apply && text != writtenForm(line.text))
                line.apply(text);
        }
    }
    if (table.refresh)
        table.refresh();
    return locale;
}

int runLanguageFile(const DataRoot& root, LanguageTable& table, const QString& key,
                    const TextApplier& logError, QString* readError) {
    const QString error = save_comp(root, table, key);
    if (!error.isEmpty() && logError)
        logError(error);
    return read_comp(root, table, key, readError);
}

QStringList navigatorHints(const DataRoot& root) {
    return readLanguageLines(root.path(languageFileName(QStringLiteral("dbn"))), nullptr)
        .value_or(QStringList());
}

}  // namespace velmar
