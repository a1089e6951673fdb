#include "platform_config/change_walk.h"

#include "logging/log.h"
#include "platform_config/config_texts.h"

namespace Kest {

namespace {

using Type = PluginResourceEventType;

std::string NamespaceUri(std::string_view ns) {
  std::string uri(ConfigText::kNamespacesPath);
  uri += '/';
  uri.append(ns.data(), ns.size());
  return uri;
}

// The uris of one namespace's keys, built in one buffer that each key reuses.
class KeyUris {
 public:
  explicit KeyUris(const std::string& ns) : uri_(NamespaceUri(ns)) {
    uri_ += '/';
    prefix_ = uri_.size();
  }
  const std::string& For(std::string_view key) {
    uri_.resize(prefix_);
    uri_.append(key.data(), key.size());
    return uri_;
  }

 private:
  std::string uri_;
  size_t prefix_ = 0;
};

// The key level of namespace `ns`.
bool WalkKeys(const BindingProperty& oldValue, const BindingProperty& newValue, const std::string& ns,
              const ResourcePublisher& publish) {
  KeyUris uris(ns);
  bool changed = false;
  auto oldMembers = oldValue.Members();
  auto newMembers = newValue.Members();
  auto o = oldMembers.begin();
  auto n = newMembers.begin();
  while (o != oldMembers.end() || n != newMembers.end()) {
    int order = o == oldMembers.end()   ? 1
                : n == newMembers.end() ? -1
                                        : (*o).name.compare((*n).name);
    if (order < 0) {
      const std::string& uri = uris.For((*o).name);
      publish(Type::Delete, uri, nullptr);
      Trace(ConfigText::kTraceKeyDeleted, uri.c_str());
      changed = true;
      ++o;
    } else if (order > 0) {
      const std::string& uri = uris.For((*n).name);
      publish(Type::Create, uri, &(*n).value);
      Trace(ConfigText::kTraceKeyCreated, uri.c_str());
      changed = true;
      ++n;
    } else {
      if (!(*o).value.Equals((*n).value)) {
        const std::string& uri = uris.For((*n).name);
        publish(Type::Update, uri, &(*n).value);
        Trace(ConfigText::kTraceKeyUpdated, uri.c_str());
        changed = true;
      }
      ++o;
      ++n;
    }
  }
  return changed;
}

// The announcements of one namespace that was created, deleted or kept.
void AnnounceCreated(const std::string& ns, const BindingProperty& newValue, const ResourcePublisher& publish) {
  WalkKeys(BindingProperty::EmptyValue(), newValue, ns, publish);
  std::string uri = NamespaceUri(ns);
  publish(Type::Create, uri, &newValue);
  Log(kLogOkay, kCategoryGen, ConfigText::kLogNamespaceCreated, uri.c_str());
}

void AnnounceDeleted(const std::string& ns, const BindingProperty& oldValue, const ResourcePublisher& publish) {
  WalkKeys(oldValue, BindingProperty::EmptyValue(), ns, publish);
  std::string uri = NamespaceUri(ns);
  publish(Type::Delete, uri, nullptr);
  Log(kLogOkay, kCategoryGen, ConfigText::kLogNamespaceDeleted, uri.c_str());
}

bool AnnounceCompared(const std::string& ns, const BindingProperty& oldValue, const BindingProperty& newValue,
                      const ResourcePublisher& publish) {
  if (!WalkKeys(oldValue, newValue, ns, publish)) return false;
  std::string uri = NamespaceUri(ns);
  publish(Type::Update, uri, &newValue);
  Log(kLogOkay, kCategoryGen, ConfigText::kLogNamespaceUpdated, uri.c_str());
  return true;
}

bool AnnounceStore(bool changed, const BindingProperty& newStore, const ResourcePublisher& publish) {
  if (changed) {
    publish(Type::Update, ConfigText::kNamespacesPath, &newStore);
    Log(kLogAlways, kCategoryDbg, "%s", ConfigText::kLogNamespacesUpdated);
  } else {
    Log(kLogAlways, kCategoryDbg, "%s", ConfigText::kLogNothingUpdated);
  }
  return changed;
}

bool WalkStore(const BindingProperty& oldStore, const BindingProperty& newStore, const ResourcePublisher& publish) {
  bool changed = false;
  auto oldMembers = oldStore.Members();
  auto newMembers = newStore.Members();
  auto o = oldMembers.begin();
  auto n = newMembers.begin();
  while (o != oldMembers.end() || n != newMembers.end()) {
    int order = o == oldMembers.end()   ? 1
                : n == newMembers.end() ? -1
                                        : (*o).name.compare((*n).name);
    if (order < 0) {
      AnnounceDeleted(std::string((*o).name), (*o).value, publish);
      changed = true;
      ++o;
    } else if (order > 0) {
      AnnounceCreated(std::string((*n).name), (*n).value, publish);
      changed = true;
      ++n;
    } else {
      changed = AnnounceCompared(std::string((*n).name), (*o).value, (*n).value, publish) || changed;
      ++o;
      ++n;
    }
  }
  return AnnounceStore(changed, newStore, publish);
}

}  // namespace

bool AnnounceNamespaceChanges(const std::vector<NamespaceChange>& changes, const BindingProperty& newStore,
                              const ResourcePublisher& publish) {
  bool changed = false;
  for (const NamespaceChange& change : changes) {
    const std::string ns(change.name);
    if (change.before == nullptr) {
      AnnounceCreated(ns, *change.after, publish);
      changed = true;
    } else {
      changed = AnnounceCompared(ns, *change.before, *change.after, publish) || changed;
    }
  }
  return AnnounceStore(changed, newStore, publish);
}

bool DiffAndAnnounce(const BindingProperty& oldValue, const BindingProperty& newValue, const std::string& name,
                     const ResourcePublisher& publish) {
  if (name.empty()) return WalkStore(oldValue, newValue, publish);
  return WalkKeys(oldValue, newValue, name, publish);
}

}  // namespace Kest
