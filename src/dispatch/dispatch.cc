#include "dispatch/dispatch.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

#include "binding/call_context.h"
#include "binding/function_descriptor.h"
#include "binding/host_value.h"
#include "dispatch/argument_binder.h"
#include "dispatch/dispatch_messages.h"
#include "dispatch/http_method.h"
#include "logging/format.h"
#include "platform/allocation.h"
#include "platform/locks.h"
#include "platform/no_destructor.h"

namespace Kest {

namespace {

// The content type of a response that names none; never freed.
const char kNoContentType[] = "";

// Result types whose functions receive the RequestInfo when completed.
constexpr uint32_t kRequestAwareTypeIds[] = {0x466F9860u, 0x89462EBFu};

uint64_t NowIn100Nanoseconds() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count());
}

bool IsRequestAware(const StaticType* type) {
  if (type == nullptr) return false;
  for (uint32_t id : kRequestAwareTypeIds) {
    if (type->typeId == id) return true;
  }
  return false;
}

// The body streams handed to the host and not yet destroyed. The host ends a
// stream through the close function and the response through its release
// function, which destroys a stream the host did not close; a host may call
// either twice, or keep the context after both. Every context is looked up
// here before it is followed, so a stream is destroyed exactly once and a
// stale context is ignored.
//
// Never destroyed, so that a host ending a stream
// during process exit still finds it; the set gives its memory back whenever
// it becomes empty, so unloading the module strands nothing.
class LiveStreams {
 public:
  static void Add(BodyStream* stream) {
    Streams& streams = Get();
    std::lock_guard<Platform::Mutex> lock(streams.mutex);
    streams.set.insert(stream);
  }
  static bool Contains(const void* context) {
    Streams& streams = Get();
    std::lock_guard<Platform::Mutex> lock(streams.mutex);
    return streams.set.count(context) != 0;
  }
  // Removes `context` and returns it as the stream it is, or null when it is
  // not a live stream.
  static std::unique_ptr<BodyStream> Take(void* context) {
    Streams& streams = Get();
    std::lock_guard<Platform::Mutex> lock(streams.mutex);
    if (streams.set.erase(context) == 0) return nullptr;
    if (streams.set.empty()) std::unordered_set<const void*>().swap(streams.set);
    return std::unique_ptr<BodyStream>(static_cast<BodyStream*>(context));
  }

 private:
  struct Streams {
    Platform::Mutex mutex;
    std::unordered_set<const void*> set;
  };
  static Streams& Get();
  static NoDestructor<Streams> live_;
};

NoDestructor<LiveStreams::Streams> LiveStreams::live_;

LiveStreams::Streams& LiveStreams::Get() { return live_.Get(); }

uint8_t QOR_CALL ReadBodyStream(void* streamContext, uint8_t* buffer, uint32_t* length, uint8_t* more) {
  if (streamContext == nullptr || length == nullptr) return 0;
  if (!LiveStreams::Contains(streamContext)) return 0;
  bool hasMore = false;
  const bool read = static_cast<BodyStream*>(streamContext)->Read(buffer, length, &hasMore);
  if (more != nullptr) *more = hasMore ? 1 : 0;
  return read ? 1 : 0;
}

void QOR_CALL CloseBodyStream(void* streamContext) {
  if (streamContext == nullptr) return;
  LiveStreams::Take(streamContext);
}

void SetStaticError(QorHostResponse* response, const char* text, uint32_t status) {
  response->errorText = text;
  response->errorTextOwned = 0;
  response->status = status;
}

void SetOwnedError(QorHostResponse* response, const char* text, uint32_t status) {
  char* copy = Memory::DuplicateString(text);
  response->errorText = copy;
  response->errorTextOwned = copy != nullptr ? 1 : 0;
  response->status = status;
}

void FillHeaders(QorHostResponse* response, const std::map<std::string, std::string>& headers) {
  if (headers.empty()) return;
  auto* array = static_cast<QorHeader*>(Memory::Allocate(headers.size() * sizeof(QorHeader)));
  if (array == nullptr) return;
  uint32_t count = 0;
  for (const auto& header : headers) {
    array[count].name = Memory::DuplicateString(header.first.c_str());
    array[count].value = Memory::DuplicateString(header.second.c_str());
    ++count;
  }
  response->headers = array;
  response->headerCount = count;
}

// Releases an invoker's call handle when the call ends, however it ends.
// Belongs to one call on one thread; no locks.
class CallHandle {
 public:
  explicit CallHandle(BindingInvoker* invoker) : invoker_(invoker) {}
  ~CallHandle() {
    if (handle_ != nullptr) invoker_->Release(handle_);
  }
  CallHandle(const CallHandle&) = delete;
  CallHandle& operator=(const CallHandle&) = delete;
  void Set(void* handle) { handle_ = handle; }
  void* Get() const { return handle_; }

