#include "host/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/loopback_guard.h"
#include "host/text_formats.h"
#include "host/value.h"

namespace QorHost {

namespace {

// A stream's writer waits while this much is queued for a slow client.
constexpr size_t kMaxPending = 1024 * 1024;
constexpr size_t kStreamBlock = 16 * 1024;
// How long a stream may take to finish its last writes once the server stops.
constexpr auto kStreamFinishGrace = std::chrono::seconds(1);

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string HttpServerRequest::HeaderValue(const std::string &lowerName) const {
    const std::string *value = FindHeader(lowerName);
    return value != nullptr ? *value : std::string();
}

const std::string *HttpServerRequest::FindHeader(const std::string &lowerName) const {
    for (const Header &h : headers) {
        if (h.name == lowerName) return &h.value;
    }
    return nullptr;
}

HttpServerResponse ErrorResponse(int status, const std::string &message) {
    Value v = Value::Object();
    v.Set("error", Value::String(message));
    v.Set("status", Value::Signed(status));
    HttpServerResponse r;
    r.status = status;
    r.body = ToJson(v) + "\n";
    return r;
}

// Locking: `mutex` guards `pending`, `finished` and `closed`; `changed` is
// signalled when any of them changes or `stop` is set.
struct HttpServer::Stream {
    HttpServer *server = nullptr;
    std::function<void(const std::function<bool(const std::string &)> &, const std::atomic<bool> &)> produce;
    std::thread producer;
    std::atomic<bool> stop{false};  // the server stops or the client is gone

    std::mutex mutex;
    std::condition_variable changed;
    std::string pending;   // written, not yet handed to the connection
    bool finished = false; // `produce` returned
    bool closed = false;   // the connection no longer reads

    void RequestStop() {
        stop.store(true);
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }
};

struct HttpServer::Exchange {
    HttpServerRequest request;
    bool started = false;
};

struct HttpServerCallbacks {
    using Stream = HttpServer::Stream;
    using Exchange = HttpServer::Exchange;

    // Called with the request target exactly as sent, before it is split
    // and unescaped; its result becomes the request's context.
    static void *OnUri(void *, const char *uri, MHD_Connection *) {
        Exchange *exchange = new Exchange;
        exchange->request.target = uri;
        return exchange;
    }

    static void OnCompleted(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode) {
        delete static_cast<Exchange *>(*context);
        *context = nullptr;
    }

    static MHD_Result AddHeader(void *headers, MHD_ValueKind, const char *name, const char *value) {
        static_cast<std::vector<Header> *>(headers)->push_back(Header{Lower(name), value ? value : ""});
        return MHD_YES;
    }

    static MHD_Result OnRequest(void *self, MHD_Connection *connection, const char *url, const char *method,
                                const char *version, const char *uploadData, size_t *uploadSize, void **context) {
        HttpServer *server = static_cast<HttpServer *>(self);
        Exchange *exchange = static_cast<Exchange *>(*context);
        if (exchange == nullptr) {
            exchange = new Exchange;
            exchange->request.target = url;
            *context = exchange;
        }
        HttpServerRequest &request = exchange->request;
        if (!exchange->started) {
            exchange->started = true;
            // Requests wait here until the server serves.
            if (!server->WaitUntilServing()) return MHD_NO;
            request.method = method;
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &AddHeader, &request.headers);
            LoopbackVerdict verdict = CheckLoopbackRequest(request.method, version, request.FindHeader("host"),
                                                           request.FindHeader("origin"), server->port_);
            if (!verdict.allowed()) return Send(connection, ErrorResponse(verdict.status, verdict.message));
            std::string length = request.HeaderValue("content-length");
            request.hasBody = !length.empty() || !request.HeaderValue("transfer-encoding").empty();
            if (!length.empty()) {
                char *end = nullptr;
                unsigned long long size = std::strtoull(length.c_str(), &end, 10);
                if (*end != '\0' || size > kHttpMaxBodyBytes) return Send(connection, TooLarge());
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            // Only a chunked body gets here too large (a declared length was
            // checked above). libmicrohttpd takes an answer only before the
            // body or after all of it, so the connection is closed instead
            // of reading on.
            if (request.body.size() + *uploadSize > kHttpMaxBodyBytes) return MHD_NO;
            request.body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        HttpServerResponse response;
        try {
            response = server->handler_(request);
        } catch (...) {
            response = ErrorResponse(500, "Internal error");
        }
        if (!response.stream) return Send(connection, response);
        return SendStream(server, connection, response);
    }

    static HttpServerResponse TooLarge() {
        return ErrorResponse(413,
                             "Request body too large (the limit is " + std::to_string(kHttpMaxBodyBytes) + " bytes)");
    }

    // Headers, then the response on its way; the connection closes after it.
    static MHD_Result Queue(MHD_Connection *connection, MHD_Response *mhd, const HttpServerResponse &r) {
        MHD_set_response_options(mhd, MHD_RF_HTTP_1_0_COMPATIBLE_STRICT, MHD_RO_END);
        MHD_add_response_header(mhd, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        for (const Header &h : r.headers) MHD_add_response_header(mhd, h.name.c_str(), h.value.c_str());
        MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(r.status), mhd);
        MHD_destroy_response(mhd);
        return queued;
    }

    static MHD_Result Send(MHD_Connection *connection, const HttpServerResponse &r) {
        MHD_Response *mhd = MHD_create_response_from_buffer(r.body.size(), const_cast<char *>(r.body.data()),
                                                            MHD_RESPMEM_MUST_COPY);
        if (mhd == nullptr) return MHD_NO;
        return Queue(connection, mhd, r);
    }

    static MHD_Result SendStream(HttpServer *server, MHD_Connection *connection, HttpServerResponse &r) {
        auto stream = std::make_shared<Stream>();
        stream->server = server;
        stream->produce = std::move(r.stream);
        auto *holder = new std::shared_ptr<Stream>(stream);
        MHD_Response *mhd = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &ReadStream, holder,
                                                              &FreeStream);
        if (mhd == nullptr) {
            delete holder;
            return MHD_NO;
        }
        {
            std::lock_guard<std::mutex> lock(server->mutex_);
            server->streams_.insert(stream);
            if (server->stopping_.load()) stream->stop.store(true);
        }
        Stream *s = stream.get();
        s->producer = std::thread([s] {
            auto write = [s](const std::string &data) {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->changed.wait(lock, [s] { return s->closed || s->pending.size() < kMaxPending; });
                if (s->closed) return false;
                s->pending += data;
                s->changed.notify_all();
                return true;
            };
            s->produce(write, s->stop);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->finished = true;
            s->changed.notify_all();
        });
        r.headers.push_back(Header{"Cache-Control", "no-cache"});
        return Queue(connection, mhd, r);
    }

