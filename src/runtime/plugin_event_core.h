// PluginEventCore: the part of every plug-in object that talks to the host's
// event bus, request entry and scheduler. It keeps the subscription, handler
// and watcher tables, the LCDS and service-proxy tables and the job table, and
// offers the request operations built on the host's Request entry.
//
// Every call to the host goes through the nine pure "host mirror" operations
// (HostRequest .. HostYieldEnd, one per HostApi entry 0..8). PluginBase
// implements them with the HostApi it receives at Initialise; tests override
// them to stand in for the host.
#ifndef QOR_RUNTIME_PLUGIN_EVENT_CORE_H
#define QOR_RUNTIME_PLUGIN_EVENT_CORE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "binding/binding_property.h"
#include "binding/binding_result.h"
#include "binding/handler_result.h"
#include "binding/native_types.h"
#include "binding/static_type.h"
#include "binding/type_registry.h"
#include "platform/locks.h"
#include "qor/plugin_api.h"
#include "runtime/plugin_records.h"

namespace Kest {

class TelemetrySender;

// A resource event whose data was converted to the native type T.
template <class T>
struct TypedResourceEvent {
  std::string uri;
  PluginResourceEventType eventType = PluginResourceEventType::Create;
  T data{};
};

// Named request parameters, sent as one structure argument.
using RequestParameters = std::map<std::string, BindingProperty>;

// Locks: the proxy lock (recursive) guards the three service-proxy tables; the
// job lock guards the job table and the job counter. Everything else (handler,
// subscription, watcher and LCDS tables, DTO names, pending LCDS waits) is
// unlocked: the host delivers events and scheduled jobs one at a time and the
// plug-in subscribes only from those deliveries, Initialise/Start or its own
// handlers, so those operations must never overlap. Requests, PostJob and the
// service-proxy operations may be called from any thread. The object is
// known to HostHandles from construction until Shutdown (or destruction), so
// trampolines and scheduled callbacks that arrive later are ignored.
class PluginEventCore {
 public:
  using ResourceHandler = std::function<void(const PluginResourceEvent&)>;
  using LcdsHandler = std::function<void(const PluginLcdsEvent&)>;
  using ServiceProxyHandler = std::function<void(const PluginServiceProxyResponse&)>;
  using Job = std::function<void()>;
  using RequestResult = HandlerResult<void>;

  PluginEventCore();
  PluginEventCore(const PluginEventCore&) = delete;
  PluginEventCore& operator=(const PluginEventCore&) = delete;

  // ---- virtual operations, in slot order ----

  // Reference-counted subscription to the channel of a resource URI: the host
  // registration is made when the channel's count becomes 1 and removed when it
  // returns to 0 (an unmatched Unsubscribe drives the count negative).
  virtual void Subscribe(const std::string& uri);
  virtual void Unsubscribe(const std::string& uri);
  virtual ~PluginEventCore();
  // Drops every host registration and clears the handler, LCDS, service-proxy
  // and watcher tables. Subscription counts are kept. Called once, at Shutdown.
  virtual void Stop();

  // Host mirrors of HostApi entries 0..8, same arguments, same results.
  virtual uint32_t HostRequest(QorHostResponse* response, const QorHostRequest* request) = 0;
  virtual uint32_t HostReserved(uint32_t a, uint32_t b) = 0;
  virtual uint32_t HostPublishEvent(const QorHostEvent* event) = 0;
  virtual uint32_t HostSubscribeEvent(const char* eventName, uint32_t pluginHandle, QorEventTrampolineFn trampoline,
                                      void* context, uint32_t flag) = 0;
  virtual uint32_t HostUnsubscribeEvent(const char* eventName, uint32_t pluginHandle) = 0;
  virtual uint32_t HostScheduleCallback(const char* name, QorScheduledFn callback, void* argument,
                                        double delaySeconds, uint32_t zero) = 0;
  virtual uint32_t HostYieldRun() = 0;
  virtual uint32_t HostYieldBegin(const std::string& label, uint32_t zero) = 0;
  virtual uint32_t HostYieldEnd() = 0;

  // ---- identity ----

  // Set by Initialise; empty before.
  const std::string& ShortName() const { return shortName_; }
  // 0 until Initialise.
  uint32_t PluginHandle() const { return pluginHandle_; }
  // Requires a loaded plug-in (the registry is attached during load).
  BindingRegistry& Registry() const { return *registry_; }
  bool HasRegistry() const { return registry_ != nullptr; }
  // Null until Initialise.
  TelemetrySender* Telemetry() const { return telemetry_.get(); }

  // ---- host requests (any thread; synchronous) ----

