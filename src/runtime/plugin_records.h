// The records every plug-in of this host exchanges on the event bus, with the
// fixed type identities under which the runtime registers them (owner
// "vclient"). Plain values; not synchronised.
#ifndef QOR_RUNTIME_PLUGIN_RECORDS_H
#define QOR_RUNTIME_PLUGIN_RECORDS_H

#include <cstdint>
#include <string>

#include "binding/binding_property.h"
#include "binding/static_type.h"

namespace Kest {

class BindingRegistry;

enum class PluginManagerState : int32_t { NotReady = 0, PluginsInitialized = 1 };

struct PluginManagerResource {
  PluginManagerState state = PluginManagerState::NotReady;
};

enum class PluginResourceEventType : int32_t { Create = 0, Update = 1, Delete = 2 };

// The members of a converted PluginResourceEvent that hold its uri and data.
constexpr char kEventUriMember[] = "uri";
constexpr char kEventDataMember[] = "data";

// A change of the resource at `uri`; `data` is empty for Delete.
struct PluginResourceEvent {
  std::string uri;
  PluginResourceEventType eventType = PluginResourceEventType::Create;
  BindingProperty data;
};

// One server-pushed LCDS message; `typeName` is the LCDS class name.
struct PluginLcdsEvent {
  std::string clientId;
  std::string subtopic;
  std::string typeName;
  BindingProperty body;
};

struct PluginLcdsResponse {
  std::string typeName;
  BindingProperty body;
};

struct PluginServiceProxyResponse {
  std::string uuid;
  std::string serviceName;
  std::string methodName;
  std::string payload;
  std::string status;
  std::string error;
};

// The namespace under which the runtime's own types and events are registered.
extern const char kRuntimeOwner[];  // "vclient"

// Built-in event names.
extern const char kServiceProxyUuidEventName[];    // "OnServiceProxyUuidEvent"
extern const char kServiceProxyMethodEventName[];  // "OnServiceProxyMethodEvent"
extern const char kServiceProxyAsyncEventName[];   // "OnServiceProxyAsyncEvent"
extern const char kLcdsEventName[];                // "OnLcdsEvent"

// Registers the seven record types above and then the five built-in events
// (OnJsonApiEvent, OnLcdsEvent, OnServiceProxyUuidEvent,
// OnServiceProxyMethodEvent, OnServiceProxyAsyncEvent), in that order.
// Registering twice changes nothing (the first registration of a name wins).
void RegisterRuntimeTypes(BindingRegistry& registry);

}  // namespace Kest

QOR_FIXED_TYPE_ID(Kest::PluginManagerState, 0xF4E3B901u)
QOR_FIXED_TYPE_ID(Kest::PluginManagerResource, 0xFA58397Cu)
QOR_FIXED_TYPE_ID(Kest::PluginResourceEventType, 0xDC24D2ADu)
QOR_FIXED_TYPE_ID(Kest::PluginResourceEvent, 0xA54F35FDu)
QOR_FIXED_TYPE_ID(Kest::PluginLcdsEvent, 0x739F2EF4u)
QOR_FIXED_TYPE_ID(Kest::PluginLcdsResponse, 0xF4476A4Fu)
QOR_FIXED_TYPE_ID(Kest::PluginServiceProxyResponse, 0x2C5E7588u)

#endif  // QOR_RUNTIME_PLUGIN_RECORDS_H
