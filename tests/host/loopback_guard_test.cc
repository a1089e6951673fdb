#include "host/loopback_guard.h"

#include <string>

#include <gtest/gtest.h>

namespace QorHost {
namespace {

// What the end-to-end table (tests/e2e/serve_loopback_rules_test.sh) cannot
// reach: port 80, where the port may be left out, and names a client would
// have to forge.
TEST(LoopbackGuard, NamesThePortAndTheOriginExactly) {
    struct Case {
        const char *method, *version, *host, *origin;  // null: no such header
        int port;
        int status;
    } cases[] = {
        {"GET", "HTTP/1.1", "127.0.0.1", nullptr, 80, 0},
        {"GET", "HTTP/1.1", "[::1]", nullptr, 80, 0},
        {"GET", "HTTP/1.1", "localhost:80", nullptr, 80, 0},
        {"GET", "HTTP/1.1", "localhost", nullptr, 8080, kMisdirected},
        {"GET", "HTTP/1.1", "[::1]:8080", nullptr, 8080, 0},
        {"GET", "HTTP/1.1", "[::1:8080]", nullptr, 8080, kMisdirected},
        {"GET", "HTTP/1.1", "::1:8080", nullptr, 8080, kMisdirected},
        {"GET", "HTTP/1.1", "127.0.0.1:08080", nullptr, 8080, kMisdirected},
        {"GET", "HTTP/1.1", "127.0.0.1:8080:8080", nullptr, 8080, kMisdirected},
        {"GET", "HTTP/1.1", "", nullptr, 8080, kMisdirected},
        {"GET", "HTTP/1.1", ":8080", nullptr, 8080, kMisdirected},
        {"GET", "HTTP/1.1", nullptr, nullptr, 8080, kBadRequest},
        {"GET", "HTTP/1.0", nullptr, nullptr, 8080, 0},
        {"POST", "HTTP/1.1", "127.0.0.1", "http://127.0.0.1", 80, 0},
        {"POST", "HTTP/1.1", "127.0.0.1", "HTTP://LOCALHOST", 80, 0},
        {"POST", "HTTP/1.1", "127.0.0.1:8080", "http://127.0.0.1:8080/", 8080, kForbidden},
        {"POST", "HTTP/1.1", "127.0.0.1:8080", "http://", 8080, kForbidden},
        {"POST", "HTTP/1.1", "127.0.0.1:8080", "", 8080, kForbidden},
        {"POST", "HTTP/1.1", "127.0.0.1:8080", "http://user@127.0.0.1:8080", 8080, kForbidden},
        {"OPTIONS", "HTTP/1.1", "127.0.0.1:8080", "http://evil.example", 8080, kForbidden},
        {"HEAD", "HTTP/1.1", "127.0.0.1:8080", "http://evil.example", 8080, 0},
        // A foreign name is refused before its origin is looked at.
        {"POST", "HTTP/1.1", "evil.example:8080", "http://evil.example:8080", 8080, kMisdirected},
    };
    for (const Case &c : cases) {
        std::string host = c.host ? c.host : "";
        std::string origin = c.origin ? c.origin : "";
        LoopbackVerdict v =
            CheckLoopbackRequest(c.method, c.version, c.host ? &host : nullptr, c.origin ? &origin : nullptr, c.port);
        EXPECT_EQ(v.status, c.status) << c.method << " Host=" << (c.host ? c.host : "(none)")
                                      << " Origin=" << (c.origin ? c.origin : "(none)") << " port " << c.port;
        EXPECT_EQ(v.message.empty(), c.status == 0) << v.message;
    }
}

} // namespace
} // namespace QorHost
