// The namespace store of the configuration plug-in, the two readiness flags
// beside it and the lock that keeps readers away from a half-done update.
#ifndef QOR_PLATFORM_CONFIG_NAMESPACE_STORE_H
#define QOR_PLATFORM_CONFIG_NAMESPACE_STORE_H

#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "binding/binding_property.h"
#include "binding/handler_result.h"
#include "platform/locks.h"
#include "platform_config/change_walk.h"

namespace Kest {

// The two sources whose arrival makes the initial configuration complete.
enum class ConfigSource { kDynamicConfiguration, kLoginData };

// Locks: mutex_ guards root_, dynamicConfigurationArrived_ and
// loginDataArrived_. It is held for a whole update (staging, change walk,
// flags, including the events published meanwhile) and for each lookup's copy,
// so a lookup sees the store either before or after an update. It is
// recursive so that a host which answers a published event by calling one of
// the lookups on the same thread still gets the finished new store instead of
// a deadlock. Lookups may run on any number of threads at once; updates come
// one at a time from the host's event delivery.
class NamespaceStore {
 public:
  // The root starts as the empty value and both flags false. `publish`
  // receives every event of the change walk and the readiness signal.
  explicit NamespaceStore(ResourcePublisher publish);
  NamespaceStore(const NamespaceStore&) = delete;
  NamespaceStore& operator=(const NamespaceStore&) = delete;

  // Makes the root an empty structure unless it already is a structure.
  void Prepare();

  // Lookups. Each returns a copy, never a reference into the store, and never
  // inserts anything. Errors are 404 with "Could not find the namespace
  // \"<ns>\"" or "Could not find the key \"<ns>\":\"<key>\"".
  HandlerResult<BindingProperty> GetNamespaces() const;
  HandlerResult<BindingProperty> GetNamespace(const std::string& ns) const;
  HandlerResult<BindingProperty> GetNamespaceKey(const std::string& ns, const std::string& key) const;
  // True once both sources have arrived.
  bool InitialConfigurationComplete() const;

  // The two kinds of update. Both run under the lock, compare the store
  // before and after themselves and announce what differs (the events and
  // log lines of DiffAndAnnounce at the store level), then mark `source` as
  // arrived, which announces readiness the first time both have arrived.
  // What is announced is always found by the store, never said by the
  // caller. When staging the new content throws (out of memory), an ERROR
  // line names the failure and the store, the flags and the announcements
  // are exactly as before; when announcing throws, an ERROR line says so and
  // the store stays the new one. Each returns true when its change was
  // applied and announced (or its announcements failed as just said).

  // A full replacement. Each namespace of `ensured` that the store lacks is
  // first added to it as the empty value, unannounced: the store holds it
  // from then on, so a replacement that keeps it finds it on both sides.
  // Then `build(current, next)` makes the new store in `next`, which starts
  // as the empty value, reading whatever it needs of `current` (the store as
  // it is). `next` becomes the store and the old and new stores are compared
  // whole. When `build` returns false (a document it rejects), the new store
  // stays but nothing is announced, no flag changes and Replace returns false.
  using NamespaceList = std::initializer_list<std::string_view>;
  using BuildFn = std::function<bool(const BindingProperty& current, BindingProperty& next)>;
  bool Replace(ConfigSource source, NamespaceList ensured, const BuildFn& build);

  // A change to the namespaces `names` (a delta, login data): only those are
  // copied, changed, compared and announced, and nothing else can be
  // written. Each one is staged as a copy of its current value (Empty when
  // absent) and `change(name, staged)` runs on it, in name order; then the
  // staged values replace the current ones at once (absent namespaces are
  // created).
  using NamespaceNames = std::set<std::string_view>;
  using NamespaceChangeFn = std::function<void(std::string_view name, BindingProperty& staged)>;
  bool UpdateNamespaces(ConfigSource source, const NamespaceNames& names, const NamespaceChangeFn& change);

 private:
  // Marks `source` as arrived (SetInitialFlags). Requires mutex_.
  void MarkArrived(ConfigSource source);
  // Sets both flags; on the transition to both true logs "Initial
  // configuration complete" and publishes Update true on the readiness path.
  // Requires mutex_.
  void SetInitialFlags(bool dynamicConfiguration, bool loginData);

  const ResourcePublisher publish_;
  mutable Platform::RecursiveMutex mutex_;
  BindingProperty root_;
  bool dynamicConfigurationArrived_ = false;
  bool loginDataArrived_ = false;
};

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_NAMESPACE_STORE_H
