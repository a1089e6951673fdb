#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/host_value_bridge.h"
#include "host/http_method.h"
#include "host/path_template.h"

namespace QorHost {

namespace {

constexpr char kJsonApiEvent[] = "OnJsonApiEvent";
constexpr char kLcdsEventPrefix[] = "OnLcdsEvent_";
constexpr char kTelemetryPrefix[] = "/telemetry/v1/events/";
constexpr char kEventCreate[] = "Create";
constexpr char kEventUpdate[] = "Update";
constexpr char kEventDelete[] = "Delete";
constexpr char kNotFound[] = "Not found";
constexpr char kMethodNotAllowed[] = "Method not allowed";
constexpr char kJsonContentType[] = "application/json";
constexpr size_t kChannelSegments = 3;
constexpr uint32_t kStreamChunk = 4096;

const char *LevelName(int32_t level) {
    switch (level) {
    case 0: return "OKAY";
    case 1: return "WARN";
    case 2: return "ERROR";
    case 3: return "ALWAYS";
    default: return "LEVEL?";
    }
}

std::string Text(const char *p) { return p == nullptr ? std::string() : std::string(p); }

QorHostValue PayloadOf(const QorHostEvent &event) {
    QorHostValue v;
    std::memcpy(&v, &event.payload, sizeof(v));
    return v;
}

// Frees what the host put into a response it filled for a plug-in.
void QOR_CALL ReleaseHostResponse(QorHostResponse *response) {
    if (response == nullptr) return;
    QorHostValue result;
    std::memcpy(&result, &response->result, sizeof(result));
    FreeHostValue(&result);
    if (response->errorTextOwned) std::free(const_cast<char *>(response->errorText));
    std::memset(response, 0, sizeof(*response));
}

void FillHostResponse(QorHostResponse *response, uint32_t status, const Value *value, const std::string &error) {
    std::memset(response, 0, sizeof(*response));
    if (value != nullptr) {
        QorHostValue v = ToHostValue(*value);
        std::memcpy(&response->result, &v, sizeof(v));
    }
    if (!error.empty()) {
        char *text = static_cast<char *>(std::malloc(error.size() + 1));
        if (text != nullptr) {
            std::memcpy(text, error.c_str(), error.size() + 1);
            response->errorText = text;
            response->errorTextOwned = 1;
        }
    }
    response->status = status;
    response->contentType = kJsonContentType;
    response->release = &ReleaseHostResponse;
}

// Owned host values for the explicit arguments of a request the host makes.
class ArgumentArray {
public:
    explicit ArgumentArray(const std::vector<NamedValue> &arguments) {
        entries_.resize(arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i) {
            entries_[i].name = arguments[i].positional ? nullptr : arguments[i].name.c_str();
            QorHostValue v = ToHostValue(arguments[i].value);
            std::memcpy(&entries_[i].value, &v, sizeof(v));
        }
    }
    ~ArgumentArray() {
        for (QorRequestArgument &a : entries_) {
            QorHostValue v;
            std::memcpy(&v, &a.value, sizeof(v));
            FreeHostValue(&v);
        }
    }
    ArgumentArray(const ArgumentArray &) = delete;
    ArgumentArray &operator=(const ArgumentArray &) = delete;

