// Test doubles for the runtime: a host that implements the HostApi table and
// records every call, a plug-in whose overridable operations are scriptable,
// and a log capture.
#ifndef QOR_TESTS_RUNTIME_RUNTIME_TEST_SUPPORT_H
#define QOR_TESTS_RUNTIME_RUNTIME_TEST_SUPPORT_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "binding/binding_property.h"
#include "logging/logger.h"
#include "qor/plugin_api.h"
#include "runtime/plugin_base.h"

namespace Kest {

struct CapturedLine {
  LogLevel level;
  uint64_t categories;
  std::string message;
};

// Holds a logger reference and a target that accepts every level and
// category reaching it. Lowers the logger's minimum level to 0 while alive.
class CapturingLog {
 public:
  CapturingLog();
  ~CapturingLog();
  std::vector<CapturedLine> Lines() const;
  std::vector<CapturedLine> LinesAt(LogLevel level) const;

 private:
  class Target;
  std::unique_ptr<Target> target_;
  LogLevel previousLevel_;
};

// A host whose HostApi entries record their arguments. Single-threaded use,
// except ScheduleCallback, which may be called from any thread.
class FakeHost {
 public:
  static constexpr uint32_t kPluginHandle = 0x5A17;

  struct Subscription {
    std::string name;
    uint32_t pluginHandle;
    QorEventTrampolineFn trampoline;
    void* context;
    uint32_t flag;
  };
  struct Published {
    std::string name;
    BindingProperty payload;
    uint32_t word;
    void* context;
  };
  struct Scheduled {
    std::string name;
    QorScheduledFn callback;
    void* argument;
    double delay;
    uint32_t zero;
  };
  struct SentRequest {
    uint32_t method;
    std::string target;
    std::vector<BindingProperty> arguments;
    size_t namedArguments;
    uint32_t callToken;
    bool unusedFieldsZero;
  };

  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The host that response release and stream functions report to.
  static FakeHost* Current();

  QorHostApi* Api();
  QorHostContext* Context() { return &context_; }

  // Delivers an event the way the host does: to the trampoline of the latest
  // active subscription of `name`, with that subscription's context. Returns
  // false when nobody subscribed.
  bool Deliver(const std::string& name, const BindingProperty& payload);
  bool DeliverRaw(const std::string& name, const QorHostValue& payload);
  // Runs queued callbacks in order, including ones queued meanwhile.
  size_t RunScheduled();
  size_t QueuedCallbacks() const {
    std::lock_guard<std::mutex> lock(scheduleLock_);
    return queue_.size();
  }
  bool IsSubscribed(const std::string& name) const;

  // Recorded calls.
  std::vector<Subscription> subscriptions;
  std::vector<std::pair<std::string, uint32_t>> unsubscriptions;
  std::vector<Published> published;
  std::vector<Scheduled> scheduled;
  std::vector<SentRequest> requests;
  std::vector<std::pair<int32_t, std::string>> logLines;
  // Yield, stream and release calls in order: "begin:<label>", "run", "end",
  // "read", "close", "release".
  std::vector<std::string> sequence;
  uint32_t reservedCalls = 0;

  // Fills the response of every request; none leaves it zeroed (success).
  std::function<void(QorHostResponse& response, const QorHostRequest& request)> responder;

 private:
  struct ApiBlock;
  static FakeHost* From(QorHostApi* api);
  static uint32_t QOR_CALL Request(QorHostApi*, QorHostResponse*, const QorHostRequest*);
  static uint32_t QOR_CALL Reserved(QorHostApi*, uint32_t, uint32_t);
  static uint32_t QOR_CALL Publish(QorHostApi*, const QorHostEvent*);
  static uint32_t QOR_CALL Subscribe(QorHostApi*, const char*, uint32_t, QorEventTrampolineFn, void*, uint32_t);
  static uint32_t QOR_CALL Unsubscribe(QorHostApi*, const char*, uint32_t);
  static uint32_t QOR_CALL Schedule(QorHostApi*, const char*, QorScheduledFn, void*, double, uint32_t);
  static uint32_t QOR_CALL YieldRun(QorHostApi*);
  static uint32_t QOR_CALL YieldBegin(QorHostApi*, const char*, uint32_t);
  static uint32_t QOR_CALL YieldEnd(QorHostApi*);
  static uint32_t QOR_CALL WriteLog(QorHostApi*, int32_t, const char*);

  std::unique_ptr<ApiBlock> block_;
  QorHostContext context_;
  std::vector<Subscription> active_;
  std::vector<Scheduled> queue_;
  // Guards scheduled and queue_: jobs may be posted from several threads.
  mutable std::mutex scheduleLock_;
  FakeHost* previous_;
};

// Response fillers for FakeHost::responder. Each sets a release function
// that frees what it allocated and appends "release" to the host's sequence.
void RespondWithValue(QorHostResponse& response, const BindingProperty& value);
void RespondWithError(QorHostResponse& response, uint32_t status, const char* errorText);
// A raw host value (the response takes ownership; released with the record).
void RespondWithHostValue(QorHostResponse& response, const QorHostValue& value);

// A streamed body served chunk by chunk; `failAt` makes that read fail.
struct StreamScript {
  struct Chunk {
    std::string bytes;
    bool more;
  };
  std::vector<Chunk> chunks;
  int failAt = -1;
  uint32_t expectedSize = 0;
  size_t next = 0;
};
// `script` must outlive the request.
void RespondWithStream(QorHostResponse& response, StreamScript* script, bool withClose = true);

// A plug-in whose RegisterEndpoints and Start run the given hooks.
class TestPlugin : public PluginBase {
 public:
  explicit TestPlugin(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TestPlugin() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  void RegisterEndpoints() override {
    ++registerEndpointsCalls;
    registryAttachedAtRegister = HasRegistry();
    if (onRegister) onRegister(*this);
  }
  bool Start() override {
    ++startCalls;
    if (onStart) onStart(*this);
    return startResult;
  }

  // An endpoint handler for registration tests.
  HandlerResult<BindingProperty> Echo(const std::string& id) const {
    if (id == "missing") return NotFound("");
    BindingProperty value;
    value.SetString("echo:" + id);
    return value;
  }

  int registerEndpointsCalls = 0;
  int startCalls = 0;
  bool registryAttachedAtRegister = false;
  bool startResult = true;
  std::function<void(TestPlugin&)> onRegister;
  std::function<void(TestPlugin&)> onStart;

 private:
  bool* destroyed_;
};

// A TestPlugin loaded (host version 18.0.0) and, optionally, initialised with
// a FakeHost; shut down through the callbacks when the harness ends.
class PluginHarness {
 public:
  static constexpr const char* kShortName = "qor-platform-config";

  // Hooks run inside RegisterEndpoints / Start.
  explicit PluginHarness(bool initialise = true, std::function<void(TestPlugin&)> onRegister = nullptr,
                         std::function<void(TestPlugin&)> onStart = nullptr);
  ~PluginHarness();
  void Initialise();
  void Shutdown();

  FakeHost host;
  TestPlugin* plugin;
  QorPluginHostRecord record;
  bool destroyed = false;
  uint8_t initialiseResult = 0;
};

}  // namespace Kest

#endif  // QOR_TESTS_RUNTIME_RUNTIME_TEST_SUPPORT_H
