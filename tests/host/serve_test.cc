#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/http_server.h"
#include "host/text_formats.h"

namespace QorHost {
namespace {

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string HostHeader(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

void Send(int fd, int port, const std::string &method, const std::string &target, const std::string &body) {
    std::string request = method + " " + target + " HTTP/1.1\r\n" + HostHeader(port) + "X-Test: hi\r\n";
    if (!body.empty()) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
}

std::string ReadToClose(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

struct Reply {
    int status = 0;
    std::string body;
};

Reply Call(int port, const std::string &method, const std::string &target, const std::string &body = "") {
    Reply r;
    int fd = Connect(port);
    if (fd < 0) return r;
    Send(fd, port, method, target, body);
    std::string raw = ReadToClose(fd);
    if (raw.compare(0, 9, "HTTP/1.1 ") == 0) r.status = std::atoi(raw.c_str() + 9);
    size_t split = raw.find("\r\n\r\n");
    if (split != std::string::npos) r.body = raw.substr(split + 4);
    return r;
}

// A qor-host child process with its stdout and stderr on pipes.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;

    static Child Start(const std::vector<std::string> &args) {
        Child c;
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return c;
        c.pid = fork();
        if (c.pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            std::vector<char *> argv;
            std::string command = QOR_HOST_COMMAND;
            argv.push_back(&command[0]);
            std::vector<std::string> copy = args;
            for (std::string &a : copy) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(command.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        c.out = out[0];
        c.err = err[0];
        return c;
    }

    std::string ReadLine() {
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

int PortOf(const std::string &line) {
    const std::string prefix = "Listening on http://127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) != 0) return 0;
    return std::atoi(line.c_str() + prefix.size());
}

TEST(QorHostServe, RoutesRequestsStreamsEventsAndShutsDownOnSigterm) {
    Child child = Child::Start({"serve", QOR_HOST_FAKE_PLUGIN});
    ASSERT_GT(child.pid, 0);
    std::string first = child.ReadLine();
    int port = PortOf(first);
    ASSERT_GT(port, 0) << first;
    std::string second = child.ReadLine();
    EXPECT_EQ(second.rfind("Inspector page: http://127.0.0.1:" + std::to_string(port) + "/", 0), 0u) << second;

    int events = Connect(port);
    ASSERT_GE(events, 0);
    Send(events, port, "GET", "/qor-host/v1/events?replay=1&prefix=OnJsonApiEvent", "");

    struct Case {
        const char *method, *target, *body;
        int status;
        const char *contains;
    } cases[] = {
        {"GET", "/fake/v1/items/3?verbose=1", "", 200, "\"target\":\"/fake/v1/items/3?verbose=1\""},
        {"GET", "/fake/v1/items/3", "", 200, "\"x-test\":\"hi\""},
        {"GET", "/fake/v1/fail", "", 418, "{\"error\":\"Fake failure\",\"status\":418}"},
        {"GET", "/nothing/here", "", 404, "{\"error\":\"Not found\",\"status\":404}"},
        {"PUT", "/qor-host/v1/login-data", "{\"user\":\"me\"}", 200, "{\"user\":\"me\"}"},
        {"PUT", "/qor-host/v1/login-data", "{bad", 400, "JSON error"},
        {"POST", "/qor-host/v1/lcds", "{\"class\":\"com.example.Thing\",\"configs\":{\"a\":{}},\"compress\":true}", 202,
         "OnLcdsEvent_com_example_Thing"},
        {"POST", "/qor-host/v1/lcds", "{\"body\":{}}", 400, "missing \\\"class\\\""},
        {"DELETE", "/qor-host/v1/login-data", "", 200,
         "{\"resource\":\"/qor-login/v1/login-data-packet\",\"logs\":[{\"type\":\"log\",\"level\":\"OKAY\","
         "\"message\":\"event OnJsonApiEvent_qor-login_v1_login-data-packet type 10 word 0\"}]}"},
        {"DELETE", "/qor-host/v1/login-data", "", 404, "No resource at /qor-login/v1/login-data-packet"},
        {"GET", "/qor-host/v1/nope", "", 404, "No host endpoint GET /qor-host/v1/nope"},
        // The inspector page and its files come from inside the program.
        {"GET", "/", "", 200, "<title>qor-host inspector</title>"},
        {"GET", "/qor-host/v1/inspector/app.js", "", 200, "'use strict';"},
        {"GET", "/qor-host/v1/inspector/none.js", "", 404, "No inspector file none.js"},
        {"GET", "/qor-host/v1/help", "", 200, "\"path\": \"/qor-host/v1/events\""},
        {"GET", "/qor-host/v1/api", "", 200,
         "{\"name\":\"PostFakeV1FilesByPath\",\"method\":\"POST\",\"path\":\"/fake/v1/files/{+path}\""},
        {"GET", "/qor-host/v1/state", "", 200, "\"plugin\":{\"name\":\"fake-plugin\""},
    };
    for (const Case &c : cases) {
        Reply r = Call(port, c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << "\n" << r.body;
        EXPECT_NE(r.body.find(c.contains), std::string::npos) << c.method << " " << c.target << "\n" << r.body;
    }
    Reply stream = Call(port, "GET", "/fake/v1/stream");
    EXPECT_EQ(stream.status, 200);
    EXPECT_EQ(stream.body.size(), 10000u);
    Reply recorded = Call(port, "GET", "/qor-host/v1/recorded");
    Value v;
    ASSERT_TRUE(ParseJson(recorded.body, &v).ok()) << recorded.body;
    EXPECT_EQ(v.Find("logs")->items().back().Find("message")->as_string(),
              "event OnJsonApiEvent_qor-login_v1_login-data-packet type 10 word 0");

    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    std::string sse = ReadToClose(events);
    std::string err = child.ReadAll(child.err);
    EXPECT_EQ(child.Wait(), 0) << err;
    EXPECT_NE(err.find("qor-host: stopped; plug-in shut down"), std::string::npos) << err;
    EXPECT_NE(err.find("[WARN] fake initialised"), std::string::npos) << err;

    // Create then Delete, each on the channel and then on OnJsonApiEvent.
    const char *order[] = {"event: OnJsonApiEvent_qor-login_v1_login-data-packet\ndata: ",
                           "\"eventType\":\"Create\"", "event: OnJsonApiEvent\ndata: ", "\"eventType\":\"Create\"",
                           "event: OnJsonApiEvent_qor-login_v1_login-data-packet\ndata: ",
                           "\"eventType\":\"Delete\"", "event: OnJsonApiEvent\ndata: ", "\"eventType\":\"Delete\""};
    size_t at = 0;
    for (const char *piece : order) {
        size_t found = sse.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n" << sse;
        at = found + 1;
    }
    EXPECT_EQ(sse.find("OnLcdsEvent"), std::string::npos) << "the prefix filter let an LCDS event through";
}

TEST(QorHostServe, KeepsTargetsVerbatimAndReadsChunkedAndRefusesHugeBodies) {
    Child child = Child::Start({"serve", QOR_HOST_FAKE_PLUGIN});
    ASSERT_GT(child.pid, 0);
    std::string first = child.ReadLine();
    int port = PortOf(first);
    ASSERT_GT(port, 0) << first;

    // The plug-in sees the target as sent: escapes and query untouched.
    Reply echoed = Call(port, "GET", "/fake/v1/items/a%20b?x=%2F&flag");
    EXPECT_EQ(echoed.status, 200) << echoed.body;
    EXPECT_NE(echoed.body.find("\"target\":\"/fake/v1/items/a%20b?x=%2F&flag\""), std::string::npos) << echoed.body;

    // A chunked request body arrives whole.
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    std::string chunked =
        "PUT /qor-host/v1/login-data HTTP/1.1\r\n" + HostHeader(port) + "Content-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n6\r\n{\"user\r\n8\r\n\":\"chunk\r\n3\r\ned\"\r\n1\r\n}\r\n0\r\n\r\n";
    ASSERT_EQ(send(fd, chunked.data(), chunked.size(), MSG_NOSIGNAL), static_cast<ssize_t>(chunked.size()));
    std::string raw = ReadToClose(fd);
    EXPECT_EQ(raw.compare(0, 15, "HTTP/1.1 200 OK"), 0) << raw;
    Reply recorded = Call(port, "GET", "/qor-host/v1/recorded");
    EXPECT_NE(recorded.body.find("\"data\":{\"user\":\"chunked\"}"), std::string::npos) << recorded.body;

    // A declared body over the limit is refused before it is read.
    fd = Connect(port);
    ASSERT_GE(fd, 0);
    std::string huge = "POST /qor-host/v1/lcds HTTP/1.1\r\n" + HostHeader(port) + "Content-Length: 99999999999\r\n\r\n";
    ASSERT_EQ(send(fd, huge.data(), huge.size(), MSG_NOSIGNAL), static_cast<ssize_t>(huge.size()));
    raw = ReadToClose(fd);
    EXPECT_EQ(raw.compare(0, 13, "HTTP/1.1 413 "), 0) << raw;
    EXPECT_NE(raw.find("{\"error\":\"Request body too large (the limit is " + std::to_string(kHttpMaxBodyBytes) +
                       " bytes)\",\"status\":413}"),
              std::string::npos)
        << raw;

    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    std::string err = child.ReadAll(child.err);
    EXPECT_EQ(child.Wait(), 0) << err;
    EXPECT_NE(err.find("qor-host: stopped; plug-in shut down"), std::string::npos) << err;
}

TEST(QorHostServe, ReportsAPortInUse) {
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof(a);
    getsockname(holder, reinterpret_cast<sockaddr *>(&a), &length);
    std::string port = std::to_string(ntohs(a.sin_port));

    Child child = Child::Start({"serve", QOR_HOST_FAKE_PLUGIN, "--port", port});
    std::string out = child.ReadAll(child.out);
    std::string err = child.ReadAll(child.err);
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_NE(err.find("Cannot listen on 127.0.0.1:" + port + ": Address already in use"), std::string::npos) << err;
    EXPECT_EQ(out.find("Listening"), std::string::npos);
    close(holder);
}

} // namespace
} // namespace QorHost