    const QorRequestArgument *data() const { return entries_.empty() ? nullptr : entries_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }

private:
    std::vector<QorRequestArgument> entries_;
};

std::vector<NamedValue> ReadArguments(const QorHostRequest &request) {
    std::vector<NamedValue> out;
    if (request.arguments == nullptr) return out;
    for (uint32_t i = 0; i < request.argumentCount; ++i) {
        const QorRequestArgument &a = request.arguments[i];
        NamedValue nv;
        nv.positional = a.name == nullptr;
        nv.name = Text(a.name);
        QorHostValue v;
        std::memcpy(&v, &a.value, sizeof(v));
        FromHostValue(v, &nv.value);  // unreadable arguments are recorded as null
        out.push_back(std::move(nv));
    }
    return out;
}

// Reads everything a plug-in put into a response, then releases it.
void TakeResponse(QorHostResponse *r, Response *out) {
    QorHostValue result;
    std::memcpy(&result, &r->result, sizeof(result));
    out->valueConversion = FromHostValue(result, &out->value);
    out->failed = r->errorText != nullptr;
    out->error = Text(r->errorText);
    out->status = r->status;
    out->contentType = Text(r->contentType);
    if (r->headers != nullptr) {
        for (uint32_t i = 0; i < r->headerCount; ++i) {
            out->headers.push_back(Header{Text(r->headers[i].name), Text(r->headers[i].value)});
        }
    }
    out->responseFlag = r->responseFlag;
    out->responseMode = r->responseMode;
    out->expectedSize = r->expectedSize;
    if (r->streamRead != nullptr) {
        out->streamed = true;
        std::vector<uint8_t> buffer(kStreamChunk);
        uint8_t more = 0;
        do {
            uint32_t length = kStreamChunk;
            more = 0;
            if (!r->streamRead(r->streamContext, buffer.data(), &length, &more)) {
                out->streamFailed = true;
                break;
            }
            if (length > kStreamChunk) length = kStreamChunk;
            out->streamBody.append(reinterpret_cast<const char *>(buffer.data()), length);
        } while (more);
        if (r->streamClose != nullptr) r->streamClose(r->streamContext);
    }
    if (r->release != nullptr) {
        r->release(r);
        out->released = true;
    }
}

} // namespace

uint32_t Response::EffectiveStatus() const {
    if (status != 0) return status;
    return failed ? 500 : 200;
}

HostVersion Plugin::version() const {
    HostVersion v;
    v.major = record_.versionMajor;
    v.minor = record_.versionMinor;
    v.patch = record_.versionPatch;
    return v;
}

Host::Host() = default;

Host::~Host() {
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) Shutdown(it->get());
    jobs_.clear();
    while (!plugins_.empty()) plugins_.pop_back();  // unload in reverse order
}

Host *Host::From(QorHostApi *api) { return reinterpret_cast<Plugin::ApiBlock *>(api)->host; }

uint32_t Host::From(QorHostApi *api, Host **host) {
    auto *block = reinterpret_cast<Plugin::ApiBlock *>(api);
    *host = block->host;
    return block->handle;
}

// ------------------------------------------------------------------ plug-ins

Status Host::Load(const std::string &path, Plugin **out, const HostVersion &version) {
    std::unique_ptr<PluginModule> module;
    Status s = PluginModule::Open(path, &module);
    if (!s.ok()) return s;
    auto plugin = std::make_unique<Plugin>();
    s = module->Handshake(version, &plugin->record_);
    if (!s.ok()) return s;
    plugin->module_ = std::move(module);
    plugin->shortName_ = Text(plugin->record_.shortName);
    s = ReadApiTable(plugin->record_.apiTable, &plugin->api_);
    if (!s.ok()) return Status::Error("Plug-in " + path + " has a malformed API table: " + s.message());

    QorHostApi &api = plugin->block_.api;
    api.request = &Host::ApiRequest;
    api.reserved1 = &Host::ApiReserved1;
    api.publishEvent = &Host::ApiPublishEvent;
    api.subscribeEvent = &Host::ApiSubscribeEvent;
    api.unsubscribeEvent = &Host::ApiUnsubscribeEvent;
    api.scheduleCallback = &Host::ApiScheduleCallback;
    api.yieldRun = &Host::ApiYieldRun;
    api.yieldBegin = &Host::ApiYieldBegin;
    api.yieldEnd = &Host::ApiYieldEnd;
    api.writeLog = &Host::ApiWriteLog;
    plugin->block_.host = this;

    std::lock_guard<std::mutex> lock(mutex_);
    plugin->handle_ = static_cast<uint32_t>(plugins_.size() + 1);
    plugin->block_.handle = plugin->handle_;
    plugin->context_.api = &plugin->block_.api;
    plugin->context_.pluginHandle = plugin->handle_;
    if (out != nullptr) *out = plugin.get();
    plugins_.push_back(std::move(plugin));
    return Status::Ok();
}

