// PluginBase: the base class of a plug-in object. A plug-in derives from it,
// overrides RegisterEndpoints() (register types and endpoints; runs once during
// load) and Start() (subscribe and publish; runs once at the end of
// Initialise), and uses the operations of PluginEventCore to reach the host.
//
// Life of an object: constructed (logging reference taken) -> LoadPlugin
// (registry filled, API table built, record filled) -> Initialise (host
// context, log hand-over, telemetry, service-proxy handlers, Start) ->
// Shutdown (Stop, then delete) -> destroyed (logging reference released last).
#ifndef QOR_RUNTIME_PLUGIN_BASE_H
#define QOR_RUNTIME_PLUGIN_BASE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/function_descriptor.h"
#include "binding/handler_result.h"
#include "binding/type_registry.h"
#include "dispatch/route_table.h"
#include "qor/plugin_api.h"
#include "runtime/plugin_event_core.h"
#include "runtime/plugin_name.h"
#include "runtime/plugin_version.h"

namespace Kest {

class ApiTable;
class PluginLogTarget;

// Holds one reference on the process-wide logger for as long as it lives and
// registers the "LOC" category; the first member of PluginBase, so logging is
// up before anything else is built and goes down after everything else.
class LoggingReference {
 public:
  LoggingReference();
  ~LoggingReference();
  LoggingReference(const LoggingReference&) = delete;
  LoggingReference& operator=(const LoggingReference&) = delete;
};

// No lock of its own: the host makes no other call into the plug-in while
// LoadPlugin, Initialise or Shutdown runs, and the members set by them are
// only read afterwards. See PluginEventCore for its tables and locks.
class PluginBase : public PluginEventCore {
 public:
  PluginBase();
  ~PluginBase() override;

  // Host mirrors: forward to the HostApi of the stored host context. Require
  // Initialise to have run.
  uint32_t HostRequest(QorHostResponse* response, const QorHostRequest* request) override;
  uint32_t HostReserved(uint32_t a, uint32_t b) override;
  uint32_t HostPublishEvent(const QorHostEvent* event) override;
  uint32_t HostSubscribeEvent(const char* eventName, uint32_t pluginHandle, QorEventTrampolineFn trampoline,
                              void* context, uint32_t flag) override;
  uint32_t HostUnsubscribeEvent(const char* eventName, uint32_t pluginHandle) override;
  uint32_t HostScheduleCallback(const char* name, QorScheduledFn callback, void* argument, double delaySeconds,
                                uint32_t zero) override;
  uint32_t HostYieldRun() override;
  uint32_t HostYieldBegin(const std::string& label, uint32_t zero) override;
  uint32_t HostYieldEnd() override;

  // Registers the plug-in's own types and endpoints; runs during load, after
  // the runtime's built-in types. Does nothing by default.
  virtual void RegisterEndpoints();
  // Runs at the end of Initialise; its result is Initialise's. Returns true by
  // default.
  virtual bool Start();

  // ---- state set by load and Initialise ----
  const PluginName& Name() const { return name_; }
  // "Plugins" and "Plugin <short name>" after load; also the tags of every
  // endpoint registered through RegisterGet.
  const std::vector<std::string>& LogGroups() const { return logGroups_; }
  const PluginApiVersion& HostVersion() const { return hostVersion_; }
  QorHostContext* HostContext() const { return hostContext_; }
  // The callback table handed to the host: one table for every object, in
  // static storage, so that a host calling a callback after Shutdown still
  // reads a valid table (the callback then recognises the dead context).
  static QorPluginCallbacks* Callbacks();
  // Null before load.
  QorApiTable* ApiTableRecord() const;
  // The log target created by Initialise's log hand-over, or null.
  PluginLogTarget* OwnedLogTarget() const { return logTarget_.get(); }
  // The registry owned by this object (the same one Registry() returns after
  // load).
  BindingRegistry& OwnRegistry() { return *ownedRegistry_; }

  // ---- endpoint registration (during RegisterEndpoints) ----

  // Registers `handler` for GET `pathTemplate`, tagged with the log groups;
  // `parameterNames` name the handler's parameters in order (path
  // placeholders). See RegisterGetEndpoint.
  template <class R, class... Args>
  BindingFunctionDescriptor& RegisterGet(const std::string& pathTemplate,
                                         std::function<HandlerResult<R>(Args...)> handler,
                                         const std::vector<std::string>& parameterNames = {}) {
    return RegisterGetEndpoint(OwnRegistry(), logGroups_, pathTemplate, std::move(handler), parameterNames);
  }
  // The same for a member function of the derived plug-in, bound to this
  // object; its parameters are bound by value (const references decay).
  template <class Derived, class R, class... Args>
  BindingFunctionDescriptor& RegisterGet(const std::string& pathTemplate, HandlerResult<R> (Derived::*method)(Args...),
                                         const std::vector<std::string>& parameterNames = {}) {
    Derived* object = static_cast<Derived*>(this);
    std::function<HandlerResult<R>(std::decay_t<Args>...)> bound = [object, method](std::decay_t<Args>... args) {
      return (object->*method)(std::move(args)...);
    };
    return RegisterGet(pathTemplate, std::move(bound), parameterNames);
  }
  template <class Derived, class R, class... Args>
  BindingFunctionDescriptor& RegisterGet(const std::string& pathTemplate,
                                         HandlerResult<R> (Derived::*method)(Args...) const,
                                         const std::vector<std::string>& parameterNames = {}) {
    const Derived* object = static_cast<const Derived*>(this);
    std::function<HandlerResult<R>(std::decay_t<Args>...)> bound = [object, method](std::decay_t<Args>... args) {
      return (object->*method)(std::move(args)...);
    };
    return RegisterGet(pathTemplate, std::move(bound), parameterNames);
  }

 private:
  friend class PluginLoader;

  static uint8_t QOR_CALL InitialiseCallback(void* context, QorHostContext* hostContext);
  static void QOR_CALL ShutdownCallback(void* context);
  static void QOR_CALL GetMemoryStatisticsCallback(void* context, QorMemoryStatistics* out);

  QorHostApi* Api() const;

  LoggingReference loggingReference_;
  PluginApiVersion hostVersion_;
  std::unique_ptr<PluginLogTarget> logTarget_;
  PluginName name_;
  std::vector<std::string> logGroups_;
  std::unique_ptr<BindingRegistry> ownedRegistry_;
  QorHostContext* hostContext_ = nullptr;
  std::unique_ptr<ApiTable> apiTable_;
};

// The load sequence: checks the host's API version in words 0..2 of `record`
// (an incompatible host is reported with the assertion "ALE-EECF0606" and the
// process aborts), names the plug-in (type "backend"), sets its log groups,
// registers the runtime's types and events, calls RegisterEndpoints, builds
// the API table and fills the record: 18, 0, 0, callbacks, the object, the
// short name, the API table. Requires that no other call into the plug-in
// runs meanwhile. A null `plugin` (allocation failure) leaves the record
// untouched. The result carries no meaning for the host; it is 1 when the
// record was filled and 0 otherwise.
uint32_t LoadPlugin(PluginBase* plugin, QorPluginHostRecord* record, const char* shortName);

}  // namespace Kest

#endif  // QOR_RUNTIME_PLUGIN_BASE_H
