// Resource subscriptions, the event trampolines, watchers and publishing.
#include <cstddef>
#include <cstring>
#include <mutex>

#include "binding/host_value.h"
#include "dispatch/http_method.h"
#include "logging/log.h"
#include "platform/allocation.h"
#include "platform/locks.h"
#include "runtime/channel_name.h"
#include "runtime/host_handles.h"
#include "runtime/plugin_event_core.h"

namespace Kest {

namespace {
const char kResultLabel[] = "<result>";
const char kSubscribingTrace[] = "%s: Subscribing to event: %s";
const char kUnsubscribingTrace[] = "%s: Unsubscribing to event: %s";
const char kPayloadTrace[] = "%s: Couldn't convert payload %s for event %s: %s";
const char kHandlingTrace[] = "%s: Handling event %s";
const char kSendingTrace[] = "%s: Sending event: %s";
const char kResourceTrace[] = "Couldn't convert resource %s to C++ while handling update for URL: %s";
constexpr uint32_t kResourceFlag = 0;
constexpr uint32_t kStatusUnset = 0;
}  // namespace

std::string PluginEventCore::ChannelName(const std::string& uri) const {
  return Kest::ChannelName(uri, shortName_);
}

void PluginEventCore::Subscribe(const std::string& uri) {
  std::string name = ChannelName(uri);
  int32_t& count = subscriptionCounts_[name];
  ++count;
  if (count != 1) return;
  Trace(kSubscribingTrace, shortName_.c_str(), name.c_str());
  RegisterEventHandler(name, ResourceHandler([this](const PluginResourceEvent& event) {
                         DispatchResourceEvent(event);
                       }),
                       kResourceFlag);
}

void PluginEventCore::Unsubscribe(const std::string& uri) {
  std::string name = ChannelName(uri);
  int32_t& count = subscriptionCounts_[name];
  --count;
  if (count != 0) return;
  HostUnsubscribeEvent(name.c_str(), pluginHandle_);
  eventHandlers_.erase(name);
  Trace(kUnsubscribingTrace, shortName_.c_str(), name.c_str());
}

void PluginEventCore::RegisterAnyHandler(const std::string& name, AnyHandler handler,
                                         QorEventTrampolineFn trampoline, uint32_t flag) {
  eventHandlers_[name] = std::make_shared<AnyHandler>(std::move(handler));
  HostSubscribeEvent(name.c_str(), pluginHandle_, trampoline, this, flag);
}

void PluginEventCore::RegisterEventHandler(const std::string& name, ResourceHandler handler, uint32_t flag) {
  RegisterAnyHandler(name, AnyHandler(std::move(handler)), &Trampoline<PluginResourceEvent>, flag);
}

void PluginEventCore::RegisterEventHandler(const std::string& name, LcdsHandler handler, uint32_t flag) {
  RegisterAnyHandler(name, AnyHandler(std::move(handler)), &Trampoline<PluginLcdsEvent>, flag);
}

void PluginEventCore::RegisterEventHandler(const std::string& name, ServiceProxyHandler handler, uint32_t flag) {
  RegisterAnyHandler(name, AnyHandler(std::move(handler)), &Trampoline<PluginServiceProxyResponse>, flag);
}

template <class Record>
void QOR_CALL PluginEventCore::Trampoline(const QorHostEvent* event) {
  if (event == nullptr || event->context == nullptr) return;
  // Nothing may unwind into the host.
  try {
    // A host that still delivers after Shutdown holds a dangling context.
    if (!HostHandles::IsLive(event->context)) {
      ReportHostMistake(kIgnoredEvent, event->name != nullptr ? event->name : "");
      return;
    }
    PluginEventCore* core = static_cast<PluginEventCore*>(event->context);
    core->DeliverEvent<Record>(*event, StaticTypeOf<Record>()->name);
  } catch (...) {
    ReportStoppedException("an event handler");
  }
}

template <class Record>
void PluginEventCore::DeliverEvent(const QorHostEvent& event, const char* displayName) {
  if (event.name == nullptr) return;
  auto found = eventHandlers_.find(event.name);
  if (found == eventHandlers_.end()) return;
  // The handler may unsubscribe itself; keep it alive until it returns.
  std::shared_ptr<AnyHandler> holder = found->second;

  BindingProperty value;
  HostResultRecord record;
  std::memset(&record, 0, sizeof(record));
  if (!HostToProperty(&record, value, event.payload, kResultLabel)) {
    Trace(kPayloadTrace, shortName_.c_str(), displayName, event.name,
          record.errorText != nullptr ? record.errorText : "");
    Memory::Free(record.errorText);
    ReleaseHostValue(record.value);
    return;
  }
  Record payload;
  BindingResult converted;
  if (registry_ == nullptr ||
      !ConvertFromProperty(converted, payload, value, kResultLabel, *registry_)) {
    Trace(kPayloadTrace, shortName_.c_str(), displayName, event.name, std::string(converted.ErrorText()).c_str());
    return;
  }
  Trace(kHandlingTrace, shortName_.c_str(), event.name);
  const auto* handler = std::get_if<std::function<void(const Record&)>>(holder.get());
  // A handler of another payload type under this name, or an empty one, is
  // a programming error; the event is dropped rather than crashing the host.
  if (handler != nullptr && *handler) (*handler)(payload);
}

void PluginEventCore::DispatchResourceEvent(const PluginResourceEvent& event) {
  std::string uri = event.uri;
  if (uri.empty() || uri[0] != '/') uri.insert(uri.begin(), '/');

  // Handlers may add or replace watchers: collect first, then call.
  std::vector<ResourceHandler> handlers;
  auto exact = exactWatchers_.find(uri);
  if (exact != exactWatchers_.end()) handlers.push_back(exact->second);
  for (const auto& pattern : patternWatchers_) {
    if (MatchesResourcePattern(pattern.first, uri)) handlers.push_back(pattern.second);
  }
  for (const ResourceHandler& handler : handlers) {
    if (handler) handler(event);
  }
}

void PluginEventCore::WatchResource(const std::string& uri, ResourceHandler handler) {
  bool pattern = uri.find('*') != std::string::npos;
  (pattern ? patternWatchers_ : exactWatchers_)[uri] = handler;
  Subscribe(uri);
  if (pattern) return;

  HandlerResult<BindingProperty> current = Request<BindingProperty>(kHttpGet, uri);
  if (!current.ok() || !handler) return;
  PluginResourceEvent event;
  event.uri = uri;
  event.eventType = PluginResourceEventType::Create;
  event.data = std::move(current.value());
  handler(event);
}

void PluginEventCore::TraceResourceConversionFailure(const char* displayName, const std::string& uri) const {
  Trace(kResourceTrace, displayName, uri.c_str());
}

void PluginEventCore::SendResourceData(PluginResourceEventType type, const std::string& uri,
                                       const BindingProperty* data) {
  PublishResourceEvent(kJsonApiEventName, uri, type, data, 0);
}

void PluginEventCore::SendResourceEvent(PluginResourceEventType type, const std::string& uri,
                                        const BindingProperty& data) {
  SendResourceData(type, uri, &data);
}

void PluginEventCore::SendResourceEvent(PluginResourceEventType type, const std::string& uri, bool data) {
  BindingProperty value;
  value.SetBool(data);
  SendResourceData(type, uri, &value);
}

void PluginEventCore::SendResourceEvent(PluginResourceEventType type, const std::string& uri) {
  SendResourceData(type, uri, nullptr);
}

PluginEventCore::RequestResult PluginEventCore::FireEvent(const std::string& name, const PluginResourceEvent& event,
                                                          uint32_t word) {
  return PublishResourceEvent(name, event.uri, event.eventType, &event.data, word);
}

PluginEventCore::RequestResult PluginEventCore::PublishResourceEvent(const std::string& name, const std::string& uri,
                                                                     PluginResourceEventType type,
                                                                     const BindingProperty* data, uint32_t word) {
  if (registry_ == nullptr) return ErrorResult(kStatusUnset, "");
  QorHostEvent hostEvent;
  std::memset(&hostEvent, 0, sizeof(hostEvent));
  std::string error;
  if (!ConvertEventRecord(hostEvent.payload, uri, type, &error)) {
    ReleaseHostValue(hostEvent.payload);
    return ErrorResult(kStatusUnset, error);
  }
  const ChannelNameText channel(uri, shortName_);
  Trace(kSendingTrace, shortName_.c_str(), channel.c_str());

  if (data != nullptr && !data->IsEmpty() && !AttachEventData(hostEvent.payload, *data)) {
    ReleaseHostValue(hostEvent.payload);
    return ErrorResult(kStatusUnset, "");
  }
  hostEvent.name = channel.c_str();
  hostEvent.word = word;
  hostEvent.context = nullptr;
  HostPublishEvent(&hostEvent);
  if (channel.view() != name) {
    hostEvent.name = name.c_str();
    HostPublishEvent(&hostEvent);
  }
  ReleaseHostValue(hostEvent.payload);
  return RequestResult();
}

bool PluginEventCore::ConvertEventRecord(QorHostValue& destination, const std::string& uri,
                                         PluginResourceEventType type, std::string* error) {
  // The record goes through the registry once per event type, with an empty
  // uri and data; each event then gets its own uri and data written straight
  // into the converted host value (and AttachEventData). The host receives
  // the same value as from converting the whole record, without a tree per
  // event and without copying the data twice on the way.
  //
  // convert: the record for `recordUri` without data, through the registry.
  auto convert = [&](const std::string& recordUri, BindingProperty& out) {
    PluginResourceEvent record;
    record.uri = recordUri;
    record.eventType = type;
    BindingResult converted;
    if (!ConvertToProperty(converted, record, *registry_)) {
      *error = std::string(converted.ErrorText());
      return false;
    }
    out.TakeFrom(converted.property);
    return true;
  };
  const size_t typeIndex = static_cast<size_t>(type);
  if (typeIndex >= kConvertedRecordTypeCount) {
    BindingProperty record;
    return convert(uri, record) && PropertyToHost(destination, record, registry_);
  }
  {
    std::lock_guard<Platform::Mutex> lock(convertedRecordLock_);
    BindingProperty& cached = convertedRecordByType_[typeIndex];
    if (cached.IsEmpty()) {
      if (!convert(std::string(), cached)) return false;
      // The uri is written per event below: the cached record's own stays
      // empty, so that converting it allocates no text that is replaced at once.
      if (cached.FindMember(kEventUriMember) != nullptr) cached.MemberRef(kEventUriMember).Clear();
    }
    PropertyToHost(destination, cached, registry_);
  }
  QorHostValue text;
  std::memset(&text, 0, sizeof(text));
  SetOwnedHostString(text, uri);
  return ReplaceEntryValue(destination, kEventUriMember, text);
}

bool PluginEventCore::AttachEventData(QorHostValue& record, const BindingProperty& data) const {
  QorHostValue value;
  std::memset(&value, 0, sizeof(value));
  PropertyToHost(value, data, registry_);
  return ReplaceEntryValue(record, kEventDataMember, value);
}

bool PluginEventCore::ReplaceEntryValue(QorHostValue& record, const char* name, QorHostValue& value) {
  if (record.type == QOR_HOST_VALUE_STRUCTURE) {
    QorHostStructureEntry* entries = record.payload.structure.entries;
    const uint32_t count = record.payload.structure.count;
    for (uint32_t i = 0; i < count; ++i) {
      const char* entryName = entries[i].name;
      if (entryName == nullptr || std::strcmp(entryName, name) != 0) continue;
      // Entries are packed: the value is released and replaced through a
      // properly aligned copy.
      unsigned char* slot = reinterpret_cast<unsigned char*>(entries + i) + offsetof(QorHostStructureEntry, value);
      QorHostValue old;
      std::memcpy(&old, slot, sizeof(old));
      ReleaseHostValue(old);
      std::memcpy(slot, &value, sizeof(value));
      return true;
    }
  }
  ReleaseHostValue(value);
  return false;
}

void PluginEventCore::Stop() {
  for (const auto& entry : eventHandlers_) HostUnsubscribeEvent(entry.first.c_str(), pluginHandle_);
  eventHandlers_.clear();
  lcdsHandlers_.clear();
  {
    std::lock_guard<Platform::RecursiveMutex> lock(proxyLock_);
    pendingServiceProxyRequests_.clear();
    asyncServiceProxyHandlers_.clear();
    serviceProxyResponses_.clear();
  }
  exactWatchers_.clear();
  patternWatchers_.clear();
}

int32_t PluginEventCore::SubscriptionCount(const std::string& channel) const {
  auto found = subscriptionCounts_.find(channel);
  return found == subscriptionCounts_.end() ? 0 : found->second;
}

bool PluginEventCore::HasEventHandler(const std::string& name) const {
  return eventHandlers_.count(name) != 0;
}

}  // namespace Kest
