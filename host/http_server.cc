#include "host/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace QorHost {

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 64 * 1024 * 1024;
constexpr int kReadTimeoutMs = 10000;

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool SendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads more bytes into `buffer`; false on close, error or timeout.
bool ReadMore(int fd, std::string *buffer) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, kReadTimeoutMs);
    if (ready <= 0) return false;
    char chunk[8192];
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<size_t>(n));
    return true;
}

std::string Head(const HttpServerResponse &r, bool streamed) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + HttpReason(r.status) + "\r\n";
    head += "Content-Type: " + r.contentType + "\r\n";
    for (const Header &h : r.headers) head += h.name + ": " + h.value + "\r\n";
    if (streamed) {
        head += "Cache-Control: no-cache\r\n";
    } else {
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

} // namespace

std::string HttpServerRequest::HeaderValue(const std::string &lowerName) const {
    for (const Header &h : headers) {
        if (h.name == lowerName) return h.value;
    }
    return std::string();
}

const char *HttpReason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 418: return "I'm a teapot";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
    if (pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

HttpServer::~HttpServer() {
    Stop();
    JoinFinished(true);
    if (listenFd_ >= 0) close(listenFd_);
    for (int fd : stopPipe_) {
        if (fd >= 0) close(fd);
    }
}

Status HttpServer::Bind(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Status::Error(std::string("Cannot create a socket: ") + std::strerror(errno));
    int yes = 1;
    // SO_REUSEADDR only: a port held by another listener must fail here.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0) {
        std::string why = std::strerror(errno);
        close(fd);
        return Status::Error("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    listenFd_ = fd;
    port_ = ntohs(address.sin_port);
    return Status::Ok();
}

void HttpServer::Stop() {
    bool was = stopping_.exchange(true);
    if (!was && stopPipe_[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(stopPipe_[1], &byte, 1);
        (void)ignored;
    }
}

void HttpServer::Serve(int wakeFd) {
    while (!stopping_.load()) {
        pollfd fds[3] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = poll(fds, wakeFd >= 0 ? 3 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (wakeFd >= 0 && fds[2].revents != 0) break;
        if (fds[0].revents & POLLIN) {
            int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            JoinFinished(false);
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(Connection{std::thread([this, client, done] {
                                                  HandleConnection(client);
                                                  done->store(true);
                                              }),
                                              done});
        }
    }
    Stop();
    JoinFinished(true);
}

void HttpServer::JoinFinished(bool all) {
    std::vector<Connection> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Connection> running;
        for (Connection &c : connections_) {
            if (all || c.done->load()) {
                finished.push_back(std::move(c));
            } else {
                running.push_back(std::move(c));
            }
        }
        connections_.swap(running);
    }
    for (Connection &c : finished) c.thread.join();
}

void HttpServer::HandleConnection(int fd) {
    std::string buffer;
    size_t headEnd;
    HttpServerResponse response;
    HttpServerRequest request;
    bool ok = true;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHead || !ReadMore(fd, &buffer)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        std::string head = buffer.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t s1 = requestLine.find(' ');
        size_t s2 = requestLine.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) {
            response.status = 400;
            response.body = "{\"error\":\"Malformed request line\"}";
        } else {
            request.method = requestLine.substr(0, s1);
            request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
            size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (at < head.size()) {
                size_t end = head.find("\r\n", at);
                if (end == std::string::npos) end = head.size();
                std::string line = head.substr(at, end - at);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    request.headers.push_back(Header{Lower(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1))});
                }
                at = end + 2;
            }
            std::string body = buffer.substr(headEnd + 4);
            std::string length = request.HeaderValue("content-length");
            if (!request.HeaderValue("transfer-encoding").empty()) {
                response.status = 501;
                response.body = "{\"error\":\"Chunked request bodies are not supported\"}";
            } else if (!length.empty()) {
                char *end = nullptr;
                unsigned long long size = std::strtoull(length.c_str(), &end, 10);
                if (*end != '\0' || size > kMaxBody) {
                    response.status = 413;
                    response.body = "{\"error\":\"Request body too large\"}";
                } else {
                    while (body.size() < size && ReadMore(fd, &body)) {
                    }
                    if (body.size() < size) {
                        ok = false;
                    } else {
                        body.resize(size);
                        request.body = body;
                        request.hasBody = true;
                    }
                }
            }
            if (ok && response.body.empty()) response = handler_(request);
        }
    }
    if (ok) {
        bool streamed = static_cast<bool>(response.stream);
        std::string head = Head(response, streamed);
        if (SendAll(fd, head.data(), head.size())) {
            if (streamed) {
                auto write = [fd](const std::string &data) { return SendAll(fd, data.data(), data.size()); };
                response.stream(write, stopping_);
            } else if (request.method != "HEAD") {
                SendAll(fd, response.body.data(), response.body.size());
            }
        }
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

} // namespace QorHost