  // Sends `method` `url` with `arguments` as positional arguments; the
  // HostValues are released before returning, on every path. Error when the
  // response carries an error text: status = the response's status, message
  // "Error response for {method} {url}: {error}". The caller owns `response`
  // (zeroed by the caller) and must call its release function.
  RequestResult RequestRaw(QorHostResponse& response, uint32_t method, const std::string& url,
                           std::vector<QorHostValue> arguments = {});

  // Sends a request without arguments and converts the body (a HostValue, or a
  // streamed JSON text) to T: a BindingProperty, or a native record registered
  // with the registry. Conversion and stream failures have status 0. The
  // response's release function always runs, last.
  template <class T>
  HandlerResult<T> Request(uint32_t method, const std::string& url);

  // Sends `parameters` as one structure argument; the response body is
  // ignored. 400 "Request not sent: Error converting parameters for {method}
  // {url}: {error}" when a parameter cannot be converted (nothing is sent).
  RequestResult RequestWithParameters(uint32_t method, const std::string& url, const RequestParameters& parameters);

  // Lets the host run pending work: YieldBegin("Wait: yield", 0), YieldRun(),
  // YieldEnd(). Other calls into the plug-in may run on this thread meanwhile.
  void Yield();

  // ---- events (unlocked; see the class comment) ----

  // Stores `handler` under `name` (replacing any earlier one) and registers the
  // trampoline of the handler's payload type with the host under `name`.
  void RegisterEventHandler(const std::string& name, ResourceHandler handler, uint32_t flag);
  void RegisterEventHandler(const std::string& name, LcdsHandler handler, uint32_t flag);
  void RegisterEventHandler(const std::string& name, ServiceProxyHandler handler, uint32_t flag);

  // The channel of `uri` as this plug-in names it (its own short name allows
  // deeper channels).
  std::string ChannelName(const std::string& uri) const;

  // Calls `handler` for every event on `uri`. A uri containing "*" is a
  // pattern (see MatchesResourcePattern), otherwise an exact uri; a second
  // watcher of the same uri replaces the first. For an exact uri the resource
  // is read once with GET and, when that succeeds, `handler` is called at once
  // with {uri, Create, current value}; a failing read is ignored.
  void WatchResource(const std::string& uri, ResourceHandler handler);

  // Like WatchResource, but the handler receives the data converted to T (a
  // BindingProperty or a registered record). Delete events carry a default T.
  // Events whose data does not convert do not reach the handler.
  template <class T>
  void WatchResourceAs(const std::string& uri, std::function<void(const TypedResourceEvent<T>&)> handler);

  // Publishes {uri, type, data} on the uri's channel and on "OnJsonApiEvent".
  // Failures are dropped. The data-less form is for Delete.
  void SendResourceEvent(PluginResourceEventType type, const std::string& uri, const BindingProperty& data);
  void SendResourceEvent(PluginResourceEventType type, const std::string& uri, bool data);
  void SendResourceEvent(PluginResourceEventType type, const std::string& uri);
  // A text would silently become a bool; pass a BindingProperty instead.
  void SendResourceEvent(PluginResourceEventType type, const std::string& uri, const char* data) = delete;

  // Publishes `event` on the channel of its uri and, when that differs from
  // `name`, again under `name`. Error result when it cannot be converted.
  RequestResult FireEvent(const std::string& name, const PluginResourceEvent& event, uint32_t word);

  // ---- LCDS ----

  // Declares the native record T as the DTO of LCDS class `className` and
  // registers it as a struct type `typeName` under T's TypeId; the caller
  // declares T's fields on the returned StructRegistration<T>, e.g.
  //   RegisterLcdsDto<Dto>(kClass, "Dto").Field("configs", &Dto::configs, "");
  // Requires a loaded registry (call it from RegisterEndpoints).
  template <class T>
  auto RegisterLcdsDto(const std::string& className, const std::string& typeName);

  // Handles every LCDS message of `className` with `handler` (which replaces
  // an earlier one), on a later host turn: the trampoline only posts a job.
  // The typed form converts the body to T (registered with RegisterLcdsDto);
  // bodies that do not convert are dropped.
  void SubscribeLcds(const std::string& className, std::function<void(const BindingProperty&)> handler);
  template <class T>
  void SubscribeLcds(const std::string& className, std::function<void(const T&)> handler);

  // The next LCDS message of `className` fulfils the returned future instead
  // of reaching the class's handler. A second wait for the same class before a
  // message arrives shares the first one's future.
  std::shared_future<PluginLcdsEvent> WaitForLcdsMessage(const std::string& className);

  // ---- jobs (any thread) ----

  // Schedules `job` with the host to run once at `deadline` (now or in the
  // past runs on the host's next turn). Jobs get consecutive ids from 1. The
  // host's callback argument is a ticket (see HostHandles): a callback run a
  // second time, or after Shutdown, is reported and does nothing.
  void PostJob(const std::string& name, Job job, std::chrono::steady_clock::time_point deadline);
  // Jobs posted but not yet run, and the id the next job will get.
  size_t PendingJobCount() const;
  uint64_t NextJobId() const;

