/*
 * Builds the text the exports write: HTML escaping, the 20-digit mobile code lines, CR
 * LF-terminated line bytes and the layer list's code texts. Several helpers come in pairs: a
 * QString form, and a form that writes ASCII bytes straight into a buffer the caller has sized
 * (asciiHtmlSize before putAsciiHtml, 22 bytes before putMobileCodeLine). The line encoders take
 * an ASCII-only path and fall back to encoding one joined string otherwise.
 */
#include "exports/export_text.h"

#include <algorithm>
#include <optional>

#include "base/text_file.h"
#include "heating/heating_system.h"

namespace velmar {

namespace {

// The 20 digits of a mobile code line, in any character type.
template <typename Char>
void codeLineDigits(Char* digits, std::uint8_t adrh, std::uint8_t adrl, const EventCode& code) {
    // Layout: digits 0-1 hold adrh, 2-3 hold adrl, then come two digits per code byte, and 14-19
    // are '0'. For adrh 0x12 and adrl 0x0A the line starts "120A". The template lets the same code
    // fill QString's char16_t digits and the byte buffers.
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto put = [digits](int at, std::uint8_t b) {
        digits[at] = static_cast<Char>(kHex[b >> 4]);
        digits[at + 1] = static_cast<Char>(kHex[b & 15]);
    };
    put(0, adrh);
    put(2, adrl);
    for (std::size_t i = 0; i < code.size(); ++i)
        put(4 + 2 * static_cast<int>(i), code[i]);
    std::fill(digits + 14, digits + 20, static_cast<Char>('0'));
}

bool isHtmlSpecial(char16_t c) {
    return c == u'&' || c == u'<' || c == u'>' || c == u'"';
}

// The lines joined, each followed by CR LF.
QString crlfJoined(const QStringList& lines) {
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    // Reserving the exact total avoids regrowing the string while appending.
    QString text;
    text.reserve(size);
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

// ASCII lines, each followed by CR LF, as bytes; nothing when a line is not ASCII.
std::optional<QByteArray> asciiLines(const QStringList& lines) {
    // The first pass both rejects non-ASCII lines and sums the exact size, so the second pass
    // fills the uninitialized buffer exactly to its end.
    qsizetype size = 0;
    for (const QString& line : lines) {
        if (!isAscii(line))
            return std::nullopt;
        size += line.size() + 2;
    }
    QByteArray out(size, Qt::Uninitialized);
    char* p = out.data();
    for (const QString& line : lines) {
        p = putAscii(p, line);
        *p++ = '\r';
        *p++ = '\n';
    }
    return out;
}

}  // namespace

QString escapeHtmlText(const QString& text) {
    const auto special = [](QChar c) { return isHtmlSpecial(c.unicode()); };
    // With nothing to escape, the input is returned as it is, without building a new string.
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            case u'"':
                out += QLatin1String("&quot;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString mobileCodeLine(std::uint8_t adrh, std::uint8_t adrl, const EventCode& code) {
    char16_t digits[20];
    codeLineDigits(digits, adrh, adrl, code);
    // char16_t has QChar's 16-bit layout, so the digit array becomes the string directly.
    return QString(reinterpret_cast<const QChar*>(digits), 20);
}

void putMobileCodeLine(char* out, std::uint8_t adrh, std::uint8_t adrl, const EventCode& code) {
    codeLineDigits(out, adrh, adrl, code);
    out[20] = '\r';
    out[21] = '\n';
}

bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char* putAscii(char* out, QStringView text) {
    for (const QChar c : text)
        *out++ = static_cast<char>(c.unicode());
    return out;
}

QByteArray cp1250Lines(const QStringList& lines) {
    return joinLines(lines);
}

QByteArray utf8Lines(const QStringList& lines) {
    // ASCII's UTF-8 bytes are its characters, so all-ASCII lines skip the UTF-8 conversion of one
    // joined string.
    if (auto ascii = asciiLines(lines))
        return *std::move(ascii);
    return crlfJoined(lines).toUtf8();
}

qsizetype asciiHtmlSize(QStringView text) {
    // Each entity adds its length less the one character it replaces: "a<b" gives 3 + 3 = 6, the
    // length of "a&lt;b". The first character at 0x80 or above returns -1 at once.
    qsizetype size = text.size();
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                size += 4;
                break;
            case u'<':
            case u'>':
                size += 3;
                break;
            case u'"':
                size += 5;
                break;
            default:
                if (c.unicode() >= 0x80)
                    return -1;
        }
    }
    return size;
}

char* putAsciiHtml(char* out, QStringView text) {
    // Writes without bounds checks, so `out` must have room for asciiHtmlSize(text) bytes.
    const auto put = [&out](const char* entity, int size) { out = std::copy_n(entity, size, out); };
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                put("&amp;", 5);
                break;
            case u'<':
                put("&lt;", 4);
                break;
            case u'>':
                put("&gt;", 4);
                break;
            case u'"':
                put("&quot;", 6);
                break;
            default:
                *out++ = static_cast<char>(c.unicode());
        }
    }
    return out;
}

QByteArray htmlUtf8(QStringView text) {
    return escapeHtmlText(text.toString()).toUtf8();
}

bool isMobileEventPair(const QString& name, int j, int heatingLines) {
    if (heatingLines >= 0)
        return j < heatingLines;
    // Searching from index 1 skips an arrow that starts the name.
    return name.indexOf(QStringView(u"<-("), 1) >= 0 || name.indexOf(QStringView(u"->("), 1) >= 0;
}

QString heatingLayerCode(int j) {
    if (j >= 0 && j < HeatingSystem::F)
        return QLatin1String("1,1,104,") +
               QString::number(static_cast<int>(HeatingSystem::heart_ev[j])) +
               QLatin1String(",255,255,255,255,255,255,1");
    // Events past the built-in ones are numbered from 97: j = F gives "1,1,104,82,97,..." and j =
    // F + 1 gives 98.
    return QLatin1String("1,1,104,82,") + QString::number(j - HeatingSystem::F + 97) +
           QLatin1String(",255,255,255,255,255,1");
}

QString alarmLayerCode() {
    return QStringLiteral("2,1,252,a,255,255,255,255,255,255,1");
}

QString layerLine(const QString& name, const QString& code) {
    return name + QChar(kLayerSeparator) + code;
}

QStringList htmlHead(const QString& language) {
    return {
        QStringLiteral("<html><head>"),
        QStringLiteral("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>"),
        QLatin1String("<meta name=\"language\" content=\"") + escapeHtmlText(language) +
            QLatin1String("\"/>")};
}

QString htmlTitle() {
    return QLatin1String("<title>Velmar System ") + QLatin1String(kVendorAddress) +
           QLatin1String("</title>");
}

}  // namespace velmar
