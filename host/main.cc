// qor-host: loads a plug-in the way the desktop client's plug-in manager
// would and lets a person (or a test) look at it and drive it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/http_front.h"
#include "host/records_text.h"
#include "host/scenario.h"
#include "host/text_formats.h"

namespace {

using namespace QorHost;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kMainHelp[] =
    "Usage: qor-host COMMAND [ARGS]\n"
    "\n"
    "Loads a plug-in library by path, through its export, and plays the plug-in\n"
    "manager for it: event bus, scheduled callbacks, requests, log lines.\n"
    "\n"
    "Commands:\n"
    "  info PLUGIN      print the handshake and the API table, start and stop the plug-in\n"
    "  run PLUGIN FILE  run a scenario (JSON or YAML) and print what happens, one JSON per line\n"
    "  serve PLUGIN     put the plug-in's endpoints on a loopback HTTP port\n"
    "\n"
    "Run 'qor-host COMMAND --help' for the options of a command.\n";

const char kInfoHelp[] =
    "Usage: qor-host info PLUGIN [--host-version X.Y.Z]\n"
    "\n"
    "Loads PLUGIN, calls its export with the host's plug-in API version\n"
    "(default 18.0.0) and prints the record it filled (version, short name) and\n"
    "its API table (functions with method, path and arguments; types; events).\n"
    "Then calls Initialise, runs the jobs the plug-in scheduled, prints the\n"
    "events it published, its log lines, its requests and its memory statistics,\n"
    "and calls Shutdown.\n"
    "\n"
    "Options:\n"
    "  --host-version X.Y.Z  the version announced to the plug-in\n"
    "  --help                show this text\n";

const char kRunHelp[] =
    "Usage: qor-host run PLUGIN SCENARIO [--host-version X.Y.Z]\n"
    "\n"
    "Loads and initialises PLUGIN, then runs the steps of SCENARIO, a JSON or\n"
    "YAML file: a list of steps, or {\"autoRunJobs\": true, \"steps\": [...]}.\n"
    "Each step is an object whose \"do\" is one of:\n"
    "  lcds             class, body | bodyFile, clientId, subtopic,\n"
    "                   configs | configsFile, compress, delta\n"
    "  set-resource     path, value | valueFile\n"
    "  update-resource  path, value | valueFile\n"
    "  delete-resource  path\n"
    "  request          method, path, query, headers, body | bodyFile, contentType,\n"
    "                   expect {status, value, error}\n"
    "  publish          name, payload, word\n"
    "  run-jobs         advance (seconds)\n"
    "Every published event, log line and response is printed as one JSON object\n"
    "per line. The exit status is 1 when a step or an expectation fails (the\n"
    "message names the step), 2 for a usage error.\n"
    "\n"
    "Options:\n"
    "  --host-version X.Y.Z  the version announced to the plug-in\n"
    "  --help                show this text\n";

struct Arguments {
    std::vector<std::string> positional;
    HostVersion version;
    int port = 0;
    std::string scenario;
    bool pretty = false;
    bool help = false;
};

int Usage(const std::string &message, const char *help) {
    std::fprintf(stderr, "qor-host: %s\n\n%s", message.c_str(), help);
    return kExitUsage;
}

// Returns a non-empty message on a usage error.
std::string Parse(int argc, char **argv, bool serveOptions, Arguments *out) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string *v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            out->help = true;
        } else if (a == "--host-version") {
            if (!value(&v) || !HostVersion::Parse(v, &out->version)) return "--host-version needs X.Y.Z";
        } else if (serveOptions && a == "--port") {
            char *end = nullptr;
            if (!value(&v)) return "--port needs a number";
            long port = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return "--port needs a number from 0 to 65535";
            out->port = static_cast<int>(port);
        } else if (serveOptions && a == "--scenario") {
            if (!value(&out->scenario)) return "--scenario needs a file";
        } else if (serveOptions && a == "--pretty") {
            out->pretty = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else {
            out->positional.push_back(a);
        }
    }
    return std::string();
}

int Fail(const Status &s) {
    std::fprintf(stderr, "qor-host: %s\n", s.message().c_str());
    return kExitFailure;
}