  // ---- service proxy (any thread; proxy lock) ----

  // "service.method": the key of method and async responses.
  static std::string ServiceProxyKey(const std::string& serviceName, const std::string& methodName);
  // Waits for the response stored under `key` (a uuid or a ServiceProxyKey);
  // runs `handler` under the proxy lock when FulfilServiceProxyRequests pairs
  // them. Replaces an earlier request with the same key.
  void AddServiceProxyRequest(const std::string& key, ServiceProxyHandler handler);
  // Handles async messages of service.method (replaces an earlier handler).
  void AddAsyncServiceProxyHandler(const std::string& serviceName, const std::string& methodName,
                                   ServiceProxyHandler handler);
  // Delivers at most one stored response to its pending request.
  void FulfilServiceProxyRequests();
  size_t StoredServiceProxyResponseCount() const;

  // The three service-proxy responses as delivered by the host.
  void HandleServiceProxyUuid(const PluginServiceProxyResponse& response);
  void HandleServiceProxyMethod(const PluginServiceProxyResponse& response);
  void HandleServiceProxyAsync(const PluginServiceProxyResponse& response);

  // ---- inspection ----

  // Subscription count of a channel (0 when never used).
  int32_t SubscriptionCount(const std::string& channel) const;
  bool HasEventHandler(const std::string& name) const;
  bool HasLcdsHandler(const std::string& className) const;
  // LCDS class recorded for a DTO type name, or "".
  std::string LcdsClassOfType(const std::string& typeName) const;

 protected:
  // Used by the load and initialise sequences.
  void AttachRegistry(BindingRegistry* registry) { registry_ = registry; }
  void SetIdentity(uint32_t pluginHandle, const std::string& shortName);
  void ReplaceTelemetry(std::unique_ptr<TelemetrySender> telemetry);
  // Registers the three service-proxy handlers with flag 1.
  void RegisterServiceProxyHandlers();

 private:
  // FireEvent for a resource event given by its parts; `data` may be null.
  RequestResult PublishResourceEvent(const std::string& name, const std::string& uri, PluginResourceEventType type,
                                     const BindingProperty* data, uint32_t word);
  // Converts the resource event record for `uri` and `type`, with its data
  // left empty, into `destination`. False (with `error`) when it cannot be
  // converted.
  bool ConvertEventRecord(QorHostValue& destination, const std::string& uri, PluginResourceEventType type,
                          std::string* error);
  // Converts `data` into the "data" member of `record`, a converted resource
  // event whose data was left empty. False when that fails.
  bool AttachEventData(QorHostValue& record, const BindingProperty& data) const;
  // Replaces the value of the member `name` of the structure `record` with
  // `value`, which it takes over (released when there is no such member:
  // false then).
  static bool ReplaceEntryValue(QorHostValue& record, const char* name, QorHostValue& value);
  using AnyHandler = std::variant<ResourceHandler, LcdsHandler, ServiceProxyHandler>;

  struct JobEntry {
    PluginEventCore* owner = nullptr;
    uint64_t id = 0;
    Job job;
  };

  template <class Record>
  static void QOR_CALL Trampoline(const QorHostEvent* event);
  static void QOR_CALL JobTrampoline(void* argument);

  template <class Record>
  void DeliverEvent(const QorHostEvent& event, const char* displayName);
  void RegisterAnyHandler(const std::string& name, AnyHandler handler, QorEventTrampolineFn trampoline,
                          uint32_t flag);
  void DispatchResourceEvent(const PluginResourceEvent& event);
  void DispatchLcdsEvent(const PluginLcdsEvent& event);
  void StoreServiceProxyResponse(const std::string& key, const PluginServiceProxyResponse& response);
  void SubscribeLcdsWrapper(const std::string& className, LcdsHandler wrapper);
  void RecordLcdsDto(const std::string& className, const std::string& typeName, uint32_t typeId);
  void SendResourceData(PluginResourceEventType type, const std::string& uri, const BindingProperty* data);
  // Performs a request without arguments and hands its body to `accept`,
  // which converts it (reporting failure through its BindingResult).
  using BodyConsumer = std::function<bool(BindingResult& result, BindingProperty& body)>;
  RequestResult RequestInto(uint32_t method, const std::string& url, const BodyConsumer& accept);
  void TraceLcdsConversionFailure(const std::string& className, const BindingProperty& body) const;
  void TraceResourceConversionFailure(const char* displayName, const std::string& uri) const;

