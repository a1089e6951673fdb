// LCDS subscriptions: DTO declarations, the LCDS dispatch and its jobs.
#include "logging/format.h"
#include "logging/log.h"
#include "runtime/channel_name.h"
#include "runtime/plugin_event_core.h"
#include "serialization/json.h"

namespace Kest {

namespace {
const char kSubscribingTrace[] = "%s: Subscribing to LCDS event: %s";
const char kConversionTrace[] = "%s: Couldn't convert LCDS DTO %s to C++ from %s";
const char kJobName[] = "Event: OnLcdsEvent (%1)";
constexpr uint32_t kLcdsFlag = 1;
}  // namespace

void PluginEventCore::RecordLcdsDto(const std::string& className, const std::string& typeName, uint32_t typeId) {
  dtoClassByTypeName_[typeName] = className;
  dtoClassByTypeId_[typeId] = className;
}

std::string PluginEventCore::LcdsClassOfType(const std::string& typeName) const {
  auto found = dtoClassByTypeName_.find(typeName);
  return found == dtoClassByTypeName_.end() ? std::string() : found->second;
}

void PluginEventCore::SubscribeLcds(const std::string& className,
                                    std::function<void(const BindingProperty&)> handler) {
  SubscribeLcdsWrapper(className, [handler](const PluginLcdsEvent& event) {
    BindingProperty body = event.body;
    if (handler) handler(body);
  });
}

void PluginEventCore::SubscribeLcdsWrapper(const std::string& className, LcdsHandler wrapper) {
  lcdsHandlers_[className] = std::move(wrapper);
  std::string name = LcdsEventName(className);
  Trace(kSubscribingTrace, shortName_.c_str(), name.c_str());
  RegisterEventHandler(name, LcdsHandler([this](const PluginLcdsEvent& event) { DispatchLcdsEvent(event); }),
                       kLcdsFlag);
}

void PluginEventCore::TraceLcdsConversionFailure(const std::string& className, const BindingProperty& body) const {
  std::string text = WriteJson(body, nullptr, registry_);
  Trace(kConversionTrace, shortName_.c_str(), className.c_str(), text.c_str());
}

void PluginEventCore::DispatchLcdsEvent(const PluginLcdsEvent& event) {
  auto wait = lcdsWaits_.find(event.typeName);
  if (wait != lcdsWaits_.end()) {
    wait->second.promise.set_value(event);
    lcdsWaits_.erase(wait);
    return;
  }
  if (lcdsHandlers_.count(event.typeName) == 0) return;

  // Handled on a later host turn, never inside the trampoline.
  PluginLcdsEvent copy = event;
  PostJob(
      FormatMessage(kJobName, {event.typeName}),
      [this, copy]() {
        auto found = lcdsHandlers_.find(copy.typeName);
        if (found == lcdsHandlers_.end()) return;
        LcdsHandler handler = found->second;
        if (handler) handler(copy);
      },
      std::chrono::steady_clock::now());
}

std::shared_future<PluginLcdsEvent> PluginEventCore::WaitForLcdsMessage(const std::string& className) {
  auto found = lcdsWaits_.find(className);
  if (found != lcdsWaits_.end()) return found->second.future;
  LcdsWait& wait = lcdsWaits_[className];
  wait.future = wait.promise.get_future().share();
  return wait.future;
}

bool PluginEventCore::HasLcdsHandler(const std::string& className) const {
  return lcdsHandlers_.count(className) != 0;
}

}  // namespace Kest
