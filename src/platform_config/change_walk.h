// The change walk: compares the namespace store before and after an update and
// announces every difference as resource events.
#ifndef QOR_PLATFORM_CONFIG_CHANGE_WALK_H
#define QOR_PLATFORM_CONFIG_CHANGE_WALK_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/binding_property.h"
#include "runtime/plugin_records.h"

namespace Kest {

// Publishes one resource event. `data` is null for Delete and must not be
// kept beyond the call.
using ResourcePublisher =
    std::function<void(PluginResourceEventType type, const std::string& uri, const BindingProperty* data)>;

// Compares `oldValue` with `newValue` and publishes Create, Update and Delete
// events through `publish`; returns whether anything changed.
//
// An empty `name` selects the store level: members are namespaces, announced
// on "<namespaces path>/<namespace>" after the events of their own keys, and
// the walk ends with an Update on the namespaces path and "Namespaces updated"
// (or "Received update, but no keys were updated" when nothing changed).
// A non-empty `name` selects the key level of that namespace: members are keys,
// announced on "<namespaces path>/<name>/<key>".
//
// Members are walked as a merge of the two name-ordered member lists; a value
// that is not a structure has no members. Key values are compared deeply but
// never walked: the walk goes exactly two levels deep, whatever the names, so
// its depth never depends on the data (a namespace named "" is walked as a
// namespace, not as a second store).
bool DiffAndAnnounce(const BindingProperty& oldValue, const BindingProperty& newValue, const std::string& name,
                     const ResourcePublisher& publish);

// One namespace of a change confined to some namespaces: its value before
// (null when it did not exist) and after.
struct NamespaceChange {
  std::string_view name;
  const BindingProperty* before;
  const BindingProperty* after;
};

// The store-level announcements of a change that touched only the namespaces
// of `changes` (in name order, none removed; every `after` is the value in
// `newStore`): the same events and lines as DiffAndAnnounce over the whole
// store before and after. Returns whether anything changed.
bool AnnounceNamespaceChanges(const std::vector<NamespaceChange>& changes, const BindingProperty& newStore,
                              const ResourcePublisher& publish);

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_CHANGE_WALK_H