  // Exact and pattern watchers.
  std::unordered_map<std::string, ResourceHandler> exactWatchers_;
  std::unordered_map<std::string, ResourceHandler> patternWatchers_;
  BindingRegistry* registry_ = nullptr;
  uint32_t pluginHandle_ = 0;
  std::string shortName_;
  std::unique_ptr<TelemetrySender> telemetry_;
  // DTO names: type name -> class name, TypeId -> class name.
  std::unordered_map<std::string, std::string> dtoClassByTypeName_;
  std::unordered_map<uint32_t, std::string> dtoClassByTypeId_;
  std::unordered_map<std::string, std::shared_ptr<AnyHandler>> eventHandlers_;
  std::unordered_map<std::string, int32_t> subscriptionCounts_;
  std::unordered_map<std::string, LcdsHandler> lcdsHandlers_;
  // Guarded by proxyLock_.
  mutable Platform::RecursiveMutex proxyLock_;
  std::unordered_map<std::string, ServiceProxyHandler> pendingServiceProxyRequests_;
  std::unordered_map<std::string, ServiceProxyHandler> asyncServiceProxyHandlers_;
  std::unordered_map<std::string, PluginServiceProxyResponse> serviceProxyResponses_;
  // Guarded by jobLock_.
  mutable Platform::Mutex jobLock_;

  // Cache of ConvertEventRecord: the resource event record of each event
  // type, already converted through the registry, with uri and data left
  // empty. Filled on first use; guarded by convertedRecordLock_, since
  // publishing may happen on any thread.
  static constexpr size_t kConvertedRecordTypeCount = 3;
  Platform::Mutex convertedRecordLock_;
  BindingProperty convertedRecordByType_[kConvertedRecordTypeCount];
  std::unordered_map<uint64_t, std::unique_ptr<JobEntry>> jobs_;
  uint64_t nextJobId_ = 1;
  // Pending LCDS waits: class name -> one-shot promise.
  struct LcdsWait {
    std::promise<PluginLcdsEvent> promise;
    std::shared_future<PluginLcdsEvent> future;
  };
  std::unordered_map<std::string, LcdsWait> lcdsWaits_;
};

// ---------------------------------------------------------------- templates

template <class T>
HandlerResult<T> PluginEventCore::Request(uint32_t method, const std::string& url) {
  T value{};
  const BindingRegistry* registry = registry_;
  RequestResult result = RequestInto(method, url, [&value, registry](BindingResult& status, BindingProperty& body) {
    if constexpr (std::is_same_v<T, BindingProperty>) {
      static_cast<void>(registry);  // only conversions to records need it
      value = std::move(body);
      return true;
    } else {
      if (registry == nullptr) {
        status.SetError(ConversionMessage::kUnregisteredNative);
        return false;
      }
      return ConvertFromProperty(status, value, body, "<result>", *registry);
    }
  });
  if (!result.ok()) return result.error();
  return HandlerResult<T>(std::move(value));
}

template <class T>
void PluginEventCore::WatchResourceAs(const std::string& uri,
                                      std::function<void(const TypedResourceEvent<T>&)> handler) {
  PluginEventCore* core = this;
  WatchResource(uri, [core, handler](const PluginResourceEvent& event) {
    TypedResourceEvent<T> typed;
    typed.uri = event.uri;
    typed.eventType = event.eventType;
    if (event.eventType != PluginResourceEventType::Delete) {
      if constexpr (std::is_same_v<T, BindingProperty>) {
        static_cast<void>(core);  // only conversions to records need it
        typed.data = event.data;
      } else {
        BindingResult result;
        if (!ConvertFromProperty(result, typed.data, event.data, "<value>", core->Registry())) {
          core->TraceResourceConversionFailure(StaticTypeOf<T>()->name, event.uri);
          return;
        }
      }
    }
    if (handler) handler(typed);
  });
}

template <class T>
auto PluginEventCore::RegisterLcdsDto(const std::string& className, const std::string& typeName) {
  RecordLcdsDto(className, typeName, StaticTypeOf<T>()->typeId);
  return RegisterStruct<T>(Registry(), typeName);
}

template <class T>
void PluginEventCore::SubscribeLcds(const std::string& className, std::function<void(const T&)> handler) {
  if constexpr (std::is_same_v<T, BindingProperty>) {
    SubscribeLcds(className, std::function<void(const BindingProperty&)>(std::move(handler)));
  } else {
    PluginEventCore* core = this;
    SubscribeLcdsWrapper(className, [core, className, handler](const PluginLcdsEvent& event) {
      T value{};
      BindingResult result;
      if (!ConvertFromProperty(result, value, event.body, "<value>", core->Registry())) {
        core->TraceLcdsConversionFailure(className, event.body);
        return;
      }
      if (handler) handler(value);
    });
  }
}

}  // namespace Kest

#endif  // QOR_RUNTIME_PLUGIN_EVENT_CORE_H
