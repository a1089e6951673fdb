// Host: the reference host. It loads plug-ins by path, hands each one a real
// QorHostApi table and plays the role of the desktop client's plug-in
// manager for them:
//  - an event bus: subscriptions by event name; every published event is
//    recorded (name, payload as a Value, word) in publication order;
//  - a job queue for scheduled callbacks, run when the host's loop turns
//    (RunPendingJobs);
//  - request routing: telemetry posts, resources the host serves itself,
//    then the endpoints of loaded plug-ins, matched by method and path
//    template through their API tables;
//  - log lines from writeLog, recorded and optionally printed.
//
// Delivery rules:
//  - Events the host publishes itself (Publish, DeliverLcds, resource
//    changes) reach the subscribers' trampolines before the call returns.
//  - Events a plug-in publishes are recorded at once, and delivered to
//    subscribers as a job on the queue, so a plug-in is never re-entered
//    from inside its own publishEvent call and deliveries stay one at a time.
//
// Return codes of the QorHostApi entries: kHostOk (0) on success,
// kHostError (1) when the call was refused (null name, unknown
// subscription, null callback, ...).
#ifndef QOR_HOST_HOST_H
#define QOR_HOST_HOST_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/api_table.h"
#include "host/plugin_module.h"
#include "host/status.h"
#include "host/value.h"
#include "qor/plugin_api.h"

namespace QorHost {

constexpr uint32_t kHostOk = 0;
constexpr uint32_t kHostError = 1;

struct Header {
    std::string name;
    std::string value;
};

// An explicit request argument; an empty name with `positional` set is an
// unnamed one.
struct NamedValue {
    std::string name;
    bool positional = false;
    Value value;
};

// A request made by the host (or a test) into the plug-ins.
struct HttpRequest {
    std::string method = "GET";  // any text; unknown ones travel as "other"
    std::string target;          // path, then "?" and the query when present
    std::vector<Header> headers;
    std::string contentType;
    bool hasBody = false;
    std::string body;
    std::vector<NamedValue> arguments;
    uint32_t callToken = 0;
};

// What came back, copied out of the QorHostResponse before its release
// function ran.
struct Response {
    enum class Source { kNone, kHost, kPlugin };
    Source source = Source::kNone;
    std::string plugin;    // short name of the plug-in that answered
    std::string function;  // name of the function entry that was called
    uint32_t status = 0;   // as set by the responder (0 = not set)
    bool failed = false;   // the error text was set
    std::string error;
    Value value;
    Status valueConversion;  // a result that could not be read
    std::string contentType;
    std::vector<Header> headers;
    uint8_t responseFlag = 0;
    uint32_t responseMode = 0;
    bool streamed = false;
    bool streamFailed = false;
    uint32_t expectedSize = 0;
    std::string streamBody;
    bool released = false;  // a release function was set and called

    // The status to show over HTTP: the responder's, else 500 for a failure
    // and 200 for a success.
    uint32_t EffectiveStatus() const;
};

struct EventRecord {
    uint64_t sequence = 0;
    uint32_t publisher = 0;  // plug-in handle; 0 for the host itself
    std::string name;
    Value payload;
    Status payloadConversion;  // failure to read the payload record
    uint32_t word = 0;
};

struct LogRecord {
    uint64_t sequence = 0;
    uint32_t plugin = 0;
    int32_t level = 0;
    std::string message;
};

// A request a plug-in made through the host's request entry.
struct RequestRecord {
    uint64_t sequence = 0;
    uint32_t plugin = 0;
    uint32_t method = 0;
    std::string methodText;
    std::string target;
    std::vector<NamedValue> arguments;
    uint32_t callToken = 0;
    uint32_t status = 0;  // what the host answered
    std::string error;    // the answer's error text, empty on success
};

// A telemetry post: POST "/telemetry/v1/events/" + eventName.
struct TelemetryRecord {
    uint32_t plugin = 0;
    std::string eventName;
    // The single argument as sent (a structure of parameters), or null.
    Value parameters;
};

struct Subscription {
    std::string name;
    uint32_t pluginHandle = 0;
    QorEventTrampolineFn trampoline = nullptr;
    void *context = nullptr;
    uint32_t flag = 0;
};

struct JobInfo {
    std::string name;
    uint32_t plugin = 0;  // 0 for the host's own deliveries
    double delaySeconds = 0.0;
};

struct YieldCounts {
    uint64_t run = 0;
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t reserved = 0;  // calls of the unnamed entry
    std::vector<std::string> labels;  // of yieldBegin, in order
};

class Host;

// One loaded plug-in. Owned by its Host; pointers stay valid until the Host
// is destroyed.
class Plugin {
public:
    enum class State { kLoaded, kInitialised, kFailed, kShutDown };

