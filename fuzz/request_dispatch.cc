// Fuzz target: request dispatch through the API table - routing, binding of
// path, query, header and explicit arguments, request bodies of every content
// type, the typed conversions of the arguments, and the response records.
//
// The functions are registered here for fuzzing only (the plug-in has no
// endpoint with a body): every argument location and every native type code
// is represented, and the API table is built from them as the plug-in builds
// its own. Each input is one request, handed to the endpoint callback of
// every function entry of the table, as a host would for the entry it chose.
//
// Input, read like an HTTP request:
//   METHOD TARGET        METHOD is GET, POST, ... (code 1..7), "#N" for the
//                        raw code N, or any other text (code 8 with that text)
//   Name: value          a header ("Content-Type" also sets the content type)
//   @NAME=JSON           an explicit argument: a host value tree read from JSON
//   @NAME'TEXT           ... a borrowed string (type 5)
//   @NAME~BASE64         ... a borrowed blob (type 7)
//   @NAME!T HEX          ... type tag T (decimal) with the 8 payload bytes in
//                        hex; only for tags whose payload is not a pointer
//                        An empty NAME makes the argument positional.
//   (empty line)         everything after it is the body, to the last byte
// Without an empty line the request has no body.
//
// Properties: every response has its release function, and a content type
// once routed; an error response carries no result; a successful result is a
// host value that converts back; a JSON body sent to the body route comes
// back as the JSON reader reads it (a request without a body keeps whatever
// an explicit argument gave the body parameter); releasing zeroes the record.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding/base64.h"
#include "binding/function_descriptor.h"
#include "binding/host_value.h"
#include "binding/invoker.h"
#include "binding/native_types.h"
#include "dispatch/api_table.h"
#include "dispatch/argument_location.h"
#include "dispatch/http_method.h"
#include "dispatch/route_table.h"
#include "fuzz_support.h"
#include "platform/allocation.h"
#include "serialization/json.h"

