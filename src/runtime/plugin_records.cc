#include "runtime/plugin_records.h"

#include "binding/function_descriptor.h"
#include "binding/native_types.h"
#include "binding/type_registry.h"
#include "runtime/channel_name.h"

namespace Kest {

const char kRuntimeOwner[] = "vclient";
const char kLcdsEventName[] = "OnLcdsEvent";

namespace {

struct BuiltinEvent {
  const char* name;
  const StaticType* payload;
  const char* description;
};

void RegisterRuntimeEvent(BindingRegistry& registry, const BuiltinEvent& event) {
  BindingEventDescriptor descriptor;
  descriptor.name = event.name;
  descriptor.nameSpace = kRuntimeOwner;
  descriptor.description = event.description;
  descriptor.payloadType.code = kTypeStruct;
  descriptor.payloadType.descriptor = registry.FindType(event.payload->typeId);
  descriptor.payloadStaticType = event.payload;
  registry.RegisterEvent(std::move(descriptor));
}

}  // namespace

void RegisterRuntimeTypes(BindingRegistry& registry) {
  RegisterEnum<PluginManagerState>(registry, "PluginManagerState")
      .NameSpace(kRuntimeOwner)
      .Value("NotReady", PluginManagerState::NotReady)
      .Value("PluginsInitialized", PluginManagerState::PluginsInitialized);
  RegisterStruct<PluginManagerResource>(registry, "PluginManagerResource")
      .NameSpace(kRuntimeOwner)
      .Field("state", &PluginManagerResource::state);
  RegisterEnum<PluginResourceEventType>(registry, "PluginResourceEventType")
      .NameSpace(kRuntimeOwner)
      .Value("Create", PluginResourceEventType::Create)
      .Value("Update", PluginResourceEventType::Update)
      .Value("Delete", PluginResourceEventType::Delete);
  RegisterStruct<PluginResourceEvent>(registry, "PluginResourceEvent")
      .NameSpace(kRuntimeOwner)
      .Field(kEventUriMember, &PluginResourceEvent::uri)
      .Field("eventType", &PluginResourceEvent::eventType)
      .Field(kEventDataMember, &PluginResourceEvent::data);
  RegisterStruct<PluginLcdsEvent>(registry, "PluginLcdsEvent")
      .NameSpace(kRuntimeOwner)
      .Field("clientId", &PluginLcdsEvent::clientId)
      .Field("subtopic", &PluginLcdsEvent::subtopic)
      .Field("typeName", &PluginLcdsEvent::typeName)
      .Field("body", &PluginLcdsEvent::body);
  RegisterStruct<PluginLcdsResponse>(registry, "PluginLcdsResponse")
      .NameSpace(kRuntimeOwner)
      .Field("typeName", &PluginLcdsResponse::typeName)
      .Field("body", &PluginLcdsResponse::body);
  RegisterStruct<PluginServiceProxyResponse>(registry, "PluginServiceProxyResponse")
      .NameSpace(kRuntimeOwner)
      .Field("uuid", &PluginServiceProxyResponse::uuid)
      .Field("serviceName", &PluginServiceProxyResponse::serviceName)
      .Field("methodName", &PluginServiceProxyResponse::methodName)
      .Field("payload", &PluginServiceProxyResponse::payload)
      .Field("status", &PluginServiceProxyResponse::status)
      .Field("error", &PluginServiceProxyResponse::error);

  const BuiltinEvent events[] = {
      {kJsonApiEventName, StaticTypeOf<PluginResourceEvent>(), "Fired when a resource is changed."},
      {kLcdsEventName, StaticTypeOf<PluginLcdsEvent>(), "Fired when a message is received over the LCDS connection."},
      {kServiceProxyUuidEventName, StaticTypeOf<PluginServiceProxyResponse>(),
       "Fired when a uuid-based service proxy message is received."},
      {kServiceProxyMethodEventName, StaticTypeOf<PluginServiceProxyResponse>(),
       "Fired when a method-based service proxy message is received."},
      {kServiceProxyAsyncEventName, StaticTypeOf<PluginServiceProxyResponse>(),
       "Fired when an async service proxy message is received."},
  };
  for (const BuiltinEvent& event : events) RegisterRuntimeEvent(registry, event);
}

}  // namespace Kest
