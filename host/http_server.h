// A small HTTP/1.1 server for the loopback interface only: one thread per
// connection, one request per connection ("Connection: close"), bodies by
// Content-Length, and responses that are either a whole body or a stream
// (Server-Sent Events). It exists so that the host can put a plug-in on
// HTTP without any dependency beyond POSIX sockets.
#ifndef QOR_HOST_HTTP_SERVER_H
#define QOR_HOST_HTTP_SERVER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/status.h"

namespace QorHost {

struct HttpServerRequest {
    std::string method;
    std::string target;  // as sent: path, then "?" and the query
    std::vector<Header> headers;  // names in lower case
    std::string body;
    bool hasBody = false;

    // The value of a header (name in lower case), or "".
    std::string HeaderValue(const std::string &lowerName) const;
};

struct HttpServerResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<Header> headers;
    std::string body;
    // When set, the body is streamed: the function is called with a writer
    // and keeps writing until it returns or the writer reports a closed
    // connection (false) or `stopping` becomes true.
    std::function<void(const std::function<bool(const std::string &)> &write, const std::atomic<bool> &stopping)>
        stream;
};

// Locking: `mutex_` guards the connection thread list. The handler runs on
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
    Status Bind(int port);
    int port() const { return port_; }

    // Accepts connections until Stop() is called (from any thread) or
    // `wakeFd` (when >= 0) becomes readable, e.g. a signal's self-pipe.
    void Serve(int wakeFd = -1);
    void Stop();
    bool stopping() const { return stopping_.load(); }

private:
    void HandleConnection(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void JoinFinished(bool all);

    std::mutex mutex_;
    std::vector<Connection> connections_;
};

// Reason phrase of a status code ("OK", "Not Found", ...).
const char *HttpReason(int status);

} // namespace QorHost

#endif
