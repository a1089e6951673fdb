#include "host/loopback_guard.h"

#include <cctype>

namespace QorHost {

namespace {

bool EqualsIgnoringCase(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

// "NAME" or "NAME:PORT" naming this server, as in Host and after an
// origin's "http://".
bool IsOwnAuthority(const std::string &authority, int port) {
    // The port follows the last colon outside the IPv6 literal's brackets.
    size_t bracket = authority.rfind(']');
    size_t colon = authority.rfind(':');
    std::string name = authority;
    std::string portText = "80";
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        name = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    if (portText != std::to_string(port)) return false;
    return EqualsIgnoringCase(name, "127.0.0.1") || EqualsIgnoringCase(name, "localhost") ||
           EqualsIgnoringCase(name, "[::1]");
}

bool IsOwnOrigin(const std::string &origin, int port) {
    const std::string scheme = "http://";
    if (origin.size() <= scheme.size() || !EqualsIgnoringCase(origin.substr(0, scheme.size()), "http://")) {
        return false;
    }
    return IsOwnAuthority(origin.substr(scheme.size()), port);
}

} // namespace

LoopbackVerdict CheckLoopbackRequest(const std::string &method, const std::string &version, const std::string *host,
                                     const std::string *origin, int port) {
    LoopbackVerdict verdict;
    if (host == nullptr && version != "HTTP/1.0") {
        verdict.status = kBadRequest;
        verdict.message = "The request has no Host header";
        return verdict;
    }
    if (host != nullptr && !IsOwnAuthority(*host, port)) {
        verdict.status = kMisdirected;
        verdict.message = "The Host header does not name this server (127.0.0.1:" + std::to_string(port) +
                          ", localhost:" + std::to_string(port) + " or [::1]:" + std::to_string(port) + ")";
        return verdict;
    }
    bool changes = method != "GET" && method != "HEAD";
    if (changes && origin != nullptr && !IsOwnOrigin(*origin, port)) {
        verdict.status = kForbidden;
        verdict.message = "A request from another origin may only read (GET or HEAD)";
        return verdict;
    }
    return verdict;
}

} // namespace QorHost
