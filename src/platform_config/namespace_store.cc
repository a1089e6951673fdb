#include "platform_config/namespace_store.h"

#include <exception>
#include <utility>
#include <vector>

#include "logging/format.h"
#include "logging/log.h"
#include "platform_config/config_texts.h"

namespace Kest {

NamespaceStore::NamespaceStore(ResourcePublisher publish) : publish_(std::move(publish)) {}

void NamespaceStore::Prepare() {
  std::lock_guard<Platform::RecursiveMutex> lock(mutex_);
  root_.MakeStructure();
}

HandlerResult<BindingProperty> NamespaceStore::GetNamespaces() const {
  std::lock_guard<Platform::RecursiveMutex> lock(mutex_);
  return BindingProperty(root_);
}

HandlerResult<BindingProperty> NamespaceStore::GetNamespace(const std::string& ns) const {
  std::lock_guard<Platform::RecursiveMutex> lock(mutex_);
  const BindingProperty* space = root_.FindMember(ns);
  if (space == nullptr) return NotFound(FormatMessage(ConfigText::kNamespaceNotFound, {ns}));
  return BindingProperty(*space);
}

HandlerResult<BindingProperty> NamespaceStore::GetNamespaceKey(const std::string& ns, const std::string& key) const {
  std::lock_guard<Platform::RecursiveMutex> lock(mutex_);
  const BindingProperty* space = root_.FindMember(ns);
  if (space == nullptr) return NotFound(FormatMessage(ConfigText::kNamespaceNotFound, {ns}));
  const BindingProperty* value = space->FindMember(key);
  if (value == nullptr) return NotFound(FormatMessage(ConfigText::kKeyNotFound, {ns, key}));
  return BindingProperty(*value);
}

bool NamespaceStore::InitialConfigurationComplete() const {
  std::lock_guard<Platform::RecursiveMutex> lock(mutex_);
  return dynamicConfigurationArrived_ && loginDataArrived_;
}

bool NamespaceStore::Replace(ConfigSource source, NamespaceList ensured, const BuildFn& build) {
  std::lock_guard<Platform::RecursiveMutex> lock(mutex_);
  const bool wasStructure = root_.Kind() == BindingPropertyKind::Structure;
  std::vector<std::string_view> added;  // by `ensured`, taken out again on failure
  BindingProperty next;
  bool announce = false;
  try {
    for (std::string_view name : ensured) {
      if (root_.HasMember(name)) continue;
      added.push_back(name);
      root_.MemberRef(name);
    }
    announce = build(root_, next);
  } catch (const std::exception& error) {
    // Out of memory (or a container's length limit) part-way through: the
    // store keeps every byte it had.
    for (std::string_view name : added) root_.EraseMember(name);
    if (!wasStructure) root_.Clear();
    Log(kLogError, kCategoryDbg, ConfigText::kLogUpdateFailed, error.what());
    return false;
  }
  BindingProperty old;
  old.TakeFrom(root_);  // all three are roots: constant time, no allocation
  root_.TakeFrom(next);
  if (!announce) return false;
  try {
    DiffAndAnnounce(old, root_, std::string(), publish_);
    MarkArrived(source);
  } catch (const std::exception& error) {
    // The store is already the new one; only announcements were lost.
    Log(kLogError, kCategoryDbg, ConfigText::kLogAnnounceFailed, error.what());
  }
  return true;
}

bool NamespaceStore::UpdateNamespaces(ConfigSource source, const NamespaceNames& names,
                                      const NamespaceChangeFn& change) {
  std::lock_guard<Platform::RecursiveMutex> lock(mutex_);
  // Staged values live in the store's own arena, so that putting them in
  // place is an exchange that cannot fail. After the exchange they hold the
  // old values for the walk; they go before anything else touches the store.
  std::vector<BindingProperty> staged;
  std::vector<std::string_view> created;  // inserted for the exchange, in name order
  std::vector<NamespaceChange> changes;
  const bool wasStructure = root_.Kind() == BindingPropertyKind::Structure;
  try {
    staged.reserve(names.size());
    created.reserve(names.size());
    changes.reserve(names.size());
    root_.MakeStructure();
    for (std::string_view name : names) {
      staged.emplace_back();
      BindingProperty& value = staged.back();
      value.ShareArenaOf(root_);
      if (const BindingProperty* current = root_.FindMember(name)) value.CopyFromDisjoint(*current);
      change(name, value);
    }
    for (std::string_view name : names) {
      if (root_.HasMember(name)) continue;
      root_.MemberRef(name);
      created.push_back(name);
    }
  } catch (const std::exception& error) {
    // Out of memory part-way through: the store keeps every byte it had.
    // The staged values go first: they live in the store's arena.
    staged.clear();
    for (std::string_view name : created) root_.EraseMember(name);
    if (!wasStructure) root_.Clear();
    Log(kLogError, kCategoryDbg, ConfigText::kLogUpdateFailed, error.what());
    return false;
  }
  size_t index = 0;
  size_t nextCreated = 0;
  for (std::string_view name : names) {
    BindingProperty& current = root_.MemberRef(name);  // present: a lookup
    current.ExchangeWith(staged[index]);
    const bool isNew = nextCreated < created.size() && created[nextCreated] == name;
    if (isNew) ++nextCreated;
    changes.push_back(NamespaceChange{name, isNew ? nullptr : &staged[index], &current});
    ++index;
  }
  try {
    AnnounceNamespaceChanges(changes, root_, publish_);
    MarkArrived(source);
  } catch (const std::exception& error) {
    // The store is already the new one; only announcements were lost.
    Log(kLogError, kCategoryDbg, ConfigText::kLogAnnounceFailed, error.what());
  }
  return true;
}

void NamespaceStore::MarkArrived(ConfigSource source) {
  if (source == ConfigSource::kDynamicConfiguration) {
    SetInitialFlags(true, loginDataArrived_);
  } else {
    SetInitialFlags(dynamicConfigurationArrived_, true);
  }
}

void NamespaceStore::SetInitialFlags(bool dynamicConfiguration, bool loginData) {
  bool wasComplete = dynamicConfigurationArrived_ && loginDataArrived_;
  dynamicConfigurationArrived_ = dynamicConfiguration;
  loginDataArrived_ = loginData;
  if (wasComplete || !(dynamicConfigurationArrived_ && loginDataArrived_)) return;
  Log(kLogAlways, kCategoryDbg, "%s", ConfigText::kLogInitialConfigurationComplete);
  BindingProperty ready;
  ready.SetBool(true);
  publish_(PluginResourceEventType::Update, ConfigText::kReadinessPath, &ready);
}

}  // namespace Kest
