// PluginLogTarget: the log target that hands every log line to the host's
// WriteLog entry once the host has taken logging over (Initialise). The host
// receives the level and the bare message; it decorates the line itself.
#ifndef QOR_RUNTIME_PLUGIN_LOG_TARGET_H
#define QOR_RUNTIME_PLUGIN_LOG_TARGET_H

#include <memory>

#include "logging/logger.h"
#include "qor/plugin_api.h"

namespace Kest {

extern const char kPluginLogTargetName[];  // "PluginLogTarget"
// The line format configured at hand-over (not applied to what the host gets).
extern const char kPluginLogLineFormat[];  // "#D| #L| #G| #M"

// Locks: no state of its own beyond the immutable HostApi pointer; delivery is
// serialised by the logger's lock, so Write may be called from any thread.
class PluginLogTarget : public LogTarget {
 public:
  // `api` must outlive the target (it lives until Shutdown returns).
  explicit PluginLogTarget(QorHostApi* api);
  ~PluginLogTarget() override;

  const char* ClassName() const override;
  // Calls WriteLog(api, level, message); the host's outcome is not checked.
  bool Write(const LogRecord& record) override;

  QorHostApi* Api() const { return api_; }

 private:
  QorHostApi* api_;
};

// Moves logging to the host unless a "PluginLogTarget" is already attached:
// detaches the three built-in targets, sets the minimum level to 0 and the
// suppressed categories to 4, and returns a new target configured with
// level 0, no category filters and kPluginLogLineFormat (which attaches it).
// Returns null when a PluginLogTarget was already attached; nothing changes
// then.
std::unique_ptr<PluginLogTarget> HandLoggingOverToHost(QorHostApi* api);

}  // namespace Kest

#endif  // QOR_RUNTIME_PLUGIN_LOG_TARGET_H