    uint32_t handle() const { return handle_; }
    const std::string &path() const { return module_->path(); }
    const QorPluginHostRecord &record() const { return record_; }
    HostVersion version() const;  // words 0 to 2 after the export
    const std::string &short_name() const { return shortName_; }
    const ApiTableInfo &api() const { return api_; }
    State state() const { return state_; }

private:
    friend class Host;
    struct ApiBlock {
        QorHostApi api;  // first: the plug-in's api pointer is this block
        Host *host;
        uint32_t handle;
    };

    std::unique_ptr<PluginModule> module_;
    QorPluginHostRecord record_{};
    uint32_t handle_ = 0;
    std::string shortName_;
    ApiTableInfo api_;
    State state_ = State::kLoaded;
    ApiBlock block_{};
    QorHostContext context_{};
};

// Locking: `mutex_` guards the records, subscriptions, resources, jobs and
// counters. It is never held while calling into a plug-in, so plug-ins may
// call the host table from any thread, including from inside callbacks.
// Load, Initialise, Shutdown, RunPendingJobs, Publish, DeliverLcds and the
// resource operations are the host's loop: call them from one thread at a
// time. Request may run concurrently with them (endpoint callbacks may run
// on several threads).
class Host {
public:
    Host();
    ~Host();  // shuts down every plug-in not yet shut down, then unloads
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // --- plug-ins
    // Opens the library, calls the export with `version` and reads back the
    // record and API table. The plug-in gets the next handle (1, 2, ...).
    Status Load(const std::string &path, Plugin **out, const HostVersion &version = HostVersion());
    // Hands over the HostContext. Fails when the plug-in reports failure.
    Status Initialise(Plugin *plugin);
    // Calls shutdown (once; later calls do nothing), then drops the
    // plug-in's subscriptions and jobs. A plug-in that was loaded but never
    // initialised is shut down too, so that its object is released; such a
    // plug-in has no HostContext yet and must not use one in shutdown.
    void Shutdown(Plugin *plugin);
    Status GetMemoryStatistics(Plugin *plugin, QorMemoryStatistics *out);
    const std::vector<std::unique_ptr<Plugin>> &plugins() const { return plugins_; }
    // The QorHostApi a given plug-in received (for tests that call the
    // table directly as a plug-in would).
    QorHostApi *ApiFor(Plugin *plugin) { return &plugin->block_.api; }

    // --- event bus
    // Records the event and delivers it to the subscribers of `name` now.
    void Publish(const std::string &name, const Value &payload, uint32_t word = 0);
    // "OnLcdsEvent_" + className with every "." replaced by "_".
    static std::string LcdsEventName(const std::string &className);
    // Fires the LCDS event of `className` with the payload structure
    // {clientId, subtopic, typeName: className, body}.
    void DeliverLcds(const std::string &className, const Value &body, const std::string &clientId = std::string(),
                     const std::string &subtopic = std::string());
    // "OnJsonApiEvent" followed by "_" and each of the first three non-empty
    // segments of the URI; "OnJsonApiEvent" alone for an empty URI.
    static std::string ChannelName(const std::string &uri);
    std::vector<Subscription> Subscriptions() const;

    // --- resources the host serves itself (another plug-in's, such as the
    // login data packet). Each change is published as a resource event
    // {uri, eventType, data} on ChannelName(uri) and then on
    // "OnJsonApiEvent". SetResource sends "Create" for a new path and
    // "Update" for a known one; UpdateResource always "Update";
    // DeleteResource "Delete" with no data, and returns false (publishing
    // nothing) for an unknown path. `publish` false changes silently.
    void SetResource(const std::string &path, const Value &value, bool publish = true);
    void UpdateResource(const std::string &path, const Value &value, bool publish = true);
    bool DeleteResource(const std::string &path, bool publish = true);
    bool GetResource(const std::string &path, Value *out) const;

