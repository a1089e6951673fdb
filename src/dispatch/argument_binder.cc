#include "dispatch/argument_binder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "binding/host_value.h"
#include "binding/type_registry.h"
#include "dispatch/argument_location.h"
#include "dispatch/ascii_case.h"
#include "dispatch/dispatch_messages.h"
#include "logging/format.h"
#include "platform/allocation.h"
#include "serialization/json.h"
#include "serialization/msgpack.h"
#include "serialization/yaml.h"

namespace Kest {

namespace {

constexpr uint64_t kLargestIndex = 2147483647u;

// The most elements that indexes in member paths may add to the arguments of
// one request, gaps included: "list.100000" alone would add 100,001. Without
// it one short query key could make the collection grow to hundreds of
// millions of elements (gigabytes in a 32-bit process). A path that would
// exceed it fails as an index out of range.
constexpr size_t kMaxIndexGrowth = 65536;

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string_view SkipSpaces(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

bool IsMsgPackContainerLead(uint8_t lead) { return (lead >= 0x80 && lead <= 0x9F) || (lead >= 0xDC && lead <= 0xDF); }

bool SniffsAsStructured(uint32_t typeCode) {
  return typeCode == kTypeObject || typeCode == kTypeVector || typeCode == kTypeStruct;
}

// One binding run: the function, its arguments and the call context. Lives on
// the stack of one call; no locks (the function record is only read).
class Binder {
 public:
  Binder(CallContext& context, BindingArguments arguments, BindingPropertyArena& arena,
         const BindingFunctionDescriptor& function)
      : context_(context), arguments_(arguments), arena_(arena), function_(function) {}

  bool ok() const { return context_.result.ok; }

  void Fail(const std::string& message) {
    if (ok()) context_.SetError(message);
  }

  int FindParameter(std::string_view name) const {
    const auto& parameters = function_.parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  void BindNamed(std::string_view key, std::string_view text, uint32_t location);
  void BindExplicit(const QorRequestArgument* arguments, uint32_t count, size_t capturedCount);
  void BindBody(const QorHostRequest& request);

 private:
  void Deserialize(BindingProperty& target, std::string_view text, std::string_view contentType, bool sniff,
                   const std::string& label);
  bool ParseIndex(const std::string& segment, size_t* index);

  CallContext& context_;
  BindingArguments arguments_;
  BindingPropertyArena& arena_;  // shared by plain argument values
  const BindingFunctionDescriptor& function_;
  size_t indexGrowth_ = 0;  // elements added by member path indexes so far
};

void Binder::Deserialize(BindingProperty& target, std::string_view text, std::string_view contentType,
                         bool sniff, const std::string& label) {
  const bool typeless = contentType.empty();
  const uint8_t lead = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
  const std::string_view trimmed = SkipSpaces(text);
  if (StartsWithNoCase(contentType, ContentType::kMsgPack) ||
      (sniff && typeless && !text.empty() && IsMsgPackContainerLead(lead))) {
    const MsgPackDecodeResult decoded =
        DecodeMsgPackInto(target, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!decoded.result.ok) {
      Fail(FormatMessage(DispatchMessage::kMsgPackValue,
                         {label, function_.name, std::string(decoded.result.ErrorText())}));
    }
    return;
  }
  const bool json = StartsWithNoCase(contentType, ContentType::kJson) ||
                    (sniff && typeless && !trimmed.empty() && (trimmed[0] == '{' || trimmed[0] == '['));
  const bool yaml = !json && (StartsWithNoCase(contentType, ContentType::kYamlValue) ||
                              (sniff && typeless && trimmed.substr(0, 3) == "---"));
  if (json || yaml) {
    BindingResult parsed = json ? ReadJson(std::string(text)) : ReadYaml(text.substr(0, text.find('\0')));
    if (!parsed.ok) {
      Fail(FormatMessage(json ? DispatchMessage::kJsonValue : DispatchMessage::kYamlValue,
                         {label, function_.name, std::string(parsed.ErrorText())}));
      return;
    }
    target.TakeFrom(parsed.property);
    return;
  }
  // Plain values (most path, query and header arguments) share the call's
  // arena instead of making one each; parsed trees above keep their own.
  target.ShareArena(&arena_);
  if (StartsWithNoCase(contentType, ContentType::kOctetStream)) {
    target.SetBlob(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return;
  }
  target.SetString(text);
}

// Automatic base as strtoul reads it: "0x"/"0X" hexadecimal, another leading
// "0" octal, else decimal.
bool Binder::ParseIndex(const std::string& segment, size_t* index) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(segment.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') {
    Fail(FormatMessage(DispatchMessage::kIndexFormat, {segment}));
    return false;
  }
  // The value model cannot hold more elements than kMaxElements either.
  if (errno == ERANGE || value > kLargestIndex || value >= BindingProperty::kMaxElements) {
    Fail(FormatMessage(DispatchMessage::kIndexRange, {segment}));
    return false;
  }
  *index = static_cast<size_t>(value);
  return true;
}

void Binder::BindNamed(std::string_view key, std::string_view text, uint32_t location) {
  if (!ok()) return;
  const size_t dot = key.find('.');
  const std::string head(key.substr(0, dot));
  const int found = FindParameter(head);
  if (found < 0) {
    Fail(FormatMessage(DispatchMessage::kUnknownArgument, {head, function_.name}));
    return;
  }
  const BindingParameterDescriptor& parameter = function_.parameters[static_cast<size_t>(found)];
  if (parameter.location != kArgumentAnywhere && parameter.location != location) {
    Fail(FormatMessage(DispatchMessage::kInvalidLocation, {head, function_.name}));
    return;
  }
  BindingProperty& argument = arguments_[static_cast<size_t>(found)];
  if (dot == std::string_view::npos) {
    const uint32_t code = parameter.type.code;
    if (!text.empty()) {
      Deserialize(argument, text, std::string_view(), SniffsAsStructured(code), parameter.name);
    } else if (code == kTypeBool) {
      argument.SetBool(true);
    } else if (code == kTypeObject || code == kTypeStruct) {
      argument.Clear();
      argument.MakeStructure();
    } else if (code == kTypeVector) {
      argument.Clear();
      argument.MakeCollection();
    } else {
      Fail(FormatMessage(DispatchMessage::kExpectedValue, {parameter.name}));
    }
    return;
  }
  BindingProperty* target = &argument;
  std::string_view path = key.substr(dot + 1);
  std::string segment;
  for (;;) {
    const size_t next = path.find('.');
    segment.assign(path.substr(0, next));
    if (!segment.empty() && segment[0] >= '0' && segment[0] <= '9') {
      size_t index = 0;
      if (!ParseIndex(segment, &index)) return;
      const size_t size = target->Kind() == BindingPropertyKind::Collection ? target->Size() : 0;
      if (index >= size) {
        const size_t growth = index - size + 1;
        if (growth > kMaxIndexGrowth - indexGrowth_) {
          Fail(FormatMessage(DispatchMessage::kIndexRange, {segment}));
          return;
        }
        indexGrowth_ += growth;
      }
      target = &target->Element(index);
    } else {
      target = &target->MemberRef(segment);
    }
    if (next == std::string_view::npos) break;
    path.remove_prefix(next + 1);
  }
  Deserialize(*target, text, std::string_view(), false, segment);
}

void Binder::BindExplicit(const QorRequestArgument* arguments, uint32_t count, size_t capturedCount) {
  if (arguments == nullptr) return;
  for (uint32_t i = 0; i < count && ok(); ++i) {
    const QorRequestArgument& entry = arguments[i];
    size_t index = 0;
    if (entry.name != nullptr) {
      const int found = FindParameter(entry.name);
      if (found < 0) {
        Fail(FormatMessage(DispatchMessage::kUnknownArgument, {entry.name, function_.name}));
        return;
      }
      index = static_cast<size_t>(found);
    } else {
      index = i + capturedCount;
      if (index >= function_.parameters.size()) {
        Fail(FormatMessage(DispatchMessage::kUnknownArgument, {std::to_string(index), function_.name}));
        return;
      }
    }
    BindingProperty& argument = arguments_[index];
    argument.Clear();
    HostResultRecord record{};
    if (!HostToProperty(&record, argument, entry.value, function_.parameters[index].name.c_str())) {
      Fail(record.errorText != nullptr ? record.errorText : "");
      Memory::Free(record.errorText);
      ReleaseHostValue(record.value);
      return;
    }
  }
}

void Binder::BindBody(const QorHostRequest& request) {
  if (!ok() || request.body == nullptr) return;
  int found = -1;
  for (size_t i = 0; i < function_.parameters.size(); ++i) {
    if (function_.parameters[i].location == kArgumentBody) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0) return;
  const std::string_view contentType = request.contentType != nullptr ? request.contentType : "";
  const size_t length = request.bodyLength;
  BindingResult parsed;
  if (StartsWithNoCase(contentType, ContentType::kMsgPack)) {
    MsgPackDecodeResult decoded = DecodeMsgPack(request.body, length);
    if (decoded.result.ok && decoded.consumed < length) {
      Fail(DispatchMessage::kExtraMsgPackData);
      return;
    }
    parsed = std::move(decoded.result);
  } else if (StartsWithNoCase(contentType, ContentType::kJson) ||
             StartsWithNoCase(contentType, ContentType::kJsonApi)) {
    // The body is counted bytes, not a C string: read no further than its
    // length, and no further than a NUL inside it.
    parsed = ReadJson(std::string(reinterpret_cast<const char*>(request.body), length));
  } else if (StartsWithNoCase(contentType, ContentType::kYamlBody)) {
    const char* text = reinterpret_cast<const char*>(request.body);
    const void* nul = std::memchr(text, '\0', length);
    parsed = ReadYaml(text, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length);
  } else {
    Fail(DispatchMessage::kUnsupportedBodyType);
    return;
  }
  if (!parsed.ok) {
    Fail(std::string(parsed.ErrorText()));
    return;
  }
  arguments_[static_cast<size_t>(found)].TakeFrom(parsed.property);
}

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

HeaderMap CollectHeaders(const QorHostRequest& request) {
  HeaderMap headers;
  if (request.headers == nullptr) return headers;
  for (uint32_t i = 0; i < request.headerCount; ++i) {
    const QorHeader& header = request.headers[i];
    if (header.name == nullptr) continue;
    headers[header.name] = header.value != nullptr ? header.value : "";
  }
  return headers;
}

std::map<std::string, std::string> ParseQuery(std::string_view target) {
  std::map<std::string, std::string> query;
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = target.substr(mark + 1);
  for (;;) {
    const size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const size_t eq = piece.find('=');
    std::string key = PercentDecode(piece.substr(0, eq));
    query[std::move(key)] = eq == std::string_view::npos ? std::string() : PercentDecode(piece.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return query;
}

ArgumentList::ArgumentList(size_t count) : count_(count) {
  if (count <= kInline) {
    values_ = reinterpret_cast<BindingProperty*>(inline_);
    for (size_t i = 0; i < count; ++i) new (&values_[i]) BindingProperty();
  } else {
    many_.reset(new BindingProperty[count]);
    values_ = many_.get();
  }
}

ArgumentList::~ArgumentList() {
  if (many_ != nullptr) return;
  for (size_t i = count_; i-- > 0;) values_[i].~BindingProperty();
}

void BindArguments(CallContext& context, BindingArguments arguments, BindingPropertyArena& arena,
                   const BindingFunctionDescriptor& function, const QorHostRequest& request,
                   std::string_view target, const RouteCaptures& captures, const HeaderMap& headers) {
  const auto& parameters = function.parameters;
  for (size_t i = 0; i < parameters.size() && i < arguments.size(); ++i) {
    if (parameters[i].type.code == kTypeBool && !parameters[i].optional) arguments[i].SetBool(false);
  }
  Binder binder(context, arguments, arena, function);

  // Header values are looked up by the parameter's name in lower case and
  // bound under the parameter's own name.
  std::vector<std::pair<std::string, std::string>> headerValues;
  for (const BindingParameterDescriptor& parameter : parameters) {
    if (parameter.location != kArgumentAnywhere && parameter.location != kArgumentHeader) continue;
    const auto found = headers.find(LowerCase(parameter.name));
    if (found != headers.end()) headerValues.emplace_back(parameter.name, found->second);
  }
  for (const auto& value : headerValues) binder.BindNamed(value.first, value.second, kArgumentHeader);
  for (const auto& value : captures) binder.BindNamed(value.first, value.second, kArgumentPath);
  if (binder.ok()) {
    for (const auto& value : ParseQuery(target)) binder.BindNamed(value.first, value.second, kArgumentQuery);
  }
  if (binder.ok()) binder.BindExplicit(request.arguments, request.argumentCount, captures.size());
  binder.BindBody(request);
}

}  // namespace Kest