    // Runs on the connection's thread: waits for the stream's next bytes.
    static ssize_t ReadStream(void *holder, uint64_t, char *buffer, size_t max) {
        Stream *s = static_cast<std::shared_ptr<Stream> *>(holder)->get();
        std::unique_lock<std::mutex> lock(s->mutex);
        s->changed.wait(lock, [s] { return !s->pending.empty() || s->finished || s->stop.load(); });
        if (s->pending.empty() && !s->finished) {
            // Stopping: the producer gets a moment to finish what it writes.
            s->changed.wait_for(lock, kStreamFinishGrace, [s] { return !s->pending.empty() || s->finished; });
        }
        if (s->pending.empty()) return MHD_CONTENT_READER_END_OF_STREAM;
        size_t n = std::min(max, s->pending.size());
        std::memcpy(buffer, s->pending.data(), n);
        s->pending.erase(0, n);
        s->changed.notify_all();
        return static_cast<ssize_t>(n);
    }

    // The response is done with (sent, or the connection closed).
    static void FreeStream(void *holder) {
        std::shared_ptr<Stream> stream = *static_cast<std::shared_ptr<Stream> *>(holder);
        delete static_cast<std::shared_ptr<Stream> *>(holder);
        {
            std::lock_guard<std::mutex> lock(stream->mutex);
            stream->closed = true;
        }
        stream->RequestStop();
        if (stream->producer.joinable()) stream->producer.join();
        std::lock_guard<std::mutex> lock(stream->server->mutex_);
        stream->server->streams_.erase(stream);
    }
};

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() { Shutdown(); }

Status HttpServer::Bind(int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    errno = 0;
    daemon_ = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO,
        static_cast<uint16_t>(port), nullptr, nullptr, &HttpServerCallbacks::OnRequest, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&address),
        MHD_OPTION_URI_LOG_CALLBACK, &HttpServerCallbacks::OnUri, this,
        MHD_OPTION_NOTIFY_COMPLETED, &HttpServerCallbacks::OnCompleted, this,
        MHD_OPTION_CONNECTION_TIMEOUT, kHttpIdleTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, kHttpMaxConnections,
        MHD_OPTION_END);
    if (daemon_ == nullptr) {
        int error = errno;
        return Status::Error("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             (error != 0 ? std::strerror(error) : "the HTTP server did not start"));
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : port;
    return Status::Ok();
}

bool HttpServer::WaitUntilServing() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return serving_ || stopping_.load(); });
    return !stopping_.load();
}

void HttpServer::Stop() {
    stopping_.store(true);
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        streams.assign(streams_.begin(), streams_.end());
        changed_.notify_all();
    }
    for (const std::shared_ptr<Stream> &s : streams) s->RequestStop();
}

void HttpServer::Shutdown() {
    Stop();
    if (daemon_ != nullptr) {
        // Waits for every connection thread; each stream has been told to end.
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

void HttpServer::Serve() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        serving_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return stopping_.load(); });
    }
    Shutdown();
}

} // namespace QorHost
