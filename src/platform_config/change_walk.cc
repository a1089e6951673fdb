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

bool WalkStore(const BindingProperty& oldStore, const BindingProperty& newStore, const ResourcePublisher& publish,
               const std::set<std::string, std::less<>>* onlyNamespaces) {
  const BindingProperty& none = BindingProperty::EmptyValue();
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
      std::string ns((*o).name);
      WalkKeys((*o).value, none, ns, publish);
      std::string uri = NamespaceUri(ns);
      publish(Type::Delete, uri, nullptr);
      Log(kLogOkay, kCategoryGen, ConfigText::kLogNamespaceDeleted, uri.c_str());
      changed = true;
      ++o;
    } else if (order > 0) {
      std::string ns((*n).name);
      WalkKeys(none, (*n).value, ns, publish);
      std::string uri = NamespaceUri(ns);
      publish(Type::Create, uri, &(*n).value);
      Log(kLogOkay, kCategoryGen, ConfigText::kLogNamespaceCreated, uri.c_str());
      changed = true;
      ++n;
    } else if (onlyNamespaces != nullptr && onlyNamespaces->count((*n).name) == 0) {
      ++o;
      ++n;
    } else {
      std::string ns((*n).name);
      if (WalkKeys((*o).value, (*n).value, ns, publish)) {
        std::string uri = NamespaceUri(ns);
        publish(Type::Update, uri, &(*n).value);
        Log(kLogOkay, kCategoryGen, ConfigText::kLogNamespaceUpdated, uri.c_str());
        changed = true;
      }
      ++o;
      ++n;
    }
  }
  if (changed) {
    publish(Type::Update, ConfigText::kNamespacesPath, &newStore);
    Log(kLogAlways, kCategoryDbg, "%s", ConfigText::kLogNamespacesUpdated);
  } else {
    Log(kLogAlways, kCategoryDbg, "%s", ConfigText::kLogNothingUpdated);
  }
  return changed;
}

}  // namespace

bool DiffAndAnnounce(const BindingProperty& oldValue, const BindingProperty& newValue, const std::string& name,
                     const ResourcePublisher& publish, const std::set<std::string, std::less<>>* onlyNamespaces) {
  if (name.empty()) return WalkStore(oldValue, newValue, publish, onlyNamespaces);
  return WalkKeys(oldValue, newValue, name, publish);
}

}  // namespace Kest