Status Host::Initialise(Plugin *plugin) {
    if (plugin->state_ != Plugin::State::kLoaded) {
        return Status::Error("Plug-in " + plugin->shortName_ + " is not freshly loaded");
    }
    uint8_t ok = plugin->record_.callbacks->initialise(plugin->record_.context, &plugin->context_);
    std::lock_guard<std::mutex> lock(mutex_);
    plugin->state_ = ok ? Plugin::State::kInitialised : Plugin::State::kFailed;
    if (!ok) return Status::Error("Plug-in " + plugin->shortName_ + " reported failure from initialise");
    return Status::Ok();
}

void Host::Shutdown(Plugin *plugin) {
    if (plugin->state_ == Plugin::State::kShutDown) return;
    plugin->record_.callbacks->shutdown(plugin->record_.context);
    std::lock_guard<std::mutex> lock(mutex_);
    plugin->state_ = Plugin::State::kShutDown;
    // The plug-in object is gone: nothing may call into it any more.
    uint32_t handle = plugin->handle_;
    std::vector<Subscription> kept;
    for (Subscription &s : subscriptions_) {
        if (s.pluginHandle != handle) kept.push_back(std::move(s));
    }
    subscriptions_ = std::move(kept);
    std::deque<Job> jobs;
    for (Job &j : jobs_) {
        if (j.isDelivery || j.info.plugin != handle) jobs.push_back(std::move(j));
    }
    jobs_ = std::move(jobs);
}

Status Host::GetMemoryStatistics(Plugin *plugin, QorMemoryStatistics *out) {
    if (plugin->state_ == Plugin::State::kShutDown) return Status::Error("Plug-in is shut down");
    if (plugin->record_.callbacks->getMemoryStatistics == nullptr) {
        return Status::Error("Plug-in offers no memory statistics");
    }
    std::memset(out, 0, sizeof(*out));
    plugin->record_.callbacks->getMemoryStatistics(plugin->record_.context, out);
    return Status::Ok();
}

// ----------------------------------------------------------------- event bus

void Host::RecordEvent(EventRecord record) {
    std::function<void(const EventRecord &)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record.sequence = ++sequence_;
        events_.push_back(record);
        observer = observer_.onEvent;
    }
    if (observer) observer(record);
}

void Host::Deliver(const std::string &name, const Value &payload, uint32_t word) {
    std::vector<Subscription> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Subscription &s : subscriptions_) {
            if (s.name == name) targets.push_back(s);
        }
    }
    if (targets.empty()) return;
    QorHostValue value = ToHostValue(payload);
    for (const Subscription &target : targets) {
        {
            // An earlier subscriber may have unsubscribed this one meanwhile.
            std::lock_guard<std::mutex> lock(mutex_);
            bool still = false;
            for (const Subscription &s : subscriptions_) {
                if (s.name == name && s.pluginHandle == target.pluginHandle && s.trampoline == target.trampoline &&
                    s.context == target.context) {
                    still = true;
                    break;
                }
            }
            if (!still) continue;
        }
        QorHostEvent event;
        std::memset(&event, 0, sizeof(event));
        event.name = name.c_str();
        std::memcpy(&event.payload, &value, sizeof(value));
        event.word = word;
        event.context = target.context;
        target.trampoline(&event);
    }
    FreeHostValue(&value);
}

void Host::Publish(const std::string &name, const Value &payload, uint32_t word) {
    EventRecord record;
    record.name = name;
    record.payload = payload;
    record.word = word;
    RecordEvent(std::move(record));
    Deliver(name, payload, word);
}

