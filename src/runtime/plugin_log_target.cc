#include "runtime/plugin_log_target.h"

namespace Kest {

const char kPluginLogTargetName[] = "PluginLogTarget";
const char kPluginLogLineFormat[] = "#D| #L| #G| #M";

namespace {
constexpr uint64_t kHostSuppressedCategories = kCategoryXtr;
}  // namespace

PluginLogTarget::PluginLogTarget(QorHostApi* api) : api_(api) {}

PluginLogTarget::~PluginLogTarget() { Detach(); }

const char* PluginLogTarget::ClassName() const { return kPluginLogTargetName; }

bool PluginLogTarget::Write(const LogRecord& record) {
  if (api_ != nullptr && api_->writeLog != nullptr) {
    api_->writeLog(api_, static_cast<int32_t>(record.level), record.message != nullptr ? record.message : "");
  }
  return true;
}

std::unique_ptr<PluginLogTarget> HandLoggingOverToHost(QorHostApi* api) {
  if (Logger::FindAttachedTarget(kPluginLogTargetName) != nullptr) return nullptr;
  if (Logger::Exists()) {
    Logger::Detach(Logger::StdOutTarget());
    Logger::Detach(Logger::StdErrTarget());
    Logger::Detach(Logger::DebuggerTarget());
  }
  Logger::SetMinimumLevel(kLogOkay);
  Logger::SetSuppressedCategories(kHostSuppressedCategories);
  auto target = std::make_unique<PluginLogTarget>(api);
  target->Configure(Logger::MinimumLevel(), 0, 0, kPluginLogLineFormat);
  return target;
}

}  // namespace Kest
