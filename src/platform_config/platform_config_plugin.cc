#include "platform_config/platform_config_plugin.h"

#include <functional>

#include "platform_config/config_texts.h"
#include "platform_config/login_data.h"

namespace Kest {

PlatformConfigPlugin::PlatformConfigPlugin()
    : store_([this](PluginResourceEventType type, const std::string& uri, const BindingProperty* data) {
        Publish(type, uri, data);
      }) {}

PlatformConfigPlugin::~PlatformConfigPlugin() = default;

void PlatformConfigPlugin::RegisterEndpoints() {
  RegisterLcdsDto<ClientDynamicConfig>(ConfigText::kDynamicConfigClass, ConfigText::kDynamicConfigTypeName)
      .Field(ConfigText::kConfigsField, &ClientDynamicConfig::configs)
      .Field(ConfigText::kDeltaField, &ClientDynamicConfig::delta)
      .Field(ConfigText::kCompressedField, &ClientDynamicConfig::compressed);

  RegisterGet(ConfigText::kNamespacesPath, &PlatformConfigPlugin::GetNamespaces);
  RegisterGet(ConfigText::kNamespacePathTemplate, &PlatformConfigPlugin::GetNamespace, {"ns"});
  RegisterGet(ConfigText::kNamespaceKeyPathTemplate, &PlatformConfigPlugin::GetNamespaceKey, {"ns", "key"});
  RegisterGet(ConfigText::kReadinessPath, &PlatformConfigPlugin::GetInitialConfigurationComplete);
}

bool PlatformConfigPlugin::Start() {
  store_.Prepare();
  SubscribeLcds<ClientDynamicConfig>(
      ConfigText::kDynamicConfigClass,
      std::function<void(const ClientDynamicConfig&)>([this](const ClientDynamicConfig& config) {
        ApplyDynamicConfig(config);
      }));
  SubscribeLcds(ConfigText::kClientSystemStatesClass,
                std::function<void(const BindingProperty&)>([this](const BindingProperty& states) {
                  HandleClientSystemStates(states);
                }));
  // The typed form hands a Delete over with the empty value, whatever data
  // the event carries.
  WatchResourceAs<BindingProperty>(
      ConfigText::kLoginDataPacketPath,
      [this](const TypedResourceEvent<BindingProperty>& event) { HandleLoginDataPacket(event); });
  SendResourceEvent(PluginResourceEventType::Create, ConfigText::kReadinessPath, store_.InitialConfigurationComplete());
  return true;
}

HandlerResult<BindingProperty> PlatformConfigPlugin::GetNamespaces() const { return store_.GetNamespaces(); }

HandlerResult<BindingProperty> PlatformConfigPlugin::GetNamespace(const std::string& ns) const {
  return store_.GetNamespace(ns);
}

HandlerResult<BindingProperty> PlatformConfigPlugin::GetNamespaceKey(const std::string& ns,
                                                                     const std::string& key) const {
  return store_.GetNamespaceKey(ns, key);
}

HandlerResult<bool> PlatformConfigPlugin::GetInitialConfigurationComplete() const {
  return store_.InitialConfigurationComplete();
}

void PlatformConfigPlugin::ApplyDynamicConfig(const ClientDynamicConfig& config) {
  Kest::ApplyDynamicConfig(store_, config);
}

void PlatformConfigPlugin::HandleClientSystemStates(const BindingProperty& states) {
  ApplyClientSystemStates(store_, states);
}

void PlatformConfigPlugin::HandleLoginDataPacket(const TypedResourceEvent<BindingProperty>& event) {
  ApplyLoginDataPacket(store_, event.data);
}

void PlatformConfigPlugin::Publish(PluginResourceEventType type, const std::string& uri, const BindingProperty* data) {
  if (data == nullptr) {
    SendResourceEvent(type, uri);
  } else {
    SendResourceEvent(type, uri, *data);
  }
}

}  // namespace Kest