std::string Host::LcdsEventName(const std::string &className) {
    std::string name = kLcdsEventPrefix;
    for (char c : className) name += c == '.' ? '_' : c;
    return name;
}

void Host::DeliverLcds(const std::string &className, const Value &body, const std::string &clientId,
                       const std::string &subtopic) {
    Value payload = Value::Object();
    payload.Set("clientId", Value::String(clientId));
    payload.Set("subtopic", Value::String(subtopic));
    payload.Set("typeName", Value::String(className));
    payload.Set("body", body);
    Publish(LcdsEventName(className), payload, 0);
}

std::string Host::ChannelName(const std::string &uri) {
    std::string name = kJsonApiEvent;
    size_t kept = 0;
    size_t i = 0;
    while (i < uri.size() && kept < kChannelSegments) {
        size_t slash = uri.find('/', i);
        size_t end = slash == std::string::npos ? uri.size() : slash;
        if (end > i) {
            name += '_';
            name.append(uri, i, end - i);
            ++kept;
        }
        i = end + 1;
    }
    return name;
}

std::vector<Subscription> Host::Subscriptions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return subscriptions_;
}

// ----------------------------------------------------------------- resources

void Host::PublishResourceEvent(const std::string &uri, const char *eventType, const Value *data) {
    Value payload = Value::Object();
    payload.Set("uri", Value::String(uri));
    payload.Set("eventType", Value::String(eventType));
    payload.Set("data", data != nullptr ? *data : Value());
    std::string channel = ChannelName(uri);
    Publish(channel, payload, 0);
    if (channel != kJsonApiEvent) Publish(kJsonApiEvent, payload, 0);
}

void Host::SetResource(const std::string &path, const Value &value, bool publish) {
    bool existed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        existed = resources_.count(path) != 0;
        resources_[path] = value;
    }
    if (publish) PublishResourceEvent(path, existed ? kEventUpdate : kEventCreate, &value);
}

void Host::UpdateResource(const std::string &path, const Value &value, bool publish) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        resources_[path] = value;
    }
    if (publish) PublishResourceEvent(path, kEventUpdate, &value);
}

bool Host::DeleteResource(const std::string &path, bool publish) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (resources_.erase(path) == 0) return false;
    }
    if (publish) PublishResourceEvent(path, kEventDelete, nullptr);
    return true;
}

bool Host::GetResource(const std::string &path, Value *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = resources_.find(path);
    if (it == resources_.end()) return false;
    *out = it->second;
    return true;
}

// ----------------------------------------------------------------- job queue

size_t Host::RunPendingJobs(double advanceSeconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (advanceSeconds > 0) clock_ += advanceSeconds;
    }
    size_t ran = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto next = jobs_.end();
            for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
                if (it->due > clock_) continue;
                if (next == jobs_.end() || it->due < next->due) next = it;
            }
            if (next == jobs_.end()) break;
            job = std::move(*next);
            jobs_.erase(next);
        }
        if (job.isDelivery) {
            Deliver(job.eventName, job.payload, job.word);
        } else {
            job.callback(job.argument);
        }
        ++ran;
    }
    return ran;
}

std::vector<JobInfo> Host::PendingJobs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<JobInfo> out;
    for (const Job &j : jobs_) out.push_back(j.info);
    return out;
}

void Host::SetYieldRunsJobs(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    yieldRunsJobs_ = on;
}

// ------------------------------------------------------------------ requests

const FunctionInfo *Host::FindFunction(uint32_t methodCode, const std::string &methodText, const std::string &path,
                                       Plugin **owner) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const FunctionInfo *chosen = nullptr;
    size_t chosenLength = 0;
    for (const auto &plugin : plugins_) {
        if (plugin->state_ != Plugin::State::kInitialised) continue;
        for (const FunctionInfo &f : plugin->api_.functions) {
            if (!f.hasEndpoint || f.path.empty()) continue;
            if (f.method != QOR_HTTP_NONE) {
                if (f.method != methodCode) continue;
                if (methodCode == QOR_HTTP_OTHER && f.methodText != methodText) continue;
            }
            Captures captures;
            if (!MatchPathTemplate(f.path, path, &captures)) continue;
            size_t length = 0;
            for (const auto &c : captures) length += c.second.size();
            // The route that leaves the least text to its placeholders wins;
            // the earlier one wins a tie.
            if (chosen == nullptr || length < chosenLength) {
                chosen = &f;
                chosenLength = length;
                if (owner != nullptr) *owner = plugin.get();
            }
            if (captures.empty()) return chosen;
        }
    }
    return chosen;
}

