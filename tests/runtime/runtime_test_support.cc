#include "runtime_test_support.h"

#include <cstring>

#include "binding/host_value.h"
#include "platform/allocation.h"

namespace Kest {

// ---------------------------------------------------------------- log capture

class CapturingLog::Target : public LogTarget {
 public:
  ~Target() override { Detach(); }
  const char* ClassName() const override { return "CapturingLogTarget"; }
  bool Write(const LogRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(CapturedLine{record.level, record.categories, record.message});
    return true;
  }
  std::vector<CapturedLine> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedLine> lines_;
};

CapturingLog::CapturingLog() {
  Logger::Acquire();
  previousLevel_ = Logger::MinimumLevel();
  Logger::SetMinimumLevel(kLogOkay);
  target_ = std::make_unique<Target>();
  target_->Configure(kLogOkay, 0, 0, nullptr);
}

CapturingLog::~CapturingLog() {
  target_.reset();
  Logger::SetMinimumLevel(previousLevel_);
  Logger::Release();
}

std::vector<CapturedLine> CapturingLog::Lines() const { return target_->Lines(); }

std::vector<CapturedLine> CapturingLog::LinesAt(LogLevel level) const {
  std::vector<CapturedLine> selected;
  for (const CapturedLine& line : target_->Lines()) {
    if (line.level == level) selected.push_back(line);
  }
  return selected;
}

// ---------------------------------------------------------------- fake host

namespace {
FakeHost* g_currentHost = nullptr;

BindingProperty HostValueToProperty(const QorHostValue& value) {
  BindingProperty property;
  HostResultRecord record;
  std::memset(&record, 0, sizeof(record));
  HostToProperty(&record, property, value, "<host>");
  Memory::Free(record.errorText);
  return property;
}
}  // namespace

struct FakeHost::ApiBlock {
  QorHostApi table;  // first: the plug-in hands this address back
  FakeHost* owner;
};

FakeHost::FakeHost() : block_(std::make_unique<ApiBlock>()), previous_(g_currentHost) {
  block_->owner = this;
  QorHostApi& t = block_->table;
  t.request = &FakeHost::Request;
  t.reserved1 = &FakeHost::Reserved;
  t.publishEvent = &FakeHost::Publish;
  t.subscribeEvent = &FakeHost::Subscribe;
  t.unsubscribeEvent = &FakeHost::Unsubscribe;
  t.scheduleCallback = &FakeHost::Schedule;
  t.yieldRun = &FakeHost::YieldRun;
  t.yieldBegin = &FakeHost::YieldBegin;
  t.yieldEnd = &FakeHost::YieldEnd;
  t.writeLog = &FakeHost::WriteLog;
  context_.api = &block_->table;
  context_.pluginHandle = kPluginHandle;
  g_currentHost = this;
}

FakeHost::~FakeHost() { g_currentHost = previous_; }

FakeHost* FakeHost::Current() { return g_currentHost; }

QorHostApi* FakeHost::Api() { return &block_->table; }

FakeHost* FakeHost::From(QorHostApi* api) { return reinterpret_cast<ApiBlock*>(api)->owner; }

uint32_t QOR_CALL FakeHost::Request(QorHostApi* api, QorHostResponse* response, const QorHostRequest* request) {
  FakeHost* host = From(api);
  SentRequest sent;
  sent.method = request->method;
  sent.target = request->target != nullptr ? request->target : "";
  sent.namedArguments = 0;
  for (uint32_t i = 0; i < request->argumentCount; ++i) {
    if (request->arguments[i].name != nullptr) ++sent.namedArguments;
    sent.arguments.push_back(HostValueToProperty(request->arguments[i].value));
  }
  sent.callToken = request->callToken;
  sent.unusedFieldsZero = request->endpointCookie == nullptr && request->headers == nullptr &&
                          request->headerCount == 0 && request->contentType == nullptr &&
                          request->body == nullptr && request->bodyLength == 0 && request->methodText == nullptr;
  host->requests.push_back(std::move(sent));
  if (host->responder) host->responder(*response, *request);
  return 1;
}

uint32_t QOR_CALL FakeHost::Reserved(QorHostApi* api, uint32_t, uint32_t) {
  ++From(api)->reservedCalls;
  return 0;
}

uint32_t QOR_CALL FakeHost::Publish(QorHostApi* api, const QorHostEvent* event) {
  From(api)->published.push_back(Published{event->name, HostValueToProperty(event->payload), event->word, event->context});
  return 1;
}

uint32_t QOR_CALL FakeHost::Subscribe(QorHostApi* api, const char* name, uint32_t handle,
                                      QorEventTrampolineFn trampoline, void* context, uint32_t flag) {
  FakeHost* host = From(api);
  Subscription subscription{name, handle, trampoline, context, flag};
  host->subscriptions.push_back(subscription);
  for (Subscription& active : host->active_) {
    if (active.name == subscription.name) {
      active = subscription;
      return 1;
    }
  }
  host->active_.push_back(subscription);
  return 1;
}

uint32_t QOR_CALL FakeHost::Unsubscribe(QorHostApi* api, const char* name, uint32_t handle) {
  FakeHost* host = From(api);
  host->unsubscriptions.emplace_back(name, handle);
  for (size_t i = 0; i < host->active_.size(); ++i) {
    if (host->active_[i].name == name) {
      host->active_.erase(host->active_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return 1;
}

uint32_t QOR_CALL FakeHost::Schedule(QorHostApi* api, const char* name, QorScheduledFn callback, void* argument,
                                     double delay, uint32_t zero) {
  FakeHost* host = From(api);
  Scheduled call{name, callback, argument, delay, zero};
  std::lock_guard<std::mutex> lock(host->scheduleLock_);
  host->scheduled.push_back(call);
  host->queue_.push_back(call);
  return 1;
}

uint32_t QOR_CALL FakeHost::YieldRun(QorHostApi* api) {
  From(api)->sequence.push_back("run");
  return 1;
}

uint32_t QOR_CALL FakeHost::YieldBegin(QorHostApi* api, const char* label, uint32_t zero) {
  From(api)->sequence.push_back(std::string("begin:") + label + ":" + std::to_string(zero));
  return 1;
}

uint32_t QOR_CALL FakeHost::YieldEnd(QorHostApi* api) {
  From(api)->sequence.push_back("end");
  return 1;
}

uint32_t QOR_CALL FakeHost::WriteLog(QorHostApi* api, int32_t level, const char* message) {
  From(api)->logLines.emplace_back(level, message);
  return 1;
}

bool FakeHost::IsSubscribed(const std::string& name) const {
  for (const Subscription& active : active_) {
    if (active.name == name) return true;
  }
  return false;
}

bool FakeHost::DeliverRaw(const std::string& name, const QorHostValue& payload) {
  for (const Subscription& active : active_) {
    if (active.name != name) continue;
    QorHostEvent event;
    std::memset(&event, 0, sizeof(event));
    event.name = active.name.c_str();
    event.payload = payload;
    event.word = 0;
    event.context = active.context;
    QorEventTrampolineFn trampoline = active.trampoline;
    trampoline(&event);
    return true;
  }
  return false;
}

bool FakeHost::Deliver(const std::string& name, const BindingProperty& payload) {
  QorHostValue value;
  std::memset(&value, 0, sizeof(value));
  PropertyToHost(value, payload, nullptr);
  bool delivered = DeliverRaw(name, value);
  ReleaseHostValue(value);
  return delivered;
}

size_t FakeHost::RunScheduled() {
  size_t ran = 0;
  for (;;) {
    Scheduled call;
    {
      std::lock_guard<std::mutex> lock(scheduleLock_);
      if (queue_.empty()) break;
      call = queue_.front();
      queue_.erase(queue_.begin());
    }
    call.callback(call.argument);
    ++ran;
  }
  return ran;
}

// ---------------------------------------------------------------- responses

namespace {

void QOR_CALL ReleaseOwnedResult(QorHostResponse* response) {
  ReleaseHostValue(response->result);
  if (response->errorTextOwned != 0) Memory::Free(const_cast<char*>(response->errorText));
  response->errorText = nullptr;
  if (FakeHost::Current() != nullptr) FakeHost::Current()->sequence.push_back("release");
}

uint8_t QOR_CALL ReadScript(void* context, uint8_t* buffer, uint32_t* length, uint8_t* more) {
  StreamScript* script = static_cast<StreamScript*>(context);
  if (FakeHost::Current() != nullptr) {
    FakeHost::Current()->sequence.push_back("read:" + std::to_string(*length));
  }
  if (static_cast<int>(script->next) == script->failAt || script->next >= script->chunks.size()) {
    *length = 0;
    *more = 0;
    return 0;
  }
  const StreamScript::Chunk& chunk = script->chunks[script->next++];
  std::memcpy(buffer, chunk.bytes.data(), chunk.bytes.size());
  *length = static_cast<uint32_t>(chunk.bytes.size());
  *more = chunk.more ? 1 : 0;
  return 1;
}

void QOR_CALL CloseScript(void*) {
  if (FakeHost::Current() != nullptr) FakeHost::Current()->sequence.push_back("close");
}

}  // namespace

void RespondWithValue(QorHostResponse& response, const BindingProperty& value) {
  PropertyToHost(response.result, value, nullptr);
  response.status = 200;
  response.release = &ReleaseOwnedResult;
}

void RespondWithHostValue(QorHostResponse& response, const QorHostValue& value) {
  response.result = value;
  response.status = 200;
  response.release = &ReleaseOwnedResult;
}

void RespondWithError(QorHostResponse& response, uint32_t status, const char* errorText) {
  response.errorText = Memory::DuplicateString(errorText);
  response.errorTextOwned = 1;
  response.status = status;
  response.release = &ReleaseOwnedResult;
}

void RespondWithStream(QorHostResponse& response, StreamScript* script, bool withClose) {
  response.status = 200;
  response.streamRead = &ReadScript;
  response.streamClose = withClose ? &CloseScript : nullptr;
  response.streamContext = script;
  response.expectedSize = script->expectedSize;
  response.release = &ReleaseOwnedResult;
}

// ---------------------------------------------------------------- harness

PluginHarness::PluginHarness(bool initialise, std::function<void(TestPlugin&)> onRegister,
                             std::function<void(TestPlugin&)> onStart)
    : plugin(new TestPlugin(&destroyed)) {
  plugin->onRegister = std::move(onRegister);
  plugin->onStart = std::move(onStart);
  std::memset(&record, 0, sizeof(record));
  record.versionMajor = 18;
  LoadPlugin(plugin, &record, kShortName);
  if (initialise) Initialise();
}

void PluginHarness::Initialise() {
  initialiseResult = record.callbacks->initialise(record.context, host.Context());
}

void PluginHarness::Shutdown() {
  if (destroyed) return;
  record.callbacks->shutdown(record.context);
}

PluginHarness::~PluginHarness() { Shutdown(); }

}  // namespace Kest