namespace {

using Kest::BindingProperty;
using Kest::HandlerResult;

enum class Shade : int32_t { Light = 1, Dark = 2 };

struct Part {
  uint16_t id = 0;
  bool on = false;
};

struct Item {
  std::string name;
  int32_t count = 0;
  std::vector<std::string> tags;
  Shade shade = Shade::Light;
  std::unordered_map<std::string, double> weights;
  std::vector<uint8_t> raw;
  std::vector<Part> parts;
  BindingProperty extra;
};

constexpr char kBodyRoute[] = "/fuzz/items/{id}";

BindingProperty Echo(std::initializer_list<std::pair<const char*, BindingProperty>> members) {
  BindingProperty out;
  out.MakeStructure();
  for (const auto& member : members) out.MemberRef(member.first).CopyFrom(member.second);
  return out;
}

BindingProperty Text(std::string_view text) {
  BindingProperty out;
  out.SetString(text);
  return out;
}

void Locate(Kest::BindingFunctionDescriptor& function, std::initializer_list<uint32_t> locations) {
  size_t i = 0;
  for (uint32_t location : locations) function.parameters.at(i++).location = location;
}

Kest::BindingFunctionDescriptor& Endpoint(Kest::BindingFunctionDescriptor& function, uint32_t method,
                                          std::string_view path) {
  Kest::SetPath(function, path);
  Kest::SetMethod(function, method);
  return function;
}

// The registry and API table every input is dispatched through. Built once;
// read-only afterwards.
struct FuzzApi {
  FuzzApi() {
    using namespace Kest;
    RegisterEnum<Shade>(registry, "FuzzShade").Value("Light", Shade::Light).Value("Dark", Shade::Dark);
    RegisterStruct<Part>(registry, "FuzzPart").Field("id", &Part::id).Field("on", &Part::on);
    RegisterStruct<Item>(registry, "FuzzItem")
        .Field("name", &Item::name, "", kFieldRequired)
        .Field("count", &Item::count)
        .Field("tags", &Item::tags)
        .Field("shade", &Item::shade)
        .Field("weights", &Item::weights)
        .Field("raw", &Item::raw, "", kFieldOmitWhenEmpty)
        .Field("parts", &Item::parts)
        .Field("extra", &Item::extra);

    // Every location, the body as a dynamic value. The typed parameters need
    // values (an empty one fails the call after binding); the dynamic ones
    // may stay empty.
    Locate(Endpoint(RegisterTypedFunction(
                        registry, EndpointFunctionName("POST", kBodyRoute),
                        {"id", "flag", "limit", "ratio", "tags", "item", "options", "X-Trace", "body", "hint"},
                        [](std::string id, bool flag, uint64_t limit, double ratio, std::vector<std::string> tags,
                           Item item, BindingProperty options, BindingProperty trace, BindingProperty body,
                           BindingProperty hint) -> HandlerResult<BindingProperty> {
                          if (limit == 0xDEAD) return ErrorResult(409, "limit " + id);
                          BindingProperty flagValue, numbers, tagList;
                          flagValue.SetBool(flag);
                          numbers.MemberRef("limit").SetUnsigned(limit);
                          numbers.MemberRef("ratio").SetFloat(ratio);
                          tagList.MakeCollection();
                          for (const std::string& tag : tags) tagList.Append().SetString(tag);
                          return Echo({{"body", body},
                                       {"flag", flagValue},
                                       {"hint", hint},
                                       {"id", Text(id)},
                                       {"item", Text(item.name)},
                                       {"numbers", numbers},
                                       {"options", options},
                                       {"tags", tagList},
                                       {"trace", trace}});
                        }),
                    kHttpPost, kBodyRoute),
           {kArgumentPath, kArgumentQuery, kArgumentAnywhere, kArgumentAnywhere, kArgumentQuery, kArgumentAnywhere,
            kArgumentAnywhere, kArgumentHeader, kArgumentBody, kArgumentHost});

    // A typed body: the body converts into a registered struct and comes back.
    Locate(Endpoint(RegisterTypedFunction(registry, EndpointFunctionName("PUT", "/fuzz/records/{+rest}"),
                                          {"rest", "record"},
                                          [](std::string rest, Item record) -> HandlerResult<Item> {
                                            record.name += rest;
                                            return record;
                                          }),
                    kHttpPut, "/fuzz/records/{+rest}"),
           {kArgumentPath, kArgumentBody});

    // Shaped like the plug-in's own read endpoints.
    RegisterGetEndpoint(registry, {"Fuzz"}, "/fuzz/namespaces/{ns}/{key}",
                        [](std::string ns, std::string key) -> HandlerResult<BindingProperty> {
                          if (ns.empty() || key.empty()) return NotFound();
                          return Echo({{"key", Text(key)}, {"ns", Text(ns)}});
                        },
                        {"ns", "key"});
    RegisterGetEndpoint(registry, {}, "/fuzz/anchor{#fragment}",
                        [](std::string fragment) -> HandlerResult<std::string> { return fragment; },
                        {"fragment"});

    // No path and any method: reached by its name; every remaining type code.
    RegisterTypedFunction(registry, "FuzzScalars", {"small", "wide", "shade", "list", "ids", "blob", "value", "real"},
                          [](int8_t small, uint16_t wide, Shade shade, std::vector<int32_t> list,
                             std::unordered_map<std::string, int64_t> ids, std::vector<uint8_t> blob,
                             BindingProperty value, float real) -> HandlerResult<Item> {
                            Item out;
                            out.count = small + wide + static_cast<int32_t>(list.size());
                            out.shade = shade;
                            out.raw = std::move(blob);
                            out.extra.CopyFrom(value);
                            for (const auto& id : ids) out.weights[id.first] = static_cast<double>(id.second);
                            out.weights["real"] = real;
                            return out;
                          });

    // A method of its own text, request-aware.
    BindingFunctionDescriptor& aware = RegisterTypedFunction(
        registry, "FuzzAware", {"note"},
        [](const RequestInfo& info, std::string note) -> HandlerResult<RequestAwareResult> {
          RequestAwareResult out;
          out.value.MemberRef("note").SetString(note);
          out.value.MemberRef("target").SetString(info.target);
          BindingProperty& headers = out.value.MemberRef("headers");
          for (const auto& header : info.headers) headers.MemberRef(header.first).SetString(header.second);
          return out;
        });
    Endpoint(aware, kHttpOther, "/fuzz/aware");
    aware.methodText = "PURGE";

    table = std::make_unique<ApiTable>(registry, this);
  }