bool Host::CallEndpoint(const std::string &methodText, uint32_t methodCode, const std::string &target,
                        const QorHostRequest &prototype, Response *out) {
    Plugin *owner = nullptr;
    const FunctionInfo *f = FindFunction(methodCode, methodText, TargetPath(target), &owner);
    if (f == nullptr) return false;
    QorHostRequest request = prototype;
    request.endpointCookie = f->entry->description.cookie;
    QorHostResponse response;
    std::memset(&response, 0, sizeof(response));
    f->entry->endpoint(&response, &request);
    out->source = Response::Source::kPlugin;
    out->plugin = owner->shortName_;
    out->function = f->name;
    TakeResponse(&response, out);
    return true;
}

Response Host::Request(const HttpRequest &in) {
    Response out;
    uint32_t code = MethodCode(in.method);
    std::string path = TargetPath(in.target);
    Value resource;
    if ((code == QOR_HTTP_GET || code == QOR_HTTP_HEAD) && GetResource(path, &resource)) {
        out.source = Response::Source::kHost;
        out.status = 200;
        out.value = std::move(resource);
        out.contentType = kJsonContentType;
        return out;
    }
    std::vector<QorHeader> headers;
    for (const Header &h : in.headers) headers.push_back(QorHeader{h.name.c_str(), h.value.c_str()});
    ArgumentArray arguments(in.arguments);
    QorHostRequest request;
    std::memset(&request, 0, sizeof(request));
    request.method = code;
    request.target = in.target.c_str();
    request.arguments = arguments.data();
    request.argumentCount = arguments.size();
    request.headers = headers.empty() ? nullptr : headers.data();
    request.headerCount = static_cast<uint32_t>(headers.size());
    request.contentType = in.contentType.c_str();
    request.body = in.hasBody ? reinterpret_cast<const uint8_t *>(in.body.data()) : nullptr;
    request.bodyLength = in.hasBody ? static_cast<uint32_t>(in.body.size()) : 0;
    request.callToken = in.callToken;
    request.methodText = code == QOR_HTTP_OTHER ? in.method.c_str() : nullptr;
    if (CallEndpoint(in.method, code, in.target, request, &out)) return out;
    out.source = Response::Source::kNone;
    out.status = 404;
    out.failed = true;
    out.error = kNotFound;
    return out;
}