int Info(const Arguments &args) {
    const std::string &path = args.positional[0];
    Host host;
    Plugin *plugin = nullptr;
    Status s = host.Load(path, &plugin, args.version);
    if (!s.ok()) return Fail(s);
    const QorPluginHostRecord &r = plugin->record();
    std::printf("Plug-in: %s\n", path.c_str());
    std::printf("Host plug-in API version: %s\n", args.version.ToString().c_str());
    std::printf("Plug-in version: %u.%u.%u\n", r.versionMajor, r.versionMinor, r.versionPatch);
    std::printf("Short name: %s\n", plugin->short_name().c_str());
    std::printf("%s", DescribeApi(plugin->api()).c_str());
    s = host.Initialise(plugin);
    std::printf("Initialise: %s\n", s.ok() ? "ok" : s.message().c_str());
    size_t jobs = host.RunPendingJobs();
    std::printf("Jobs run: %zu\n", jobs);
    std::vector<EventRecord> events = host.Events();
    std::printf("Published events (%zu):\n", events.size());
    for (const EventRecord &e : events) {
        std::printf("  %s (word %u): %s\n", e.name.c_str(), e.word, ToJson(e.payload).c_str());
    }
    std::vector<LogRecord> logs = host.Logs();
    std::printf("Log lines (%zu):\n", logs.size());
    for (const LogRecord &l : logs) std::printf("  [%s] %s\n", LogLevelName(l.level).c_str(), l.message.c_str());
    std::vector<RequestRecord> requests = host.Requests();
    std::printf("Requests made by the plug-in (%zu):\n", requests.size());
    for (const RequestRecord &q : requests) {
        Value v = RequestToValue(q);
        std::printf("  %s %s -> %u%s\n", v.Find("method")->as_string().c_str(), q.target.c_str(), q.status,
                    q.error.empty() ? "" : (" " + q.error).c_str());
    }
    QorMemoryStatistics memory;
    if (host.GetMemoryStatistics(plugin, &memory).ok()) {
        std::printf("Memory: peak %llu bytes live (%llu allocations), %llu bytes in %llu allocations, "
                    "%llu bytes in %llu frees\n",
                    static_cast<unsigned long long>(memory.peakLiveBytes),
                    static_cast<unsigned long long>(memory.liveAllocationsAtPeak),
                    static_cast<unsigned long long>(memory.totalBytesAllocated),
                    static_cast<unsigned long long>(memory.totalAllocations),
                    static_cast<unsigned long long>(memory.totalBytesFreed),
                    static_cast<unsigned long long>(memory.totalFrees));
    }
    host.Shutdown(plugin);
    std::printf("Shutdown: done\n");
    return s.ok() ? kExitOk : kExitFailure;
}

int Run(const Arguments &args) {
    Scenario scenario;
    Status s = LoadScenario(args.positional[1], &scenario);
    if (!s.ok()) return Fail(s);
    Host host;
    auto emit = [](const Value &v) {
        std::printf("%s\n", ToJson(v).c_str());
        std::fflush(stdout);
    };
    Host::Observer observer;
    observer.onEvent = [&](const EventRecord &e) { emit(EventToValue(e)); };
    observer.onLog = [&](const LogRecord &l) { emit(LogToValue(l)); };
    host.SetObserver(observer);
    Plugin *plugin = nullptr;
    s = host.Load(args.positional[0], &plugin, args.version);
    if (!s.ok()) return Fail(s);
    s = host.Initialise(plugin);
    if (!s.ok()) {
        host.Shutdown(plugin);
        return Fail(s);
    }
    if (scenario.autoRunJobs) host.RunPendingJobs();
    s = RunScenario(&host, scenario, emit);
    host.Shutdown(plugin);
    if (!s.ok()) return Fail(s);
    return kExitOk;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage("missing command", kMainHelp);
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf("%s", kMainHelp);
        return kExitOk;
    }
    Arguments args;
    if (command == "info") {
        std::string error = Parse(argc, argv, false, &args);
        if (args.help) return std::printf("%s", kInfoHelp), kExitOk;
        if (!error.empty()) return Usage(error, kInfoHelp);
        if (args.positional.size() != 1) return Usage("info needs exactly one PLUGIN", kInfoHelp);
        return Info(args);
    }
    if (command == "run") {
        std::string error = Parse(argc, argv, false, &args);
        if (args.help) return std::printf("%s", kRunHelp), kExitOk;
        if (!error.empty()) return Usage(error, kRunHelp);
        if (args.positional.size() != 2) return Usage("run needs PLUGIN and SCENARIO", kRunHelp);
        return Run(args);
    }
    if (command == "serve") {
        std::string error = Parse(argc, argv, true, &args);
        if (args.help) return std::printf("%s", ServeHelp()), kExitOk;
        if (!error.empty()) return Usage(error, ServeHelp());
        if (args.positional.size() != 1) return Usage("serve needs exactly one PLUGIN", ServeHelp());
        ServeOptions options;
        options.pluginPath = args.positional[0];
        options.version = args.version;
        options.port = args.port;
        options.scenarioPath = args.scenario;
        options.pretty = args.pretty;
        return Serve(options);
    }
    return Usage("unknown command " + command, kMainHelp);
}
