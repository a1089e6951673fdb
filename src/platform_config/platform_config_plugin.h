// PlatformConfigPlugin: the client's dynamic platform configuration as a
// plug-in. It keeps the namespace store, fills it from server notifications
// and login data, serves it read-only under "/qor-platform-config/v1/" and
// announces every change and the readiness signal as resource events.
#ifndef QOR_PLATFORM_CONFIG_PLATFORM_CONFIG_PLUGIN_H
#define QOR_PLATFORM_CONFIG_PLATFORM_CONFIG_PLUGIN_H

#include <string>

#include "binding/binding_property.h"
#include "binding/handler_result.h"
#include "platform_config/dynamic_config.h"
#include "platform_config/namespace_store.h"
#include "runtime/plugin_base.h"
#include "runtime/plugin_records.h"

namespace Kest {

// Locks: the store's own lock (see NamespaceStore) guards the namespaces and
// the two readiness flags. The four endpoint handlers may run on any number
// of host threads at once, also while a notification is applied; the
// notification and login-data handlers, RegisterEndpoints and Start are
// called by the runtime one at a time.
class PlatformConfigPlugin : public PluginBase {
 public:
  PlatformConfigPlugin();
  ~PlatformConfigPlugin() override;

  // Registers the ClientDynamicConfig record (fields configs, delta,
  // compressed) as the DTO of the dynamic configuration class and the four
  // GET endpoints: namespaces, namespaces/{ns}, namespaces/{ns}/{key},
  // initial-configuration-complete.
  void RegisterEndpoints() override;
  // Makes the store an empty structure, subscribes to the two LCDS classes,
  // watches the login data packet (which may run HandleLoginDataPacket at
  // once) and publishes Create on the readiness path with the current
  // readiness. Returns true.
  bool Start() override;

  // Endpoint handlers; see NamespaceStore for results and errors.
  HandlerResult<BindingProperty> GetNamespaces() const;
  HandlerResult<BindingProperty> GetNamespace(const std::string& ns) const;
  HandlerResult<BindingProperty> GetNamespaceKey(const std::string& ns, const std::string& key) const;
  HandlerResult<bool> GetInitialConfigurationComplete() const;

  // Notification and login-data handlers (see dynamic_config.h and
  // login_data.h).
  void ApplyDynamicConfig(const ClientDynamicConfig& config);
  void HandleClientSystemStates(const BindingProperty& states);
  // Applies the event's data; a Delete arrives with the empty value.
  void HandleLoginDataPacket(const TypedResourceEvent<BindingProperty>& event);

 private:
  void Publish(PluginResourceEventType type, const std::string& uri, const BindingProperty* data);

  NamespaceStore store_;
};

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_PLATFORM_CONFIG_PLUGIN_H
