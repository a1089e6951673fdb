// Who may talk to the host's loopback HTTP server. The server listens on
// 127.0.0.1 only, but every web page the user has open can still reach it:
// a page can POST a form across sites without a preflight, and through DNS
// rebinding a foreign name can resolve to 127.0.0.1 and read the answers.
// Two checks, on names only (no OS calls), shut both out:
//  - Host must name this server: 127.0.0.1:PORT, localhost:PORT or
//    [::1]:PORT (names in any case; without ":PORT" only when PORT is 80,
//    HTTP's default). An HTTP/1.0 request without Host is let through:
//    browsers always send Host, so it does not come from a web page. HTTP/1.1
//    requires Host; a request without one is malformed (400).
//  - A request that may change something (any method but GET and HEAD)
//    whose Origin is present must come from this server's own origin,
//    http:// and one of the names above. "null" (sandboxed frames, file:
//    pages, some redirects) is foreign. Requests without Origin (curl,
//    scripts) pass: browsers send Origin on every such cross-site request.
#ifndef QOR_HOST_LOOPBACK_GUARD_H
#define QOR_HOST_LOOPBACK_GUARD_H

#include <string>

namespace QorHost {

// The refusal of a request, or status 0 when it may proceed.
struct LoopbackVerdict {
    int status = 0;  // kBadRequest, kMisdirected or kForbidden when refused
    std::string message;

    bool allowed() const { return status == 0; }
};

constexpr int kBadRequest = 400;   // HTTP/1.1 without Host
constexpr int kMisdirected = 421;  // Host names another server
constexpr int kForbidden = 403;    // a foreign Origin on a changing request

// `version` is the request line's, e.g. "HTTP/1.1"; `host` and `origin` are
// the header values, or null when absent; `port` is the port the server is
// bound to.
LoopbackVerdict CheckLoopbackRequest(const std::string &method, const std::string &version, const std::string *host,
                                     const std::string *origin, int port);

} // namespace QorHost

#endif