  Kest::BindingRegistry registry;
  std::unique_ptr<Kest::ApiTable> table;
};

FuzzApi& Api() {
  static FuzzApi* api = new FuzzApi();  // never destroyed: shared by every input
  return *api;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

// A request record and the storage its pointers refer to.
class Request {
 public:
  explicit Request(std::string_view input) {
    ReadRequestLine(QorFuzz::TakeLine(input));
    bool hasBody = false;
    while (!input.empty()) {
      const std::string_view line = QorFuzz::TakeLine(input);
      if (line.empty()) {
        hasBody = true;
        break;
      }
      if (line[0] == '@') {
        AddArgument(line.substr(1));
      } else {
        AddHeader(line);
      }
    }
    if (hasBody) {
      // Exactly the body's bytes: a read past its end is caught.
      body_.reset(new uint8_t[input.size()]);
      std::memcpy(body_.get(), input.data(), input.size());
      record_.body = body_.get();
      record_.bodyLength = static_cast<uint32_t>(input.size());
    }
    for (const auto& header : headerTexts_) headers_.push_back(QorHeader{header.first.c_str(), header.second.c_str()});
    record_.target = target_.c_str();
    record_.methodText = methodText_.empty() ? nullptr : methodText_.c_str();
    record_.headers = headers_.empty() ? nullptr : headers_.data();
    record_.headerCount = static_cast<uint32_t>(headers_.size());
    record_.contentType = contentType_.empty() ? nullptr : contentType_.c_str();
    record_.arguments = arguments_.empty() ? nullptr : arguments_.data();
    record_.argumentCount = static_cast<uint32_t>(arguments_.size());
  }

  ~Request() {
    for (QorHostValue& value : owned_) Kest::ReleaseHostValue(value);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  QorHostRequest& record() { return record_; }
  bool hasBody() const { return record_.body != nullptr; }
  const std::string& contentType() const { return contentType_; }
  std::string_view body() const {
    return std::string_view(reinterpret_cast<const char*>(record_.body), record_.body ? record_.bodyLength : 0);
  }

 private:
  void ReadRequestLine(std::string_view line) {
    const size_t space = line.find(' ');
    const std::string_view method = line.substr(0, space);
    target_ = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
    static const char* const kMethods[] = {"DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"};
    for (uint32_t code = 1; code <= 7; ++code) {
      if (method == kMethods[code - 1]) {
        record_.method = code;
        return;
      }
    }
    if (!method.empty() && method[0] == '#') {
      record_.method = static_cast<uint32_t>(std::strtoul(std::string(method.substr(1)).c_str(), nullptr, 10));
      return;
    }
    record_.method = Kest::kHttpOther;
    methodText_ = std::string(method);
  }

  void AddHeader(std::string_view line) {
    const size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    if (EqualsNoCase(name, "Content-Type")) contentType_ = std::string(value);
    headerTexts_.emplace_back(std::string(name), std::string(value));
  }

  void AddArgument(std::string_view spec) {
    const size_t at = spec.find_first_of("='~!");
    if (at == std::string_view::npos) return;
    QorRequestArgument argument{};
    if (at > 0) argument.name = texts_.emplace_back(spec.substr(0, at)).c_str();
    const std::string_view text = spec.substr(at + 1);
    QorHostValue& value = argument.value;
    switch (spec[at]) {
      case '=': {
        Kest::BindingResult read = Kest::ReadJson(std::string(text));
        if (!read.ok) return;
        Kest::PropertyToHost(value, read.property, nullptr);
        owned_.push_back(value);
        break;
      }
      case '\'':
        value.type = QOR_HOST_VALUE_STRING;
        value.payload.string.text = texts_.emplace_back(text).c_str();
        break;
      case '~': {
        const std::vector<uint8_t>& bytes = blobs_.emplace_back(Kest::Base64Decode(text));
        value.type = QOR_HOST_VALUE_BLOB;
        value.payload.blob.data = bytes.data();
        value.payload.blob.size = static_cast<uint32_t>(bytes.size());
        break;
      }
      default: {
        const size_t space = text.find(' ');
        value.type = static_cast<uint32_t>(std::strtoul(std::string(text.substr(0, space)).c_str(), nullptr, 10));
        if (value.type >= QOR_HOST_VALUE_STRING && value.type <= QOR_HOST_VALUE_STRUCTURE) return;
        const std::string_view hex = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        for (size_t i = 0; i < sizeof(value.payload.raw) && 2 * i + 1 < hex.size(); ++i) {
          value.payload.raw[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
        }
        break;
      }
    }
    arguments_.push_back(argument);
  }

  QorHostRequest record_{};
  std::string target_;
  std::string methodText_;
  std::string contentType_;
  std::vector<std::pair<std::string, std::string>> headerTexts_;
  std::vector<QorHeader> headers_;
  std::deque<std::string> texts_;  // a deque keeps its elements in place
  std::deque<std::vector<uint8_t>> blobs_;
  std::vector<QorRequestArgument> arguments_;
  std::vector<QorHostValue> owned_;
  std::unique_ptr<uint8_t[]> body_;
};

// A host value as a value; fails the run when it does not convert.
BindingProperty FromHost(const QorHostValue& host) {
  BindingProperty value;
  Kest::HostResultRecord record{};
  const bool converted = Kest::HostToProperty(&record, value, host, "<result>");
  Kest::Memory::Free(record.errorText);
  Kest::ReleaseHostValue(record.value);
  QorFuzz::Check(converted, "a host value made by the plug-in converts back");
  return value;
}

// `value` after a trip to a host value and back (host strings end at their
// first NUL), as JSON.
std::string ThroughHost(const BindingProperty& value) {
  QorHostValue host{};
  Kest::PropertyToHost(host, value, nullptr);
  const BindingProperty back = FromHost(host);
  Kest::ReleaseHostValue(host);
  return Kest::WriteJson(back);
}

void CheckResponse(QorHostResponse& response, const QorApiFunctionEntry& entry, Request& request) {
  QorFuzz::Check(response.release != nullptr, "a response carries its release function");
  // A request no route takes gets only the error text and status.
  const bool routed = response.errorText == nullptr || std::strcmp(response.errorText, "Invalid function") != 0;
  QorFuzz::Check(!routed || response.contentType != nullptr, "a routed response carries a content type");
  QorFuzz::Check((response.headers == nullptr) == (response.headerCount == 0), "header array and count agree");
  if (response.errorText != nullptr) {
    QorFuzz::Check(response.result.type == QOR_HOST_VALUE_NONE, "an error response carries no result");
  } else {
    const BindingProperty result = FromHost(response.result);
    const bool bodyRoute = entry.path != nullptr && std::strcmp(entry.path, kBodyRoute) == 0;
    // A body replaces any explicit value of the body parameter.
    if (bodyRoute && request.hasBody() && StartsWithNoCase(request.contentType(), "application/json")) {
      const Kest::BindingResult read = Kest::ReadJson(std::string(request.body()));
      QorFuzz::Check(Kest::WriteJson(result.Member("body")) == ThroughHost(read.property),
                     "a JSON body reaches the handler as the JSON reader reads it");
    }
  }
  response.release(&response);
  static const QorHostResponse kZero{};
  QorFuzz::Check(std::memcmp(&response, &kZero, sizeof(response)) == 0, "releasing zeroes the response");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzApi& api = Api();
  Request request(QorFuzz::AsText(data, size));
  const QorApiTable* table = api.table->Table();
  for (uint32_t i = 0; i < table->functionCount; ++i) {
    const QorApiFunctionEntry& entry = table->functions[i];
    request.record().endpointCookie = entry.description.cookie;
    QorHostResponse response{};
    entry.endpoint(&response, &request.record());
    CheckResponse(response, entry, request);
  }
  return 0;
}
