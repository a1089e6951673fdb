#include "host/http_front.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "host/host.h"
#include "host/http_server.h"
#include "host/inspector_files.h"
#include "host/path_template.h"
#include "host/readiness_log.h"
#include "host/records_text.h"
#include "host/scenario.h"
#include "host/stop_request.h"
#include "host/text_formats.h"

namespace QorHost {

namespace {

constexpr char kPrefix[] = "/qor-host/v1/";
constexpr char kLoginDataPath[] = "/qor-login/v1/login-data-packet";
constexpr auto kTick = std::chrono::milliseconds(50);
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr auto kStreamPoll = std::chrono::milliseconds(100);

constexpr char kInspectorFolder[] = "inspector/";

struct HostEndpoint {
    const char *method;
    const char *path;  // under kPrefix
    const char *what;
};

// Listed by `serve --help` and GET help.
const HostEndpoint kHostEndpoints[] = {
    {"GET", "help", "this list"},
    {"POST", "lcds", "deliver an LCDS message: {class, body | configs, compress, delta, clientId, subtopic}"},
    {"PUT", "login-data", "set the login data packet (JSON body)"},
    {"DELETE", "login-data", "remove the login data packet"},
    {"PUT", "resources/PATH", "set the resource /PATH (JSON body)"},
    {"DELETE", "resources/PATH", "remove the resource /PATH"},
    {"POST", "run-jobs", "run scheduled jobs now (?advance=SECONDS)"},
    {"GET", "events", "published events as Server-Sent Events (?prefix=P, ?replay=1, &last=N)"},
    {"GET", "recorded", "events and log lines so far"},
    {"GET", "api", "the plug-in's functions: name, method, path, arguments"},
    {"GET", "state", "the plug-in, and the readiness flags as its log lines show them"},
};

const char kHelpHead[] =
    "Usage: qor-host serve PLUGIN [--port N] [--scenario FILE] [--pretty] [--host-version X.Y.Z]\n"
    "\n"
    "Loads and initialises PLUGIN and serves its endpoints on http://127.0.0.1:N/\n"
    "(loopback only; N = 0 or no --port picks a free port, printed on the first\n"
    "line). Requests are routed through the plug-in's API table; values come back\n"
    "as JSON, errors as the HTTP status with {\"error\": message, \"status\": code}.\n"
    "http://127.0.0.1:N/ itself is the inspector page: the configuration as a live\n"
    "tree, readiness, the event log, forms to deliver messages, and requests.\n"
    "\n"
    "Host endpoints under /qor-host/v1/ (the writing ones answer with the plug-in's\n"
    "log lines for the call, as \"logs\"):\n";

const char kHelpTail[] =
    "\n"
    "Options:\n"
    "  --port N              port to listen on (default: any free port)\n"
    "  --scenario FILE       run a scenario after Initialise, before serving\n"
    "  --pretty              indent JSON responses\n"
    "  --host-version X.Y.Z  the version announced to the plug-in\n"
    "  --help                show this text\n"
    "\n"
    "Ctrl-C or SIGTERM stops the server and shuts the plug-in down.\n";

std::string BuildHelp() {
    std::string text = kHelpHead;
    for (const HostEndpoint &e : kHostEndpoints) {
        std::string line = "  " + std::string(e.method);
        line.resize(9, ' ');
        line += e.path;
        line.resize(std::max<size_t>(line.size() + 1, 25), ' ');
        text += line + e.what + "\n";
    }
    text += "\n"
            "Only clients on this machine that name it are served: Host must be 127.0.0.1:N,\n"
            "localhost:N or [::1]:N (else 421), and a request other than GET or HEAD that\n"
            "carries an Origin must come from http:// and one of those (else 403). Bodies\n"
            "up to " +
            std::to_string(kHttpMaxBodyBytes) + " bytes (413 above), at most " + std::to_string(kHttpMaxConnections) +
            " connections at once; a connection\nthat sends nothing for " +
            std::to_string(kHttpIdleTimeoutSeconds) + " s is closed.\n";
    return text + kHelpTail;
}

uint64_t NowMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

struct TimedEvent {
    EventRecord record;
    uint64_t timeMs = 0;  // wall clock at publication, milliseconds since 1970
};

// What the plug-in published and logged, as the host's observer saw it: for
// the event streams, the log lines of each call and the readiness flags.
// Locking: `mutex` guards everything; streams wait on `changed`.
struct EventFeed {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TimedEvent> events;
    std::vector<LogRecord> logs;
    ReadinessFromLog readiness;
};

HttpServerResponse Json(int status, const Value &value, bool pretty) {
    HttpServerResponse r;
    r.status = status;
    r.body = ToJson(value, pretty) + "\n";
    return r;
}

HttpServerResponse Error(int status, const std::string &message) { return ErrorResponse(status, message); }

std::string QueryValue(const std::string &target, const std::string &name) {
    size_t q = target.find('?');
    if (q == std::string::npos) return std::string();
    std::string query = target.substr(q + 1);
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string piece = query.substr(at, end - at);
        size_t eq = piece.find('=');
        if (PercentDecode(piece.substr(0, eq)) == name) {
            return eq == std::string::npos ? std::string("1") : PercentDecode(piece.substr(eq + 1));
        }
        at = end + 1;
    }
    return std::string();
}

HttpServerResponse File(const std::string &name) {
    const EmbeddedFile *file = FindInspectorFile(name);
    if (file == nullptr) return Error(404, "No inspector file " + name);
    HttpServerResponse r;
    r.contentType = file->contentType;
    r.body.assign(reinterpret_cast<const char *>(file->data), file->size);
    r.headers.push_back(Header{"Cache-Control", "no-cache"});
    return r;
}

class Front {
public:
    Front(Host *host, bool pretty) : host_(host), pretty_(pretty) {}

