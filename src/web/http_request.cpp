/*
 * Parses one HTTP/1.x request from the front of a buffer that grows as bytes arrive.
 * `parseHttpRequest` walks the buffer line by line: it checks the request line and then each
 * header with the character helpers, and refuses a duplicate Host or Authorization header or
 * Content-Length values that disagree. After the blank line it decides whether the whole body is
 * present. No state is kept between calls: the caller parses the grown buffer again and drops
 * `consumed` bytes after a Complete result. `httpReason` gives the reason phrase for a response
 * status.
 */
#include "web/http_request.h"

#include <optional>

namespace velmar {

namespace {

// Letters, digits and the fifteen marks below are the token characters; a blank, colon, slash or
// control character is not one.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

bool isToken(const QByteArray& s) {
    // An empty method or header name is never a token, so it is refused.
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Visible characters and, in header values, blanks: no control characters.
bool isFieldText(const QByteArray& s) {
    for (char ch : s) {
        // The cast to unsigned lets bytes from 0x80 up (UTF-8 text) pass; as a signed char they
        // would test below 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

QByteArray trimBlanks(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    // Only spaces and tabs are trimmed; a CR has already been dealt with by `lineText`.
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.mid(b, e - b);
}

// Content-Length: digits only, at most the size this server could ever take plus a margin
// (larger values are refused as too large, not parsed into an overflow).
std::optional<std::int64_t> contentLength(const QByteArray& v) {
    if (v.isEmpty())
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Once `n` reaches 2^40, later digits are still checked but no longer added, so the value
        // stays below about 11·2^40. For example, "0012" gives 12, while twenty nines stop growing
        // and are later refused with 413.
        if (n < (std::int64_t{1} << 40))
            n = n * 10 + (c - '0');
    }
    return n;
}

HttpParse refused(int status) {
    HttpParse p;
    p.state = HttpParse::State::Refused;
    p.status = status;
    return p;
}

// Strips the line's CR; false when a CR stands anywhere else in it.
bool lineText(const QByteArray& input, qsizetype from, qsizetype newline, QByteArray& line) {
    qsizetype end = newline;
    // Only one CR right before the LF is stripped. "a\r\r\n" leaves "a\r", which is refused with
    // 400.
    if (end > from && input[end - 1] == '\r')
        --end;
    line = input.mid(from, end - from);
    return !line.contains('\r');
}

}  // namespace

HttpParse parseHttpRequest(const QByteArray& input) {
    HttpParse p;
    HttpRequest& r = p.request;
    qsizetype pos = 0;
    bool first = true;
    bool haveHost = false, haveAuthorization = false;
    std::optional<std::int64_t> length;
    for (;;) {
        const qsizetype nl = input.indexOf('\n', pos);
        // `nl` counts from the start of the input, so the limit applies to the whole request line
        // and header section, not to each line. A newline at index 8191 is still accepted; one at
        // 8192, or 8193 bytes without any newline, gives 431.
        if (nl < 0 || nl + 1 > kHttpMaxHeaderBytes) {
            const qsizetype seen = nl < 0 ? input.size() : nl + 1;
            if (seen > kHttpMaxHeaderBytes)
                return refused(431);
            return p;  // Incomplete
        }
        QByteArray line;
        if (!lineText(input, pos, nl, line))
            return refused(400);
        pos = nl + 1;
        if (first) {
            first = false;
            // The line is split on single spaces, so a doubled space makes an empty part and a
            // count other than 3, which is refused with 400.
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/') ||
                !isFieldText(parts[1]) || parts[1].contains('\t'))
                return refused(400);
            const QByteArray& version = parts[2];
            if (version != "HTTP/1.1" && version != "HTTP/1.0") {
                // A well-formed but other version, such as "HTTP/2.0", gets 505; "HTTP/2" or
                // "HTTP/1.1x" gets 400.
                const bool shaped = version.size() == 8 && version.startsWith("HTTP/") &&
                                    version[5] >= '0' && version[5] <= '9' && version[6] == '.' &&
                                    version[7] >= '0' && version[7] <= '9';
                return refused(shaped ? 505 : 400);
            }
            r.method = parts[0];
            const qsizetype q = parts[1].indexOf('?');
            // The query is dropped: "/api/state?x=1" gives the path "/api/state".
            r.path = q < 0 ? parts[1] : parts[1].left(q);
            continue;
        }
        if (line.isEmpty())
            break;  // end of the header section
        // A folded continuation line is obsolete and refused, as is a blank before the colon.
        const qsizetype colon = line.indexOf(':');
        // A leading blank (a folded line), a blank before the colon or a missing colon all fail
        // here.
        if (colon <= 0 || !isToken(line.left(colon)))
            return refused(400);
        // Names are lowercased, so "HOST" and "Host" count as the same header, including for the
        // duplicate checks.
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = trimBlanks(line.mid(colon + 1));
        if (!isFieldText(value))
            return refused(400);
        if (name == "host") {
            if (haveHost)
                return refused(400);
            haveHost = true;
            r.host = value;
        } else if (name == "authorization") {
            if (haveAuthorization)
                return refused(400);
            haveAuthorization = true;
            r.authorization = value;
        } else if (name == "content-type") {
            // A repeated Content-Type is not refused; the last one wins.
            r.contentType = value;
        } else if (name == "content-length") {
            const auto n = contentLength(value);
            // A repeated Content-Length is accepted only when it carries the same value.
            if (!n || (length && *length != *n))
                return refused(400);
            length = n;
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding header is refused, whatever its value.
            return refused(501);
        }
    }
    // Only a POST needs Content-Length; any other method without it gets an empty body.
    if (!length && r.method == "POST")
        return refused(411);
    const std::int64_t bodyBytes = length.value_or(0);
    if (bodyBytes > kHttpMaxBodyBytes)
        return refused(413);
    // The length is checked before the body arrives, so an oversized body is refused without
    // waiting for its bytes.
    if (input.size() - pos < bodyBytes)
        return p;  // Incomplete: the body is still coming
    r.body = input.mid(pos, bodyBytes);
    p.state = HttpParse::State::Complete;
    // `consumed` covers the headers and the body; bytes after it belong to the next request.
    p.consumed = pos + bodyBytes;
    return p;
}

const char* httpReason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 421:
            return "Misdirected Request";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // Any code not listed gives "Error".
            return "Error";
    }
}

}  // namespace velmar
