#include "exports/export_text.h"

#include <algorithm>

#include "heating/heating_system.h"

namespace velmar {

QString escapeHtmlText(const QString& text) {
    const auto special = [](QChar c) { return c == u'&' || c == u'<' || c == u'>' || c == u'"'; };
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
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    char16_t digits[20];
    const auto put = [&digits](int at, std::uint8_t b) {
        digits[at] = kHex[b >> 4];
        digits[at + 1] = kHex[b & 15];
    };
    put(0, adrh);
    put(2, adrl);
    for (std::size_t i = 0; i < code.size(); ++i)
        put(4 + 2 * static_cast<int>(i), code[i]);
    std::fill(digits + 14, digits + 20, u'0');
    return QString(reinterpret_cast<const QChar*>(digits), 20);
}

bool isMobileEventPair(const QString& name, int j, int heatingLines) {
    if (heatingLines >= 0)
        return j < heatingLines;
    return name.indexOf(QStringView(u"<-("), 1) >= 0 || name.indexOf(QStringView(u"->("), 1) >= 0;
}

QString heatingLayerCode(int j) {
    if (j >= 0 && j < HeatingSystem::F)
        return QLatin1String("1,1,104,") +
               QString::number(static_cast<int>(HeatingSystem::heart_ev[j])) +
               QLatin1String(",255,255,255,255,255,255,1");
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