    // Set once, before the server serves.
    void SetPlugin(const Plugin *plugin, HostVersion version) {
        plugin_ = plugin;
        version_ = version;
    }

    HttpServerResponse Handle(const HttpServerRequest &request) {
        std::string path = TargetPath(request.target);
        if (path.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0) return HandleHost(request, path.substr(sizeof(kPrefix) - 1));
        if (path == "/" && request.method == "GET") return File("index.html");
        bool pretty = pretty_ || request.HeaderValue("x-pretty") == "1";
        HttpRequest forwarded;
        forwarded.method = request.method;
        forwarded.target = request.target;
        forwarded.headers = request.headers;
        forwarded.contentType = request.HeaderValue("content-type");
        forwarded.hasBody = request.hasBody && !request.body.empty();
        forwarded.body = request.body;
        Response response;
        {
            std::lock_guard<std::mutex> lock(loopLock_);
            response = host_->Request(forwarded);
            host_->RunPendingJobs();
        }
        int status = static_cast<int>(response.EffectiveStatus());
        if (response.failed) return Error(status, response.error);
        HttpServerResponse r;
        r.status = status;
        if (response.streamed) {
            r.body = response.streamBody;
            r.contentType = response.contentType.empty() ? "application/octet-stream" : response.contentType;
        } else {
            r.body = ToJson(response.value, pretty) + "\n";
        }
        for (const Header &h : response.headers) {
            if (Lower(h.name) != "content-type" && Lower(h.name) != "content-length") r.headers.push_back(h);
        }
        return r;
    }

    // Runs the scheduled jobs that are due on the wall clock.
    void Tick(double elapsedSeconds) {
        std::lock_guard<std::mutex> lock(loopLock_);
        host_->RunPendingJobs(elapsedSeconds);
    }

