#pragma once

// exports/: the HTML pages, the mobile remote's files, the Pocketview set and the layer list of
// the drawing program. Nothing here is read back by the program. May include every folder up to
// heating/; app/ wires it to the run-event dialog's model (same level) by callbacks.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

#include "events/event_compiler.h"

namespace velmar {

// The vendor's web address in every page title.
inline constexpr const char* kVendorAddress = "www.velmar.example";
// The separator between a layer name and its event code text.
inline constexpr char16_t kLayerSeparator = 19;

// `&`, `<`, `>` and `"` as HTML entities, so that a name can stand in a text or an attribute.
QString escapeHtmlText(const QString& text);

// The mobile code line of an event: address high, address low, the five bytes, then "000000";
// 20 upper-case hexadecimal digits ("lDirEvt-" + line is the direct code form).
QString mobileCodeLine(std::uint8_t adrh, std::uint8_t adrl, const EventCode& code);

// The same line as bytes, followed by CR LF (22 bytes) at `out`.
void putMobileCodeLine(char* out, std::uint8_t adrh, std::uint8_t adrl, const EventCode& code);

// The bytes of `lines` in code page 1250 (the exports' text files) or UTF-8 (their pages),
// each line followed by CR LF.
QByteArray cp1250Lines(const QStringList& lines);
QByteArray utf8Lines(const QStringList& lines);
// Whether `text` is plain ASCII: its code page 1250 and UTF-8 forms are its characters.
bool isAscii(QStringView text);
// Copies the characters of ASCII `text` to `out` as bytes; gives the end of the copy.
char* putAscii(char* out, QStringView text);
// `text` HTML-escaped (as escapeHtmlText) in UTF-8.
QByteArray htmlUtf8(QStringView text);
// The length of ASCII `text` HTML-escaped, -1 when `text` is not ASCII.
qsizetype asciiHtmlSize(QStringView text);
// Writes ASCII `text` HTML-escaped to `out`; gives the end of it.
char* putAsciiHtml(char* out, QStringView text);

// Whether event `j` (from 0) named `name` belongs to the " - E" pair (else " - P"): with the
// heating list (`heatingLines` >= 0) the first that many events; without it (-1) the names with
// "<-(" or "->(" after their first character.
bool isMobileEventPair(const QString& name, int j, int heatingLines);

// The layer list's code text of heating event j (from 0): "1,1,104," + the letter's code for the
// 30 built-in events, "1,1,104,82," + (97 + j - 30) after them.
QString heatingLayerCode(int j);
// The code text of the alarm objects.
QString alarmLayerCode();
// name + separator + code.
QString layerLine(const QString& name, const QString& code);

// The opening lines shared by the pages: "<html><head>", the content type, the language.
QStringList htmlHead(const QString& language);
QString htmlTitle();

}  // namespace velmar
