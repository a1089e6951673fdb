#include "runtime/telemetry_sender.h"

#include "dispatch/http_method.h"

namespace Kest {

const char kTelemetryPathPrefix[] = "/telemetry/v1/events/";

TelemetrySender::TelemetrySender(PluginEventCore* plugin) : plugin_(plugin) {}

TelemetrySender::~TelemetrySender() = default;

std::future<HandlerResult<void>> TelemetrySender::SendTelemetry(const std::string& eventName,
                                                                const RequestParameters& parameters) {
  std::promise<HandlerResult<void>> promise;
  std::future<HandlerResult<void>> future = promise.get_future();
  std::string url = kTelemetryPathPrefix + eventName;
  promise.set_value(plugin_->RequestWithParameters(kHttpPost, url, parameters));
  return future;
}

}  // namespace Kest
