/*
 * Tests the text helpers of the exports: HTML escaping, the 20-digit code lines of mobile event
 * files, the choice between the direct and program lists, layer codes, ASCII page names, and the
 * byte builders. The byte builders must give the same bytes as converting the whole joined text at
 * once.
 */
#include "exports/export_text.h"

#include <gtest/gtest.h>

#include "base/cp1250.h"
#include "devices/name_forms.h"

namespace velmar {
namespace {

// Only <, >, & and double quotes are replaced. Single quotes are left, so attribute values are
// written in double quotes.
TEST(ExportText, HtmlEscapeCoversTextsAndAttributes) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"Pump<-(1)", "Pump&lt;-(1)"},
        {"A<B", "A&lt;B"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"R&D > all", "R&amp;D &gt; all"},
        {"&amp;", "&amp;amp;"},  // escaped once more: the text is shown as written
        {"plain 'single'", "plain 'single'"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(escapeHtmlText(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;
}

// Each line holds h, l and the five code numbers as two upper-case hex digits each, followed by
// six zeros: 55, 1, 2, 7, 255 gives 37 01 02 07 FF. putMobileCodeLine writes the same 20
// characters plus CRLF, 22 bytes in all, into a buffer the caller provides.
TEST(ExportText, CodeLineIsTwentyUpperCaseDigits) {
    const struct {
        std::uint8_t h, l;
        EventCode code;
        const char* line;
    } rows[] = {
        {55, 1, {1, 2, 3, 4, 5}, "37010102030405000000"},
        {55, 1, {2, 7, 255, 255, 255}, "37010207FFFFFF000000"},
        {1, 1, {104, 97, 255, 255, 255}, "01016861FFFFFF000000"},
        {0, 254, {0, 0, 0, 0, 0}, "00FE0000000000000000"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mobileCodeLine(r.h, r.l, r.code), QLatin1String(r.line));
        char bytes[22];
        putMobileCodeLine(bytes, r.h, r.l, r.code);
        EXPECT_EQ(QByteArray(bytes, 22), QByteArray(r.line) + "\r\n");
    }
}

// Without a heating list (-1), a name is direct when "<-(" or "->(" follows its first character.
// With a list, the pair is direct when j is below the list's line count, whatever the name.
TEST(ExportText, DirectOrProgramPair) {
    const struct {
        const char* name;
        int j;
        int heatingLines;  // -1: no heating list
        bool direct;
    } rows[] = {
        {"Pump<-(1)", 0, -1, true},
        {"Gate->(open)", 5, -1, true},
        {"<-(x)", 0, -1, false},  // the arrow must come after the first character
        {"Program 7", 2, -1, false},
        {"Pump<-(1)", 3, 3, false},  // the heating list decides by position alone
        {"Program 7", 2, 3, true},
        {"Anything", 0, 0, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(isMobileEventPair(QLatin1String(r.name), r.j, r.heatingLines), r.direct)
            << r.name << " " << r.j;
}

// Positions up to 29 put one number in the fourth field, and position 30 onward puts two numbers
// there.
TEST(ExportText, HeatingLayerCodes) {
    const struct {
        int j;
        const char* code;
    } rows[] = {
        {0, "1,1,104,97,255,255,255,255,255,255,1"},
        {10, "1,1,104,43,255,255,255,255,255,255,1"},
        {11, "1,1,104,45,255,255,255,255,255,255,1"},
        {18, "1,1,104,114,255,255,255,255,255,255,1"},  // no "q"
        {29, "1,1,104,122,255,255,255,255,255,255,1"},
        {30, "1,1,104,82,97,255,255,255,255,255,1"},
        {35, "1,1,104,82,102,255,255,255,255,255,1"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(heatingLayerCode(r.j), QLatin1String(r.code)) << r.j;
    EXPECT_EQ(layerLine("Alarm (1)", alarmLayerCode()).toLatin1(),
              QByteArray("Alarm (1)\x13"
                         "2,1,252,a,255,255,255,255,255,255,1"));
}

// Letters lose their diacritics and € becomes an underscore; the result names a page file such as
// Lodz.htm.
TEST(ExportText, AsciiNamesOfPages) {
    EXPECT_EQ(getascival(QStringLiteral("Łódź")), QStringLiteral("Lodz"));
    EXPECT_EQ(getascival(QStringLiteral("Żółć €")), QStringLiteral("Zolc _"));
}

// The byte builders give exactly what converting the joined text gives: plain ASCII, code page
// 1250 letters, characters outside the code page (one '?' for a surrogate pair), empty lines.
TEST(ExportText, LineBytesMatchTheWholeTextConversion) {
    const QStringList rows[] = {
        {},
        {"Pump<-(1)", "", "Program 7"},
        {QStringLiteral("Łódź"), "Gate"},
        {"plain", QStringLiteral("Noc & dzień"), QStringLiteral("snow \u2603 \U0001F600")},
    };
    for (const QStringList& lines : rows) {
        QString joined;
        for (const QString& line : lines)
            joined += line + "\r\n";
        EXPECT_EQ(cp1250Lines(lines), toCp1250(joined)) << joined.toStdString();
        EXPECT_EQ(utf8Lines(lines), joined.toUtf8()) << joined.toStdString();
    }
}

// asciiHtmlSize gives the escaped length, or -1 when a character is outside ASCII. putAsciiHtml
// returns the end of what it wrote, and htmlUtf8 still escapes text that is not ASCII.
TEST(ExportText, AsciiHtmlMatchesTheEscape) {
    for (const char* text : {"", "Pump<-(1)", "R&D > \"all\"", "&&<<>>\"\"", "plain"}) {
        const QString t = QString::fromLatin1(text);
        const QByteArray expected = escapeHtmlText(t).toUtf8();
        ASSERT_EQ(asciiHtmlSize(t), expected.size()) << text;
        QByteArray out(expected.size(), '\0');
        EXPECT_EQ(putAsciiHtml(out.data(), t), out.data() + out.size()) << text;
        EXPECT_EQ(out, expected) << text;
        EXPECT_EQ(htmlUtf8(t), expected) << text;
    }
    EXPECT_EQ(asciiHtmlSize(QStringLiteral("A<ź")), -1);
    EXPECT_EQ(htmlUtf8(QStringLiteral("A<ź")), QStringLiteral("A&lt;ź").toUtf8());
}

}  // namespace
}  // namespace velmar