    EventFeed &feed() { return feed_; }
    std::mutex &loopLock() { return loopLock_; }

private:
    static std::string Lower(std::string s) {
        for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    size_t LogCount() {
        std::lock_guard<std::mutex> lock(feed_.mutex);
        return feed_.logs.size();
    }

    // The log lines from the `first`-th on: those of the call in progress
    // when `first` was taken under the loop lock, since every call into the
    // plug-in holds that lock.
    Value LogsFrom(size_t first) {
        std::lock_guard<std::mutex> lock(feed_.mutex);
        Value logs = Value::Array();
        for (size_t i = first; i < feed_.logs.size(); ++i) logs.Push(LogToValue(feed_.logs[i]));
        return logs;
    }

    HttpServerResponse Help() {
        Value endpoints = Value::Array();
        for (const HostEndpoint &e : kHostEndpoints) {
            Value v = Value::Object();
            v.Set("method", Value::String(e.method));
            v.Set("path", Value::String(std::string(kPrefix) + e.path));
            v.Set("description", Value::String(e.what));
            endpoints.Push(v);
        }
        Value v = Value::Object();
        v.Set("inspector", Value::String("/"));
        v.Set("hostEndpoints", endpoints);
        v.Set("pluginFunctions", Value::String(std::string("GET ") + kPrefix + "api"));
        Value limits = Value::Object();
        limits.Set("maxBodyBytes", Value::Unsigned(kHttpMaxBodyBytes));
        limits.Set("maxConnections", Value::Unsigned(kHttpMaxConnections));
        limits.Set("idleTimeoutSeconds", Value::Unsigned(kHttpIdleTimeoutSeconds));
        v.Set("limits", limits);
        return Json(200, v, true);
    }

    HttpServerResponse State() {
        Value plugin = Value::Object();
        plugin.Set("name", Value::String(plugin_->short_name()));
        plugin.Set("path", Value::String(plugin_->path()));
        plugin.Set("version", Value::String(plugin_->version().ToString()));
        Value readiness = Value::Object();
        Value v = Value::Object();
        {
            std::lock_guard<std::mutex> lock(feed_.mutex);
            readiness.Set("configurationArrived", Value::Bool(feed_.readiness.configurationArrived()));
            readiness.Set("loginDataArrived", Value::Bool(feed_.readiness.loginDataArrived()));
            v.Set("events", Value::Unsigned(feed_.events.size()));
            v.Set("logs", Value::Unsigned(feed_.logs.size()));
        }
        v.Set("plugin", plugin);
        v.Set("hostVersion", Value::String(version_.ToString()));
        v.Set("readiness", readiness);
        return Json(200, v, pretty_);
    }

    HttpServerResponse HandleHost(const HttpServerRequest &request, const std::string &rest) {
        const std::string &m = request.method;
        if (m == "GET" && rest.compare(0, sizeof(kInspectorFolder) - 1, kInspectorFolder) == 0) {
            return File(rest.substr(sizeof(kInspectorFolder) - 1));
        }
        if (rest == "help" && m == "GET") return Help();
        if (rest == "api" && m == "GET") return Json(200, ApiToValue(plugin_->api()), pretty_);
        if (rest == "state" && m == "GET") return State();
        if (rest == "events" && m == "GET") return Events(request);
        if (rest == "recorded" && m == "GET") return Recorded();
        if (rest == "run-jobs" && m == "POST") return RunJobs(request);
        const std::string resource = ResourcePath(rest);
        if (!resource.empty() && (m == "PUT" || m == "POST")) return SetResource(resource, request.body);
        if (!resource.empty() && m == "DELETE") return DeleteResource(resource);
        if (rest == "lcds" && m == "POST") return DeliverLcds(request.body);
        return Error(404, "No host endpoint " + m + " " + kPrefix + rest);
    }

    // The resource a host endpoint path names, or "" for none.
    static std::string ResourcePath(const std::string &rest) {
        if (rest == "login-data") return kLoginDataPath;
        if (rest.compare(0, 10, "resources/") == 0 && rest.size() > 10) return "/" + rest.substr(10);
        return std::string();
    }

    HttpServerResponse Recorded() {
        std::lock_guard<std::mutex> lock(loopLock_);
        Value v = Value::Object();
        Value events = Value::Array();
        for (const EventRecord &e : host_->Events()) events.Push(EventToValue(e));
        Value logs = Value::Array();
        for (const LogRecord &l : host_->Logs()) logs.Push(LogToValue(l));
        v.Set("events", events);
        v.Set("logs", logs);
        return Json(200, v, pretty_);
    }

    HttpServerResponse RunJobs(const HttpServerRequest &request) {
        std::string advance = QueryValue(request.target, "advance");
        std::lock_guard<std::mutex> lock(loopLock_);
        size_t first = LogCount();
        size_t ran = host_->RunPendingJobs(advance.empty() ? 0.0 : std::atof(advance.c_str()));
        Value v = Value::Object();
        v.Set("ran", Value::Unsigned(ran));
        v.Set("logs", LogsFrom(first));
        return Json(200, v, pretty_);
    }

    HttpServerResponse SetResource(const std::string &resource, const std::string &body) {
        Value value;
        Status s = ParseJson(body, &value);
        if (!s.ok()) return Error(400, s.message());
        std::lock_guard<std::mutex> lock(loopLock_);
        size_t first = LogCount();
        host_->SetResource(resource, value);
        host_->RunPendingJobs();
        Value v = Value::Object();
        v.Set("resource", Value::String(resource));
        v.Set("value", value);
        v.Set("logs", LogsFrom(first));
        return Json(200, v, pretty_);
    }

    HttpServerResponse DeleteResource(const std::string &resource) {
        std::lock_guard<std::mutex> lock(loopLock_);
        size_t first = LogCount();
        if (!host_->DeleteResource(resource)) return Error(404, "No resource at " + resource);
        host_->RunPendingJobs();
        Value v = Value::Object();
        v.Set("resource", Value::String(resource));
        v.Set("logs", LogsFrom(first));
        return Json(200, v, pretty_);
    }

    // The body holds the fields of a scenario's lcds step.
    HttpServerResponse DeliverLcds(const std::string &body) {
        Value fields;
        Status s = ParseJson(body, &fields);
        if (!s.ok()) return Error(400, s.message());
        if (fields.kind() != Value::Kind::kObject) return Error(400, "The body must be an object");
        fields.Set("do", Value::String("lcds"));
        Scenario scenario;
        s = ParseScenario(ToJson(Value::Array({fields})), "lcds", &scenario);
        if (!s.ok()) return Error(400, s.message());
        std::lock_guard<std::mutex> lock(loopLock_);
        size_t first = LogCount();
        s = RunStep(host_, scenario, scenario.steps[0], [](const Value &) {});
        if (!s.ok()) return Error(400, s.message());
        Value v = Value::Object();
        v.Set("event", Value::String(Host::LcdsEventName(fields.Find("class")->as_string())));
        v.Set("logs", LogsFrom(first));
        return Json(202, v, pretty_);
    }

    HttpServerResponse Events(const HttpServerRequest &request) {
        std::string prefix = QueryValue(request.target, "prefix");
        bool replay = QueryValue(request.target, "replay") == "1";
        // With replay, `last` bounds the history to the newest N events, so
        // that a reader that keeps only a few does not receive them all.
        size_t last = SIZE_MAX;
        if (!ParseEventCount(QueryValue(request.target, "last"), &last)) {
            return Error(400, "last must be a count of events");
        }
        size_t start;
        size_t live;  // events from here on were published after the request
        {
            std::lock_guard<std::mutex> lock(feed_.mutex);
            live = feed_.events.size();
            start = !replay ? live : live > last ? live - last : 0;
        }
        HttpServerResponse r;
        r.contentType = "text/event-stream";
        r.stream = [this, prefix, replay, start, live](const std::function<bool(const std::string &)> &write,
                                                       const std::atomic<bool> &stopping) {
            StreamEvents(write, stopping, prefix, replay, start, live);
        };
        return r;
    }

    // A count of events: digits only; "" leaves `count` as it is. Saturates:
    // a count beyond the history means all of it.
    static bool ParseEventCount(const std::string &text, size_t *count) {
        if (text.empty()) return true;
        if (text.find_first_not_of("0123456789") != std::string::npos) return false;
        unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
        *count = static_cast<size_t>(std::min<unsigned long long>(n, SIZE_MAX));
        return true;
    }

    // Writes the events from the `start`-th on as Server-Sent Events until the
    // client goes or the server stops; those before `live` are marked replayed.
    void StreamEvents(const std::function<bool(const std::string &)> &write, const std::atomic<bool> &stopping,
                      const std::string &prefix, bool replay, size_t start, size_t live) {
        size_t next = start;
        // How much history `last` left out, for a reader that counts it.
        std::string hello = ": connected";
        if (replay && start > 0) hello += ", " + std::to_string(start) + " earlier events left out";
        if (!write(hello + "\n\n")) return;
        auto quietSince = std::chrono::steady_clock::now();
        while (!stopping.load()) {
            std::vector<TimedEvent> batch;
            {
                // Short waits, so that a stopping server is noticed soon.
                std::unique_lock<std::mutex> lock(feed_.mutex);
                feed_.changed.wait_for(lock, kStreamPoll, [&] {
                    return stopping.load() || feed_.events.size() > next;
                });
                for (; next < feed_.events.size(); ++next) batch.push_back(feed_.events[next]);
            }
            auto now = std::chrono::steady_clock::now();
            if (!batch.empty()) quietSince = now;
            if (batch.empty() && now - quietSince >= kKeepAlive) {
                quietSince = now;
                if (!write(": keep-alive\n\n")) return;
            }
            size_t index = next - batch.size();
            for (const TimedEvent &e : batch) {
                bool replayed = index++ < live;
                if (e.record.name.compare(0, prefix.size(), prefix) != 0) continue;
                Value v = EventToValue(e.record);
                v.Set("sequence", Value::Unsigned(e.record.sequence));
                v.Set("time", Value::Unsigned(e.timeMs));
                if (replayed) v.Set("replayed", Value::Bool(true));
                if (!write("event: " + e.record.name + "\ndata: " + ToJson(v) + "\n\n")) return;
            }
        }
    }

    Host *host_;
    bool pretty_;
    const Plugin *plugin_ = nullptr;
    HostVersion version_;
    std::mutex loopLock_;  // one call into the plug-in at a time
    EventFeed feed_;
};

// Prints a failed step's message; true when `s` failed.
bool Failed(const Status &s) {
    if (s.ok()) return false;
    std::fprintf(stderr, "qor-host: %s\n", s.message().c_str());
    return true;
}

// Feeds what the plug-in publishes and logs to the front's event streams.
Host::Observer FeedObserver(EventFeed &feed) {
    Host::Observer observer;
    observer.onEvent = [&feed](const EventRecord &e) {
        {
            std::lock_guard<std::mutex> lock(feed.mutex);
            feed.events.push_back(TimedEvent{e, NowMilliseconds()});
        }
        feed.changed.notify_all();
    };
    observer.onLog = [&feed](const LogRecord &l) {
        std::lock_guard<std::mutex> lock(feed.mutex);
        feed.logs.push_back(l);
        feed.readiness.Observe(l.message);
    };
    return observer;
}

// Loads and initialises the plug-in, then runs the scenario (if any). On
// failure the message is printed, and a plug-in that was loaded is shut down.
bool StartPlugin(Host &host, Front &front, const ServeOptions &options, const Scenario &scenario,
                 Plugin **plugin) {
    if (Failed(host.Load(options.pluginPath, plugin, options.version))) return false;
    front.SetPlugin(*plugin, options.version);
    Status s = host.Initialise(*plugin);
    if (s.ok()) {
        host.RunPendingJobs();
        if (!options.scenarioPath.empty()) {
            s = RunScenario(&host, scenario, [](const Value &v) { std::printf("%s\n", ToJson(v).c_str()); });
        }
    }
    if (!Failed(s)) return true;
    host.Shutdown(*plugin);
    return false;
}

// Serves requests until the server stops, from a stop request or otherwise,
// while a ticker runs the scheduled jobs that fall due on the wall clock.
// Returns once both helper threads have ended.
void ServeUntilStopped(HttpServer &server, Front &front, StopRequest &stopRequest) {
    std::thread stopWatcher([&] {
        stopRequest.Wait();
        server.Stop();
    });
    std::atomic<bool> ticking{true};
    std::thread ticker([&] {
        auto last = std::chrono::steady_clock::now();
        while (ticking.load()) {
            std::this_thread::sleep_for(kTick);
            auto now = std::chrono::steady_clock::now();
            front.Tick(std::chrono::duration<double>(now - last).count());
            last = now;
        }
    });

    std::printf("Listening on http://127.0.0.1:%d/\n", server.port());
    std::printf("Inspector page: http://127.0.0.1:%d/  (host endpoints: http://127.0.0.1:%d%shelp)\n",
                server.port(), server.port(), kPrefix);
    std::fflush(stdout);
    server.Serve();

    stopRequest.Cancel();
    stopWatcher.join();
    front.feed().changed.notify_all();  // ends the event streams' waits
    ticking.store(false);
    ticker.join();
}

} // namespace

const char *ServeHelp() {
    static const std::string help = BuildHelp();
    return help.c_str();
}

int Serve(const ServeOptions &options) {
    Scenario scenario;
    if (!options.scenarioPath.empty() && Failed(LoadScenario(options.scenarioPath, &scenario))) return 1;
    Host host;
    host.SetPrintLogs(true);
    Front front(&host, options.pretty);
    host.SetObserver(FeedObserver(front.feed()));

    // Bind first: a busy port must not leave a loaded, never-initialised
    // plug-in behind.
    HttpServer server([&front](const HttpServerRequest &r) { return front.Handle(r); });
    if (Failed(server.Bind(options.port))) return 1;
    Plugin *plugin = nullptr;
    if (!StartPlugin(host, front, options, scenario, &plugin)) return 1;

    // Lives until the plug-in is shut down: on Windows, closing the console
    // ends the process once the stop handler returns, and the handler waits
    // for this object to go.
    StopRequest stopRequest;
    if (Failed(stopRequest.Install())) {
        host.Shutdown(plugin);
        return 1;
    }
    ServeUntilStopped(server, front, stopRequest);
    {
        std::lock_guard<std::mutex> lock(front.loopLock());
        host.Shutdown(plugin);
    }
    std::fprintf(stderr, "qor-host: stopped; plug-in shut down\n");
    return 0;
}

} // namespace QorHost