 private:
  BindingInvoker* invoker_;
  void* handle_ = nullptr;
};

}  // namespace

void QOR_CALL ReleaseDispatchResponse(QorHostResponse* response) {
  if (response == nullptr) return;
  ReleaseHostValue(response->result);
  if (response->errorTextOwned != 0) Memory::Free(const_cast<char*>(response->errorText));
  if (response->contentType != kNoContentType) Memory::Free(const_cast<char*>(response->contentType));
  if (response->headers != nullptr) {
    for (uint32_t i = 0; i < response->headerCount; ++i) {
      Memory::Free(const_cast<char*>(response->headers[i].name));
      Memory::Free(const_cast<char*>(response->headers[i].value));
    }
    Memory::Free(const_cast<QorHeader*>(response->headers));
  }
  if (response->streamContext != nullptr) LiveStreams::Take(response->streamContext);
  std::memset(static_cast<void*>(response), 0, sizeof(*response));
}

void Call(QorHostResponse* response, const QorHostRequest* request, const RequestContext& requestContext) {
  const BindingFunctionDescriptor& function = *requestContext.match.function;
  BindingInvoker* invoker = requestContext.match.handler;
  const HeaderMap headers = CollectHeaders(*request);

  CallContext context;
  BindingPropertyArena argumentArena;  // declared first: outlives the arguments
  ArgumentList arguments(function.parameters.size());
  BindArguments(context, arguments.Values(), argumentArena, function, *request, requestContext.target,
                requestContext.match.captures, headers);

  CallHandleRoom room;  // outlives the handle that may live in it
  CallHandle handle(invoker);
  if (context.result.ok) handle.Set(invoker->Start(context, arguments.Values(), room, request->callToken));
  if (context.result.ok) {
    if (IsRequestAware(invoker->ResultType())) {
      RequestInfo info;
      info.callToken = request->callToken;
      info.startTime = NowIn100Nanoseconds();
      info.registry = function.registry;
      info.target = std::string(requestContext.target);
      info.method = requestContext.method;
      if (requestContext.method == kHttpOther) info.methodText = requestContext.methodText;
      info.headers = headers;
      invoker->Complete(context, &info, handle.Get(), request->callToken);
    } else {
      invoker->Complete(context, nullptr, handle.Get(), request->callToken);
    }
  }

  if (context.result.ok) {
    PropertyToHost(response->result, context.result.property, function.registry);
  } else {
    SetOwnedError(response, std::string(context.result.ErrorText()).c_str(), 0);
  }
  response->responseFlag = context.responseFlag;
  response->responseMode = (context.responseMode >= 1 && context.responseMode <= 3) ? context.responseMode : 0;
  response->status = context.status;
  response->contentType =
      context.contentType.empty() ? kNoContentType : Memory::DuplicateString(context.contentType.c_str());
  if (response->contentType == nullptr) response->contentType = kNoContentType;
  FillHeaders(response, context.headers);
  if (context.bodyStream != nullptr) {
    response->expectedSize = context.bodyStream->ExpectedSize();
    response->streamRead = ReadBodyStream;
    response->streamClose = CloseBodyStream;
    LiveStreams::Add(context.bodyStream.get());
    response->streamContext = context.bodyStream.release();
  }
}

void Dispatch(QorHostResponse* response, const QorHostRequest* request, const Route* const* routes,
              size_t routeCount) {
  if (response == nullptr) return;
  ReleaseDispatchResponse(response);
  response->release = ReleaseDispatchResponse;
  try {
    RequestContext context;
    if (request != nullptr) {
      context.target = request->target != nullptr ? request->target : "";
      context.method = NormaliseMethodCode(request->method);
      if (context.method == kHttpOther && request->methodText != nullptr) context.methodText = request->methodText;
    }
    if (request == nullptr ||
        !MatchRoutes(routes, routeCount, context.method, context.methodText, context.target, context.match) ||
        context.match.handler == nullptr) {
      SetStaticError(response, DispatchMessage::kInvalidFunction, DispatchMessage::kInvalidFunctionStatus);
      return;
    }
    Call(response, request, context);
  } catch (const std::exception& error) {
    ReleaseDispatchResponse(response);
    response->release = ReleaseDispatchResponse;
    SetOwnedError(response, FormatMessage(DispatchMessage::kInternalError, {error.what()}).c_str(),
                  DispatchMessage::kInternalErrorStatus);
  } catch (...) {
    ReleaseDispatchResponse(response);
    response->release = ReleaseDispatchResponse;
    SetOwnedError(response, FormatMessage(DispatchMessage::kInternalError, {"unknown"}).c_str(),
                  DispatchMessage::kInternalErrorStatus);
  }
}

}  // namespace Kest
