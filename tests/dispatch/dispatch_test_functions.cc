/*
 * Fixtures for the dispatch tests. TestApi fills its own BindingRegistry with typed handlers and
 * one hand-written ShapeInvoker, and each of them bumps the shared atomic calls counter.
 * RequestBuilder owns every text and array; Get() re-points the QorHostRequest record into that
 * storage, so the builder must outlive any use of the record. ScopedResponse runs the response's
 * release function when it goes, and Outcome turns a response into "error: …" or JSON through
 * ResultOf. CallFunction skips routing: it fills a RequestContext by hand and calls Call directly.
 */
#include "dispatch_test_functions.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "binding/function_descriptor.h"
#include "binding/handler_result.h"
#include "binding/host_value.h"
#include "binding/invoker.h"
#include "binding/native_types.h"
#include "dispatch/argument_location.h"
#include "dispatch/dispatch.h"
#include "dispatch/route_table.h"
#include "platform/allocation.h"
#include "serialization/json.h"

namespace Kest {
namespace DispatchTest {

namespace {

// Streams a text in chunks of at most three bytes.
class TextStream : public BodyStream {
 public:
  // The constructor raises the shared counter and the destructor lowers it, so liveStreams counts
  // streams still alive. The counter must outlive the stream.
  TextStream(std::string text, std::atomic<int>& live) : text_(std::move(text)), live_(live) { ++live_; }
  ~TextStream() override { --live_; }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  bool Read(uint8_t* buffer, uint32_t* length, bool* more) override {
    // A chunk is the smallest of the caller's room, 3 and what remains. For "streamed" with 16
    // bytes of room the reads give 3, 3 and 2, and more turns false on the third. Empty text gives
    // 0 bytes and more false at once.
    const size_t chunk = std::min<size_t>({*length, 3, text_.size() - position_});
    std::copy_n(text_.data() + position_, chunk, buffer);
    position_ += chunk;
    *length = static_cast<uint32_t>(chunk);
    *more = position_ < text_.size();
    return true;
  }
  uint32_t ExpectedSize() const override { return static_cast<uint32_t>(text_.size()); }

 private:
  std::string text_;
  std::atomic<int>& live_;
  size_t position_ = 0;
};

// Applies a ResponseShape; its call handle is a heap object released by Release.
class ShapeInvoker : public BindingInvoker {
 public:
  explicit ShapeInvoker(TestApi& api) : api_(api) {}
  // The handle is a heap int 7. Complete checks the value to prove the same handle came back, and
  // Release deletes it.
  void* Start(CallContext&, BindingArguments, CallHandleRoom&, uint32_t) override { return new int(7); }
  const StaticType* ResultType() const override { return StaticTypeOf<BindingProperty>(); }
  void Complete(CallContext& context, const RequestInfo*, void* handle, uint32_t) override {
    if (handle == nullptr || *static_cast<int*>(handle) != 7) throw std::logic_error("lost call handle");
    ++api_.calls;
    const ResponseShape& shape = api_.shape;
    // The result is always {"shaped": true}; then every field of the shape is copied into the
    // context.
    context.result.property.MemberRef("shaped").SetBool(true);
    context.status = shape.status;
    context.contentType = shape.contentType;
    context.headers = shape.headers;
    context.responseFlag = shape.responseFlag;
    context.responseMode = shape.responseMode;
    // A stream is made only for non-empty text and is counted in api_.liveStreams.
    if (!shape.streamText.empty()) context.bodyStream = std::make_unique<TextStream>(shape.streamText, api_.liveStreams);
    // The error is set after the stream is attached, so dispatch must discard a stream it already
    // holds.
    if (shape.failAfterStream) context.SetError("Shape failed");
  }
  void Release(void* handle) override { delete static_cast<int*>(handle); }

