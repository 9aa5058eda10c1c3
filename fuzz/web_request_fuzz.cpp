// Bytes from a browser or a script on the status page's socket: the request parser, the Host
// check and the token comparison. Nothing may crash or read past its input, and the parser's
// answer must keep its promises: a complete request lies within the input, its body within the
// limit, and the same request alone parses the same; a refusal carries one of its statuses.
#include <QHostAddress>
#include <cstdint>

#include "fuzz_support.h"
#include "web/http_request.h"
#include "web/web_config.h"
#include "web/web_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmar;
    fuzz::application("web_request_fuzz");
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const HttpParse p = parseHttpRequest(input);
    switch (p.state) {
        case HttpParse::State::Complete: {
            if (p.consumed > input.size() || p.request.body.size() > kHttpMaxBodyBytes ||
                p.consumed < p.request.body.size() || !p.request.path.startsWith('/'))
                __builtin_trap();
            const HttpParse alone = parseHttpRequest(input.left(p.consumed));
            if (alone.state != HttpParse::State::Complete || alone.consumed != p.consumed ||
                alone.request.body != p.request.body)
                __builtin_trap();
            (void)WebServer::hostAllowed(p.request.host, QHostAddress(QHostAddress::LocalHost));
            (void)bearerMatches(p.request.authorization, QByteArray(64, 'a'));
            break;
        }
        case HttpParse::State::Refused:
            switch (p.status) {
                case 400:
                case 411:
                case 413:
                case 431:
                case 501:
                case 505:
                    break;
                default:
                    __builtin_trap();
            }
            break;
        case HttpParse::State::Incomplete:
            // A request still coming never holds more than its header limit plus its body.
            if (input.size() > kHttpMaxHeaderBytes + kHttpMaxBodyBytes)
                __builtin_trap();
            break;
    }
    return 0;
}
