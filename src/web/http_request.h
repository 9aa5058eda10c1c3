#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <cstdint>

namespace velmar {

// One HTTP/1.x request of the status page's clients, as far as this server takes them: a
// request line, header lines and a body sized by Content-Length only.
struct HttpRequest {
    QByteArray method;  // as sent ("GET", "POST", "PUT", ...)
    QByteArray path;    // the target without its query ("/api/state")
    QByteArray host;    // the Host header, "" when absent
    QByteArray authorization;
    QByteArray contentType;
    QByteArray body;
};

// The limits of one request.
inline constexpr int kHttpMaxHeaderBytes = 8 * 1024;
inline constexpr int kHttpMaxBodyBytes = 4 * 1024;

struct HttpParse {
    enum class State {
        Incomplete,  // more bytes are needed
        Complete,    // `request` is whole; `consumed` bytes of the input belong to it
        Refused,     // `status` says why (400, 411, 413, 431, 501, 505)
    };
    State state = State::Incomplete;
    int status = 0;
    HttpRequest request;
    std::int64_t consumed = 0;
};

// Parses the start of `input`, which may hold a part of a request, a whole one or more. Pure and
// total: any input gives one of the three states, never an exception. A request line or header
// section past `kHttpMaxHeaderBytes` is refused (431) as soon as that many bytes are in without
// its end; a body past `kHttpMaxBodyBytes` (413) as soon as its Content-Length is read. Chunked
// or any other transfer coding is refused (501), so is a POST without Content-Length (411).
HttpParse parseHttpRequest(const QByteArray& input);

// The reason phrase of a status code this server sends ("Not Found").
const char* httpReason(int status);

}  // namespace velmar
