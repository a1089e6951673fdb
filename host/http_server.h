// The host's HTTP server, on GNU libmicrohttpd: the loopback interface only,
// one thread per connection, one request per connection (the connection is
// closed after each response), and responses that are either a whole body or
// a stream (Server-Sent Events) that lasts until the connection or the
// server closes. Requests that another site could have sent are refused
// before the handler sees them (host/loopback_guard.h).
#ifndef QOR_HOST_HTTP_SERVER_H
#define QOR_HOST_HTTP_SERVER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/status.h"

struct MHD_Daemon;

namespace QorHost {

// The server's limits (the README lists them under "Poking it over HTTP").
// A request whose Content-Length is above kHttpMaxBodyBytes is answered with
// 413 before any of its body is read. A chunked body that grows past it is
// cut off: the connection is closed with no answer, and nothing more read.
constexpr unsigned long long kHttpMaxBodyBytes = 16ull * 1024 * 1024;
// A connection that sends nothing (or stops halfway through its request) for
// this long is closed. A response in progress is not cut: a stream waiting
// for its next event or a handler still working holds its connection.
constexpr unsigned int kHttpIdleTimeoutSeconds = 10;
// Connections open at once, streams included; one more is closed unanswered.
constexpr unsigned int kHttpMaxConnections = 32;

struct HttpServerRequest {
    std::string method;
    std::string target;  // as sent: path, then "?" and the query
    std::vector<Header> headers;  // names in lower case
    std::string body;
    bool hasBody = false;

    // The value of a header (name in lower case), or "".
    std::string HeaderValue(const std::string &lowerName) const;
    // The value of a header, or null when the request has none.
    const std::string *FindHeader(const std::string &lowerName) const;
};

struct HttpServerResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<Header> headers;
    std::string body;
    // When set, the body is streamed: the function is called with a writer
    // and keeps writing until it returns or the writer reports a closed
    // connection (false) or `stopping` becomes true. It runs on a thread of
    // its own; `stopping` also becomes true when the client goes away.
    std::function<void(const std::function<bool(const std::string &)> &write, const std::atomic<bool> &stopping)>
        stream;
};

// An error as every answer of the host carries one: the status, and the body
// {"error": message, "status": code}.
HttpServerResponse ErrorResponse(int status, const std::string &message);

// Locking: `mutex_` guards `serving_`, `streams_` and the stop request;
// `changed_` is signalled when any of them changes. The handler runs on
// connection threads, possibly several at once; it must synchronise itself.
class HttpServer {
public:
    using Handler = std::function<HttpServerResponse(const HttpServerRequest &)>;

    explicit HttpServer(Handler handler);
    ~HttpServer();  // stops and joins everything
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds 127.0.0.1:port (0 picks a free port). Fails with a message such
    // as "Cannot listen on 127.0.0.1:8080: Address already in use".
    // Connections are accepted from here on, but requests reach the handler
    // only once Serve() runs.
    Status Bind(int port);
    int port() const { return port_; }

    // Serves requests until Stop() is called (from any thread); then ends
    // every stream and waits for all connections to finish.
    void Serve();
    void Stop();
    bool stopping() const { return stopping_.load(); }

    struct Stream;  // a streamed response in progress (http_server.cc)
    struct Exchange;  // one request on a connection (http_server.cc)

private:
    friend struct HttpServerCallbacks;  // libmicrohttpd's callbacks (http_server.cc)

    bool WaitUntilServing();
    void Shutdown();

    Handler handler_;
    MHD_Daemon *daemon_ = nullptr;
    int port_ = 0;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool serving_ = false;
    std::set<std::shared_ptr<Stream>> streams_;
};

} // namespace QorHost

#endif