    // --- job queue
    // Runs queued jobs in order, including jobs queued while running, until
    // none is due. Delays are measured on the host's own clock, which only
    // RunPendingJobs moves: it first advances by `advanceSeconds`. Returns
    // the number of jobs run.
    size_t RunPendingJobs(double advanceSeconds = 0.0);
    std::vector<JobInfo> PendingJobs() const;
    // When set, the yieldRun entry runs pending jobs (off by default).
    void SetYieldRunsJobs(bool on);

    // --- requests into the plug-ins (and the host's own resources), routed
    // as a plug-in's own request would be.
    Response Request(const HttpRequest &request);

    // --- records, in order
    std::vector<EventRecord> Events() const;
    std::vector<LogRecord> Logs() const;
    std::vector<RequestRecord> Requests() const;
    std::vector<TelemetryRecord> Telemetry() const;
    YieldCounts Yields() const;
    void ClearRecords();

    // Called (outside the host's lock, on the thread of the call) for every
    // record as it is made. Set before loading plug-ins.
    struct Observer {
        std::function<void(const EventRecord &)> onEvent;
        std::function<void(const LogRecord &)> onLog;
        std::function<void(const RequestRecord &)> onRequest;
    };
    void SetObserver(Observer observer);
    // Prints each log line to stderr as "[LEVEL] message" (off by default).
    void SetPrintLogs(bool on);

private:
    struct Job {
        uint64_t sequence = 0;
        double due = 0.0;
        JobInfo info;
        QorScheduledFn callback = nullptr;
        void *argument = nullptr;
        // Deliveries of plug-in-published events use these instead.
        bool isDelivery = false;
        std::string eventName;
        Value payload;
        uint32_t word = 0;
    };

    static Host *From(QorHostApi *api);
    static uint32_t From(QorHostApi *api, Host **host);
    // QorHostApi entries.
    static uint32_t QOR_CALL ApiRequest(QorHostApi *api, QorHostResponse *response, const QorHostRequest *request);
    static uint32_t QOR_CALL ApiReserved1(QorHostApi *api, uint32_t a, uint32_t b);
    static uint32_t QOR_CALL ApiPublishEvent(QorHostApi *api, const QorHostEvent *event);
    static uint32_t QOR_CALL ApiSubscribeEvent(QorHostApi *api, const char *eventName, uint32_t pluginHandle,
                                               QorEventTrampolineFn trampoline, void *context, uint32_t flag);
    static uint32_t QOR_CALL ApiUnsubscribeEvent(QorHostApi *api, const char *eventName, uint32_t pluginHandle);
    static uint32_t QOR_CALL ApiScheduleCallback(QorHostApi *api, const char *name, QorScheduledFn callback,
                                                 void *argument, double delaySeconds, uint32_t zero);
    static uint32_t QOR_CALL ApiYieldRun(QorHostApi *api);
    static uint32_t QOR_CALL ApiYieldBegin(QorHostApi *api, const char *label, uint32_t zero);
    static uint32_t QOR_CALL ApiYieldEnd(QorHostApi *api);
    static uint32_t QOR_CALL ApiWriteLog(QorHostApi *api, int32_t level, const char *message);

    uint32_t HandlePluginRequest(uint32_t plugin, QorHostResponse *response, const QorHostRequest *request);
    void RecordEvent(EventRecord record);
    void Deliver(const std::string &name, const Value &payload, uint32_t word);
    void PublishResourceEvent(const std::string &uri, const char *eventType, const Value *data);
    // Calls a plug-in endpoint and copies its response out.
    bool CallEndpoint(const std::string &methodText, uint32_t methodCode, const std::string &target,
                      const QorHostRequest &prototype, Response *out);
    const FunctionInfo *FindFunction(uint32_t methodCode, const std::string &methodText, const std::string &path,
                                     Plugin **owner) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::vector<Subscription> subscriptions_;
    std::map<std::string, Value> resources_;
    std::deque<Job> jobs_;
    double clock_ = 0.0;
    uint64_t sequence_ = 0;
    bool yieldRunsJobs_ = false;
    bool printLogs_ = false;
    std::vector<EventRecord> events_;
    std::vector<LogRecord> logs_;
    std::vector<RequestRecord> requests_;
    std::vector<TelemetryRecord> telemetry_;
    YieldCounts yields_;
    Observer observer_;
};

} // namespace QorHost

#endif