uint32_t Host::HandlePluginRequest(uint32_t plugin, QorHostResponse *response, const QorHostRequest *request) {
    RequestRecord record;
    record.plugin = plugin;
    record.method = request->method;
    record.methodText = request->method == QOR_HTTP_OTHER ? Text(request->methodText) : std::string();
    record.target = Text(request->target);
    record.arguments = ReadArguments(*request);
    record.callToken = request->callToken;
    std::string path = TargetPath(record.target);

    if (request->method == QOR_HTTP_POST && path.compare(0, sizeof(kTelemetryPrefix) - 1, kTelemetryPrefix) == 0 &&
        path.size() > sizeof(kTelemetryPrefix) - 1) {
        TelemetryRecord t;
        t.plugin = plugin;
        t.eventName = path.substr(sizeof(kTelemetryPrefix) - 1);
        if (!record.arguments.empty()) t.parameters = record.arguments.front().value;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            telemetry_.push_back(std::move(t));
        }
        FillHostResponse(response, 200, nullptr, std::string());
        record.status = 200;
    } else {
        Value resource;
        bool served = GetResource(path, &resource);
        if (served && (request->method == QOR_HTTP_GET || request->method == QOR_HTTP_HEAD)) {
            FillHostResponse(response, 200, &resource, std::string());
            record.status = 200;
        } else if (served) {
            FillHostResponse(response, 405, nullptr, kMethodNotAllowed);
            record.status = 405;
            record.error = kMethodNotAllowed;
        } else {
            QorHostRequest copy = *request;
            // The response record goes to the endpoint as it is: the endpoint
            // sets its own release function, which the requester calls.
            Plugin *owner = nullptr;
            const FunctionInfo *f = FindFunction(request->method, record.methodText, path, &owner);
            if (f != nullptr) {
                copy.endpointCookie = f->entry->description.cookie;
                f->entry->endpoint(response, &copy);
                record.status = response->status;
                record.error = Text(response->errorText);
            } else {
                FillHostResponse(response, 404, nullptr, kNotFound);
                record.status = 404;
                record.error = kNotFound;
            }
        }
    }
    std::function<void(const RequestRecord &)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record.sequence = ++sequence_;
        requests_.push_back(record);
        observer = observer_.onRequest;
    }
    if (observer) observer(record);
    return kHostOk;
}

// -------------------------------------------------------- QorHostApi entries

uint32_t QOR_CALL Host::ApiRequest(QorHostApi *api, QorHostResponse *response, const QorHostRequest *request) {
    if (api == nullptr || response == nullptr || request == nullptr) return kHostError;
    Host *host;
    uint32_t plugin = From(api, &host);
    if (request->target == nullptr) {
        FillHostResponse(response, 400, nullptr, "Request without a target");
        return kHostError;
    }
    return host->HandlePluginRequest(plugin, response, request);
}

uint32_t QOR_CALL Host::ApiReserved1(QorHostApi *api, uint32_t, uint32_t) {
    if (api == nullptr) return kHostError;
    Host *host = From(api);
    std::lock_guard<std::mutex> lock(host->mutex_);
    ++host->yields_.reserved;
    return kHostOk;
}

uint32_t QOR_CALL Host::ApiPublishEvent(QorHostApi *api, const QorHostEvent *event) {
    if (api == nullptr || event == nullptr || event->name == nullptr) return kHostError;
    Host *host;
    uint32_t plugin = From(api, &host);
    EventRecord record;
    record.publisher = plugin;
    record.name = event->name;
    record.word = event->word;
    record.payloadConversion = FromHostValue(PayloadOf(*event), &record.payload);
    Job delivery;
    delivery.isDelivery = true;
    delivery.eventName = record.name;
    delivery.payload = record.payload;
    delivery.word = record.word;
    delivery.info.name = "Deliver: " + record.name;
    delivery.info.plugin = 0;
    host->RecordEvent(std::move(record));
    std::lock_guard<std::mutex> lock(host->mutex_);
    bool subscribed = false;
    for (const Subscription &s : host->subscriptions_) subscribed = subscribed || s.name == delivery.eventName;
    if (subscribed) {
        delivery.sequence = ++host->sequence_;
        delivery.due = host->clock_;
        host->jobs_.push_back(std::move(delivery));
    }
    return kHostOk;
}

uint32_t QOR_CALL Host::ApiSubscribeEvent(QorHostApi *api, const char *eventName, uint32_t pluginHandle,
                                          QorEventTrampolineFn trampoline, void *context, uint32_t flag) {
    if (api == nullptr || eventName == nullptr || trampoline == nullptr) return kHostError;
    Host *host = From(api);
    std::lock_guard<std::mutex> lock(host->mutex_);
    for (Subscription &s : host->subscriptions_) {
        if (s.name == eventName && s.pluginHandle == pluginHandle) {
            s.trampoline = trampoline;
            s.context = context;
            s.flag = flag;
            return kHostOk;
        }
    }
    host->subscriptions_.push_back(Subscription{eventName, pluginHandle, trampoline, context, flag});
    return kHostOk;
}

