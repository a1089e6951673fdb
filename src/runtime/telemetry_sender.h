// TelemetrySender: posts telemetry events to the host's telemetry endpoint on
// behalf of a plug-in. Created by Initialise, owned by the plug-in object.
#ifndef QOR_RUNTIME_TELEMETRY_SENDER_H
#define QOR_RUNTIME_TELEMETRY_SENDER_H

#include <future>
#include <string>

#include "binding/handler_result.h"
#include "runtime/plugin_event_core.h"

namespace Kest {

extern const char kTelemetryPathPrefix[];  // "/telemetry/v1/events/"

// No state beyond the immutable back pointer; SendTelemetry may be called from
// any thread (it is one synchronous request).
class TelemetrySender {
 public:
  // `plugin` must outlive the sender (the plug-in owns it).
  explicit TelemetrySender(PluginEventCore* plugin);
  virtual ~TelemetrySender();

  // POSTs `parameters` as one structure argument to "/telemetry/v1/events/"
  // followed by `eventName` (not escaped). Blocks until the host answers; the
  // returned future is always ready and holds the request's result.
  virtual std::future<HandlerResult<void>> SendTelemetry(const std::string& eventName,
                                                         const RequestParameters& parameters);

 private:
  PluginEventCore* plugin_;
};

}  // namespace Kest

#endif  // QOR_RUNTIME_TELEMETRY_SENDER_H