 private:
  TestApi& api_;
};

// Copies each borrowed member into a new structure; the pointers need only stay valid for this
// call.
BindingProperty Structure(std::initializer_list<std::pair<const char*, const BindingProperty*>> members) {
  BindingProperty out;
  out.MakeStructure();
  for (const auto& member : members) out.MemberRef(member.first).CopyFrom(*member.second);
  return out;
}

}  // namespace

TestApi::TestApi() {
  // Registering Record's fields lets "Rec" take and return it like any other type.
  RegisterStruct<Record>(registry_, "Record").Field("name", &Record::name).Field("count", &Record::count);

  RegisterTypedFunction(registry_, "Flag", {"flag"}, [this](bool flag) -> HandlerResult<bool> {
    ++calls;
    return flag;
  });
  RegisterTypedFunction(registry_, "Text", {"text"}, [this](std::string text) -> HandlerResult<std::string> {
    ++calls;
    return text;
  });
  RegisterTypedFunction(registry_, "Number", {"number"}, [this](int32_t number) -> HandlerResult<int32_t> {
    ++calls;
    return number;
  });
  RegisterTypedFunction(registry_, "List", {"list"},
                        [this](std::vector<std::string> list) -> HandlerResult<std::vector<std::string>> {
                          ++calls;
                          return list;
                        });
  RegisterTypedFunction(registry_, "Rec", {"record"}, [this](Record record) -> HandlerResult<Record> {
    ++calls;
    return record;
  });
  RegisterTypedFunction(registry_, "Object", {"object"},
                        [this](BindingProperty object) -> HandlerResult<BindingProperty> {
                          ++calls;
                          return object;
                        });
  RegisterTypedFunction(registry_, "Pair", {"text", "object"},
                        [this](std::string text, BindingProperty object) -> HandlerResult<BindingProperty> {
                          ++calls;
                          BindingProperty textValue;
                          textValue.SetString(text);
                          return Structure({{"object", &object}, {"text", &textValue}});
                        });

  // The function is registered under its endpoint name first. Its path, method and per-parameter
  // locations are set afterwards, directly on the returned descriptor.
  BindingFunctionDescriptor& located = RegisterTypedFunction(
      registry_, EndpointFunctionName("GET", "/located/{p}"), {"p", "q", "X-Foo", "any", "body", "host"},
      [this](std::string p, BindingProperty q, BindingProperty xFoo, BindingProperty any, BindingProperty body,
             BindingProperty host) -> HandlerResult<BindingProperty> {
        ++calls;
        BindingProperty pValue;
        pValue.SetString(p);
        return Structure({{"X-Foo", &xFoo}, {"any", &any}, {"body", &body}, {"host", &host}, {"p", &pValue},
                          {"q", &q}});
      });
  SetPath(located, "/located/{p}");
  SetMethod(located, kHttpGet);
  const uint32_t locations[] = {kArgumentPath, kArgumentQuery, kArgumentHeader, kArgumentAnywhere, kArgumentBody,
                                kArgumentHost};
  // The i-th parameter gets the i-th location, so the order of the locations array must match the
  // parameter name list.
  for (size_t i = 0; i < located.parameters.size(); ++i) located.parameters[i].location = locations[i];

  // The trailing slash here does not survive into the descriptor's path, as the dispatch tests
  // check.
  RegisterGetEndpoint(registry_, {"Plugins", "Plugin test"}, "/items/{id}/",
                      std::function<HandlerResult<BindingProperty>(std::string)>(
                          [this](std::string id) -> HandlerResult<BindingProperty> {
                            ++calls;
                            BindingProperty out;
                            out.MemberRef("id").SetString(id);
                            return out;
                          }),
                      {"id"});

  RegisterTypedFunction(registry_, "Fail", {}, [this]() -> HandlerResult<BindingProperty> {
    ++calls;
    return ErrorResult(409, "Conflict here");
  });

  RegisterTypedFunction(registry_, "Throw", {}, [this]() -> HandlerResult<BindingProperty> {
    ++calls;
    throw std::runtime_error("boom");
  });

  // Headers go in through MemberRef, so a repeated name overwrites and the last value wins.
  // "started" is true only when startTime is positive.
  RegisterTypedFunction(registry_, "Aware", {}, [this](const RequestInfo& info) -> HandlerResult<RequestAwareResult> {
    ++calls;
    RequestAwareResult out;
    BindingProperty& value = out.value;
    value.MemberRef("token").SetUnsigned(info.callToken);
    value.MemberRef("target").SetString(info.target);
    value.MemberRef("method").SetUnsigned(info.method);
    value.MemberRef("methodText").SetString(info.methodText);
    value.MemberRef("registry").SetBool(info.registry == &registry_);
    value.MemberRef("started").SetBool(info.startTime > 0);
    BindingProperty& headers = value.MemberRef("headers");
    headers.MakeStructure();
    for (const auto& header : info.headers) headers.MemberRef(header.first).SetString(header.second);
    return out;
  });

  // "Shape" is registered with its invoker object directly, so it has no typed parameters.
  registry_.RegisterFunction("Shape", std::make_unique<ShapeInvoker>(*this));
}

const BindingFunctionDescriptor& TestApi::Function(const char* name) const {
  const BindingFunctionDescriptor* function = registry_.FindFunction(name);
  // An unknown name throws instead of returning null, so tests fail loudly.
  if (function == nullptr) throw std::logic_error(std::string("no test function ") + name);
  return *function;
}

RequestBuilder::RequestBuilder(uint32_t method, std::string target) : target_(std::move(target)) {
  request_.method = method;
}

RequestBuilder& RequestBuilder::Header(std::string name, std::string value) {
  headerTexts_.emplace_back(std::move(name), std::move(value));
  return *this;
}

RequestBuilder& RequestBuilder::Body(std::string contentType, std::string bytes) {
  // The two-argument form declares the real byte count. The three-argument form lets a test
  // declare a different length.
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  return Body(std::move(contentType), std::move(bytes), length);
}

RequestBuilder& RequestBuilder::Body(std::string contentType, std::string bytes, uint32_t length) {
  contentType_ = std::make_unique<std::string>(std::move(contentType));
  body_ = std::move(bytes);
  bodyLength_ = length;
  hasBody_ = true;
  return *this;
}

RequestBuilder& RequestBuilder::MethodText(std::string text) {
  methodText_ = std::move(text);
  return *this;
}

RequestBuilder& RequestBuilder::Argument(const char* name, const QorHostValue& value) {
  QorRequestArgument argument{};
  if (name != nullptr) {
    // Each name sits in its own heap string so that the c_str stored in argument.name stays valid
    // as argumentNames_ grows.
    argumentNames_.push_back(std::make_unique<std::string>(name));
    argument.name = argumentNames_.back()->c_str();
  }
  argument.value = value;
  arguments_.push_back(argument);
  return *this;
}

RequestBuilder& RequestBuilder::Cookie(const void* cookie) {
  request_.endpointCookie = cookie;
  return *this;
}

RequestBuilder& RequestBuilder::Token(uint32_t token) {
  request_.callToken = token;
  return *this;
}

// Every pointer is refreshed from owned storage, so calling Get again after further builder calls
// is enough. Empty method text and empty arrays become null, with count 0.
const QorHostRequest* RequestBuilder::Get() {
  request_.target = target_.c_str();
  request_.methodText = methodText_.empty() ? nullptr : methodText_.c_str();
  headers_.clear();
  for (const auto& header : headerTexts_) headers_.push_back(QorHeader{header.first.c_str(), header.second.c_str()});
  request_.headers = headers_.empty() ? nullptr : headers_.data();
  request_.headerCount = static_cast<uint32_t>(headers_.size());
  request_.arguments = arguments_.empty() ? nullptr : arguments_.data();
  request_.argumentCount = static_cast<uint32_t>(arguments_.size());
  // Without Body the content type and body fields keep their zero values.
  if (hasBody_) {
    request_.contentType = contentType_->c_str();
    request_.body = reinterpret_cast<const uint8_t*>(body_.data());
    request_.bodyLength = bodyLength_;
  }
  return &request_;
}

BindingProperty ResultOf(const QorHostResponse& response) {
  BindingProperty value;
  HostResultRecord record{};
  // On a failed conversion the error text in the record is freed before throwing.
  if (!HostToProperty(&record, value, response.result, "<result>")) {
    Memory::Free(record.errorText);
    throw std::logic_error("response result does not convert");
  }
  return value;
}

ScopedResponse::~ScopedResponse() {
  // A record whose release pointer is null, because it was never filled or is already zeroed, is
  // left alone.
  if (response.release != nullptr) response.release(&response);
}

std::string Outcome(const QorHostResponse& response) {
  // Error text wins over any result.
  if (response.errorText != nullptr) return std::string("error: ") + response.errorText;
  return WriteJson(ResultOf(response));
}

void CallFunction(ScopedResponse& out, TestApi& api, const char* name, RequestBuilder& request,
                  RouteCaptures captures) {
  const QorHostRequest* record = request.Get();
  RequestContext context;
  context.target = record->target;
  // Does by hand what routing would: normalise the method, then set the matched function, its
  // invoker and the captures.
  context.method = NormaliseMethodCode(record->method);
  context.match.function = &api.Function(name);
  context.match.handler = context.match.function->invoker.get();
  context.match.captures = std::move(captures);
  Call(&out.response, record, context);
  // The release function is set here so that ScopedResponse frees what Call put into the response.
  out.response.release = ReleaseDispatchResponse;
}

// The text is borrowed, so it must outlive every use of the value.
QorHostValue StringValue(const char* text) {
  QorHostValue value{};
  value.type = QOR_HOST_VALUE_STRING;
  value.payload.string.text = text;
  return value;
}

QorHostValue SignedValue(int64_t value) {
  QorHostValue out{};
  out.type = QOR_HOST_VALUE_SIGNED;
  out.payload.i64 = value;
  return out;
}

}  // namespace DispatchTest
}  // namespace Kest