uint32_t QOR_CALL Host::ApiUnsubscribeEvent(QorHostApi *api, const char *eventName, uint32_t pluginHandle) {
    if (api == nullptr || eventName == nullptr) return kHostError;
    Host *host = From(api);
    std::lock_guard<std::mutex> lock(host->mutex_);
    auto &subs = host->subscriptions_;
    for (auto it = subs.begin(); it != subs.end(); ++it) {
        if (it->name == eventName && it->pluginHandle == pluginHandle) {
            subs.erase(it);
            return kHostOk;
        }
    }
    return kHostError;
}

uint32_t QOR_CALL Host::ApiScheduleCallback(QorHostApi *api, const char *name, QorScheduledFn callback,
                                            void *argument, double delaySeconds, uint32_t) {
    if (api == nullptr || callback == nullptr) return kHostError;
    Host *host;
    uint32_t plugin = From(api, &host);
    std::lock_guard<std::mutex> lock(host->mutex_);
    Job job;
    job.sequence = ++host->sequence_;
    // A NaN or negative delay means "as soon as possible".
    double delay = delaySeconds > 0 ? delaySeconds : 0.0;
    job.due = host->clock_ + delay;
    job.info.name = Text(name);
    job.info.plugin = plugin;
    job.info.delaySeconds = delaySeconds;
    job.callback = callback;
    job.argument = argument;
    host->jobs_.push_back(std::move(job));
    return kHostOk;
}

uint32_t QOR_CALL Host::ApiYieldRun(QorHostApi *api) {
    if (api == nullptr) return kHostError;
    Host *host = From(api);
    bool run;
    {
        std::lock_guard<std::mutex> lock(host->mutex_);
        ++host->yields_.run;
        run = host->yieldRunsJobs_;
    }
    if (run) host->RunPendingJobs();
    return kHostOk;
}

uint32_t QOR_CALL Host::ApiYieldBegin(QorHostApi *api, const char *label, uint32_t) {
    if (api == nullptr) return kHostError;
    Host *host = From(api);
    std::lock_guard<std::mutex> lock(host->mutex_);
    ++host->yields_.begin;
    host->yields_.labels.push_back(Text(label));
    return kHostOk;
}

uint32_t QOR_CALL Host::ApiYieldEnd(QorHostApi *api) {
    if (api == nullptr) return kHostError;
    Host *host = From(api);
    std::lock_guard<std::mutex> lock(host->mutex_);
    ++host->yields_.end;
    return kHostOk;
}

uint32_t QOR_CALL Host::ApiWriteLog(QorHostApi *api, int32_t level, const char *message) {
    if (api == nullptr) return kHostError;
    Host *host;
    uint32_t plugin = From(api, &host);
    LogRecord record;
    record.plugin = plugin;
    record.level = level;
    record.message = Text(message);
    std::function<void(const LogRecord &)> observer;
    bool print;
    {
        std::lock_guard<std::mutex> lock(host->mutex_);
        record.sequence = ++host->sequence_;
        host->logs_.push_back(record);
        observer = host->observer_.onLog;
        print = host->printLogs_;
    }
    if (print) std::fprintf(stderr, "[%s] %s\n", LevelName(level), record.message.c_str());
    if (observer) observer(record);
    return kHostOk;
}

// ------------------------------------------------------------------- records

std::vector<EventRecord> Host::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<LogRecord> Host::Logs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logs_;
}

std::vector<RequestRecord> Host::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<TelemetryRecord> Host::Telemetry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return telemetry_;
}

YieldCounts Host::Yields() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return yields_;
}

void Host::ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    logs_.clear();
    requests_.clear();
    telemetry_.clear();
    yields_ = YieldCounts();
}

void Host::SetObserver(Observer observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void Host::SetPrintLogs(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    printLogs_ = on;
}

} // namespace QorHost
