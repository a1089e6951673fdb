// The namespace store of the configuration plug-in, the two readiness flags
// beside it and the lock that keeps readers away from a half-done update.
#ifndef QOR_PLATFORM_CONFIG_NAMESPACE_STORE_H
#define QOR_PLATFORM_CONFIG_NAMESPACE_STORE_H

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "binding/binding_property.h"
#include "binding/handler_result.h"
#include "platform/locks.h"
#include "platform_config/change_walk.h"

namespace Kest {

// The two sources whose arrival makes the initial configuration complete.
enum class ConfigSource { kDynamicConfiguration, kLoginData };

// Locks: mutex_ guards root_, dynamicConfigurationArrived_ and
// loginDataArrived_. It is held for a whole update (copy, change, change walk,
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

  // One update. Under the lock: `oldStore` becomes a deep copy of the root,
  // then `change(oldStore, root)` runs on a second copy, which becomes the
  // root when it returns. When it returns true the difference is announced
  // (DiffAndAnnounce at the store level) and `source` is marked as arrived,
  // which announces readiness the first time both have arrived. When it
  // returns false, whatever it did to the root stays but nothing is announced
  // and no flag changes. `change` may also adjust `oldStore` (to hide a change
  // from the walk). When copying or `change` throws (out of memory), an ERROR
  // line names the failure and the store, the flags and the announcements are
  // exactly as before; when announcing throws, an ERROR line says so and the
  // store stays the new one. Returns whether the change was applied.
  // `start` says what `change` needs, so that nothing is copied in vain.
  enum class UpdateStart {
    kCopy,               // as described above
    kEmpty,              // `change` builds the root from nothing (it empties
                         // it first): the root starts as the empty value
    kCopyOldUntouched,   // `change` never touches `oldStore`: the store itself
                         // becomes the old copy (moved, not copied) and is put
                         // back as it was when copying or `change` throws
    kEmptyOldUntouched,  // both: the root starts empty and the store itself
                         // becomes the old copy
  };
  using Change = std::function<bool(BindingProperty& oldStore, BindingProperty& root)>;
  // `touched`, when given, names every namespace `change` may alter: the walk
  // compares only those (the others are the same in both by construction).
  using NamespaceNames = std::set<std::string, std::less<>>;
  bool Update(ConfigSource source, const Change& change, UpdateStart start = UpdateStart::kCopy,
              const NamespaceNames* touched = nullptr);

  // An update confined to the namespaces `names` (a delta): only those are
  // copied, changed, compared and announced. Under the lock, each one is
  // staged as a copy of its current value (Empty when absent) and
  // `change(name, staged)` runs on it, in name order; then the staged values
  // replace the current ones at once (absent namespaces are created), the
  // change is announced as Update would announce it, and `source` is marked
  // as arrived. When staging throws (out of memory), an ERROR line names the
  // failure and the store, the flags and the announcements are exactly as
  // before.
  using NamespaceChangeFn = std::function<void(std::string_view name, BindingProperty& staged)>;
  bool UpdateNamespaces(ConfigSource source, const NamespaceNames& names, const NamespaceChangeFn& change);

  // Whether the store has a member named `ns` (whatever its value).
  bool HasNamespace(std::string_view ns) const;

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
