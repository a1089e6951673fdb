// The plug-in's own requests through the host's Request entry.
#include <algorithm>
#include <cstring>

#include "binding/host_value.h"
#include "dispatch/http_method.h"
#include "logging/format.h"
#include "platform/allocation.h"
#include "runtime/plugin_event_core.h"
#include "serialization/json.h"

namespace Kest {

namespace {

const char kErrorResponse[] = "Error response for {method} {url}: {error}";
const char kErrorReadingStream[] = "Error reading streamed response for {method} {url}: {error}";
const char kErrorConverting[] = "Error converting response for {method} {url}: {error}";
const char kParametersNotConverted[] = "Request not sent: Error converting parameters for {method} {url}: {error}";
const char kStreamReadError[] = "Stream read error";
const char kYieldLabel[] = "Wait: yield";
const char kResultLabel[] = "<result>";

constexpr uint32_t kStreamChunk = 4096;
constexpr uint32_t kStatusBadRequest = 400;
constexpr uint32_t kStatusUnset = 0;
// The expected size is only a capacity hint from the other side; a larger
// reservation is not made up front (the text still grows as data arrives).
constexpr uint32_t kMaxStreamReservation = 16u << 20;

HandlerError RequestError(uint32_t status, const char* tmpl, uint32_t method, const std::string& url,
                          std::string_view error) {
  return ErrorResult(status, FormatNamed(tmpl, {MethodText(method), url, std::string(error)}));
}

void ReleaseResponse(QorHostResponse& response) {
  if (response.release != nullptr) response.release(&response);
}

}  // namespace

PluginEventCore::RequestResult PluginEventCore::RequestRaw(QorHostResponse& response, uint32_t method,
                                                           const std::string& url,
                                                           std::vector<QorHostValue> arguments) {
  std::vector<QorRequestArgument> entries(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    entries[i].name = nullptr;
    entries[i].value = arguments[i];
  }

  QorHostRequest request;
  std::memset(&request, 0, sizeof(request));
  request.method = NormaliseMethodCode(method);
  request.target = url.c_str();
  request.arguments = entries.empty() ? nullptr : entries.data();
  request.argumentCount = static_cast<uint32_t>(entries.size());
  request.callToken = pluginHandle_;

  HostRequest(&response, &request);

  RequestResult result;
  if (response.errorText != nullptr) {
    result = RequestError(response.status, kErrorResponse, method, url, response.errorText);
  }
  for (QorHostValue& value : arguments) ReleaseHostValue(value);
  return result;
}

namespace {

// Reads a streamed body in 4096-byte chunks; lets the host run pending work
// after a short chunk that promises more. Closes the stream on every path.
bool ReadStream(PluginEventCore& core, const QorHostResponse& response, std::string& text) {
  // Copied out: the record is packed, so its fields cannot bind to references.
  const uint32_t expectedSize = response.expectedSize;
  text.reserve(std::min(expectedSize, kMaxStreamReservation));
  uint8_t buffer[kStreamChunk];
  bool ok = true;
  for (;;) {
    uint32_t length = kStreamChunk;
    uint8_t more = 0;
    if (response.streamRead(response.streamContext, buffer, &length, &more) == 0) {
      ok = false;
      break;
    }
    // Never trust a count beyond the buffer we handed out.
    length = std::min(length, kStreamChunk);
    text.append(reinterpret_cast<const char*>(buffer), length);
    if (more == 0) break;
    if (length < kStreamChunk) core.Yield();
  }
  if (response.streamClose != nullptr) response.streamClose(response.streamContext);
  return ok;
}

}  // namespace

PluginEventCore::RequestResult PluginEventCore::RequestInto(uint32_t method, const std::string& url,
                                                            const BodyConsumer& accept) {
  QorHostResponse response;
  std::memset(&response, 0, sizeof(response));
  RequestResult result = RequestRaw(response, method, url);
  if (!result.ok()) {
    ReleaseResponse(response);
    return result;
  }

  BindingProperty body;
  bool haveBody = false;
  if (response.streamRead != nullptr) {
    std::string text;
    if (!ReadStream(*this, response, text)) {
      result = RequestError(kStatusUnset, kErrorReadingStream, method, url, kStreamReadError);
    } else {
      BindingResult parsed = ReadJson(text);
      if (!parsed.ok) {
        result = RequestError(kStatusUnset, kErrorConverting, method, url, parsed.ErrorText());
      } else {
        body = std::move(parsed.property);
        haveBody = true;
      }
    }
  } else {
    HostResultRecord record;
    std::memset(&record, 0, sizeof(record));
    if (!HostToProperty(&record, body, response.result, kResultLabel)) {
      result = RequestError(kStatusUnset, kErrorConverting, method, url,
                            record.errorText != nullptr ? record.errorText : "");
    } else {
      haveBody = true;
    }
    Memory::Free(record.errorText);
    ReleaseHostValue(record.value);
  }

  if (haveBody) {
    BindingResult converted;
    if (!accept(converted, body)) {
      result = RequestError(kStatusUnset, kErrorConverting, method, url, converted.ErrorText());
    }
  }
  ReleaseResponse(response);
  return result;
}

PluginEventCore::RequestResult PluginEventCore::RequestWithParameters(uint32_t method, const std::string& url,
                                                                      const RequestParameters& parameters) {
  BindingProperty structure;
  structure.MakeStructure();
  for (const auto& parameter : parameters) structure.MemberRef(parameter.first) = parameter.second;

  QorHostValue value;
  std::memset(&value, 0, sizeof(value));
  if (!PropertyToHost(value, structure, registry_)) {
    ReleaseHostValue(value);
    return RequestError(kStatusBadRequest, kParametersNotConverted, method, url, "");
  }

  QorHostResponse response;
  std::memset(&response, 0, sizeof(response));
  std::vector<QorHostValue> arguments{value};
  RequestResult result = RequestRaw(response, method, url, std::move(arguments));
  ReleaseResponse(response);
  return result;
}

void PluginEventCore::Yield() {
  HostYieldBegin(kYieldLabel, 0);
  HostYieldRun();
  HostYieldEnd();
}

}  // namespace Kest
