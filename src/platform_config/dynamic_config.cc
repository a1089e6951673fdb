#include "platform_config/dynamic_config.h"

#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/base64.h"
#include "logging/log.h"
#include "platform_config/config_texts.h"
#include "serialization/json.h"

namespace Kest {

namespace {

constexpr std::string_view kOverridePrefix(ConfigText::kOverridePrefix);

bool IsOverride(std::string_view name) { return name.substr(0, kOverridePrefix.size()) == kOverridePrefix; }

// Replaces a compressed payload by its inflated text; on failure leaves it.
void Decompress(std::string& configs, size_t inflateLimit) {
  std::vector<uint8_t> bytes = Base64Decode(configs);
  InflatedBuffer inflated;
  int status = Inflate(bytes.data(), bytes.size(), 2 * bytes.size(), &inflated, inflateLimit);
  if (status != kInflateOk) {
    Log(kLogError, kCategoryDbg, ConfigText::kLogDecompressFailed, status);
    return;
  }
  configs.assign(inflated.text().data(), inflated.size());
}

void LogVerbose(const ClientDynamicConfig& config) {
  Log(kLogOkay, kCategoryGen, ConfigText::kLogVerboseFlags, config.delta ? "true" : "false",
      config.compressed ? "true" : "false");
  std::string encoded = Base64Encode(std::string_view(config.configs));
  for (size_t at = 0; at < encoded.size(); at += ConfigText::kVerbosePieceLength) {
    std::string piece = encoded.substr(at, ConfigText::kVerbosePieceLength);
    Log(kLogOkay, kCategoryGen, ConfigText::kLogVerbosePayload, piece.c_str());
  }
}

// "[...]" strings that parse to something are stored parsed: true, with the
// parsed value in `parsed`, for such a string.
bool ParseBracketed(const BindingProperty& value, BindingProperty& parsed) {
  std::string_view text = value.AsString();
  if (value.Kind() != BindingPropertyKind::String || text.size() < 2 || text.front() != '[' || text.back() != ']') {
    return false;
  }
  BindingResult result = ReadJson(std::string(text));
  if (!result.ok || result.property.IsEmpty()) return false;
  parsed.TakeFrom(result.property);
  return true;
}

// The value to store for a key (ParseBracketed).
void StoreKeyValue(BindingProperty& slot, const BindingProperty& value) {
  BindingProperty parsed;
  slot.CopyFrom(ParseBracketed(value, parsed) ? parsed : value);
}

// Target namespace -> keys supplied by override members for it.
using KeySet = std::set<std::string, std::less<>>;
using OverrideIndex = std::map<std::string, KeySet, std::less<>>;

OverrideIndex IndexOverrides(const BindingProperty& document) {
  OverrideIndex index;
  for (const auto& member : document.Members()) {
    if (member.value.Kind() != BindingPropertyKind::Structure || !IsOverride(member.name)) continue;
    std::string target(member.name.substr(kOverridePrefix.size()));
    for (const auto& key : member.value.Members()) index[target].emplace(key.name);
  }
  return index;
}

// The keys that override members supply for `target`, which a plain member
// for that namespace leaves to them; null for an override member or when
// there are none.
const KeySet* OverriddenKeys(const OverrideIndex& overrides, std::string_view target, bool isOverride) {
  if (isOverride) return nullptr;
  auto found = overrides.find(target);
  return found != overrides.end() ? &found->second : nullptr;
}

// Stores every key of `keys` in `space` (StoreKeyValue), except those in
// `skipped` (may be null).
void StoreKeys(const BindingProperty& keys, const KeySet* skipped, BindingProperty& space) {
  for (const auto& key : keys.Members()) {
    if (skipped != nullptr && skipped->count(key.name) != 0) continue;
    StoreKeyValue(space.MemberRef(key.name), key.value);
  }
}

// A full update keeps the namespaces that login data fills. One that the old
// store lacks is added to both sides (empty), so the walk announces nothing
// for it; that only happens while the store lacks it, and the old store is
// then a copy (ApplyDynamicConfig), never the store itself.
bool ApplyDocument(const BindingProperty& document, BindingProperty& oldStore, BindingProperty& root) {
  BindingProperty states(oldStore.MemberRef(ConfigText::kClientSystemStatesNamespace));
  BindingProperty login(oldStore.MemberRef(ConfigText::kLoginDataPacketNamespace));
  root.Clear();
  root.MakeStructure();
  root.MemberRef(ConfigText::kClientSystemStatesNamespace).TakeFrom(states);
  root.MemberRef(ConfigText::kLoginDataPacketNamespace).TakeFrom(login);
  if (document.Kind() != BindingPropertyKind::Structure) {
    Log(kLogError, kCategoryDbg, "%s", ConfigText::kLogTopLevelNotStructure);
    return false;
  }
  const OverrideIndex overrides = IndexOverrides(document);
  for (const auto& member : document.Members()) {
    if (member.value.Kind() != BindingPropertyKind::Structure) {
      std::string name(member.name);
      Log(kLogError, kCategoryDbg, ConfigText::kLogNamespaceNotStructure, name.c_str());
      continue;
    }
    const bool isOverride = IsOverride(member.name);
    const std::string_view target = isOverride ? member.name.substr(kOverridePrefix.size()) : member.name;
    StoreKeys(member.value, OverriddenKeys(overrides, target, isOverride), root.MemberRef(target));
  }
  return true;
}

// A delta: only the namespaces it writes to are staged, changed and compared
// (NamespaceStore::UpdateNamespaces); the result, the events and the log lines
// are those of ApplyDocument on a copy of the whole store.
void ApplyDelta(NamespaceStore& store, const BindingProperty& document) {
  if (document.Kind() != BindingPropertyKind::Structure) {
    Log(kLogError, kCategoryDbg, "%s", ConfigText::kLogTopLevelNotStructure);
    return;
  }
  struct Source {
    const BindingProperty* keys;
    bool isOverride;
  };
  // Target namespace -> the members that write to it, in member order.
  std::map<std::string, std::vector<Source>, std::less<>> sources;
  for (const auto& member : document.Members()) {
    if (member.value.Kind() != BindingPropertyKind::Structure) {
      std::string name(member.name);
      Log(kLogError, kCategoryDbg, ConfigText::kLogNamespaceNotStructure, name.c_str());
      continue;
    }
    const bool isOverride = IsOverride(member.name);
    const std::string_view target = isOverride ? member.name.substr(kOverridePrefix.size()) : member.name;
    auto found = sources.find(target);
    if (found == sources.end()) found = sources.emplace(std::string(target), std::vector<Source>()).first;
    found->second.push_back(Source{&member.value, isOverride});
  }
  const OverrideIndex overrides = IndexOverrides(document);
  NamespaceStore::NamespaceNames names;
  for (const auto& entry : sources) names.insert(entry.first);
  store.UpdateNamespaces(ConfigSource::kDynamicConfiguration, names,
                         [&](std::string_view name, BindingProperty& space) {
                           for (const Source& source : sources.find(name)->second) {
                             StoreKeys(*source.keys, OverriddenKeys(overrides, name, source.isOverride), space);
                           }
                         });
}

bool IsKeptNamespace(std::string_view name) {
  return name == ConfigText::kClientSystemStatesNamespace || name == ConfigText::kLoginDataPacketNamespace;
}

// Whether a full update with `document` may take the parsed tree itself as
// the new store (AdoptDocument) instead of copying it key by key: every member
// is a structure with at least one key (nothing to log, no namespace that ends
// up as an empty value), none is a kept namespace, and no override member
// targets a kept namespace or another override name. Anything else goes the
// general way (ApplyDocument).
bool CanAdopt(const BindingProperty& document) {
  if (document.Kind() != BindingPropertyKind::Structure) return false;
  for (const auto& member : document.Members()) {
    if (member.value.Kind() != BindingPropertyKind::Structure || member.value.Size() == 0) return false;
    if (IsKeptNamespace(member.name)) return false;
    if (IsOverride(member.name)) {
      const std::string_view target = member.name.substr(kOverridePrefix.size());
      if (IsKeptNamespace(target) || IsOverride(target)) return false;
    }
  }
  return true;
}

// The stored form of a key's value, in place (ParseBracketed).
void ParseBracketedValue(BindingProperty& value) {
  BindingProperty parsed;
  if (ParseBracketed(value, parsed)) value.CopyFrom(parsed);
}

// A full update that CanAdopt: the document becomes the root (constant time),
// override members are folded into their targets and removed, bracketed
// strings are parsed, and the kept namespaces are copied from the old store,
// which has both. The result equals ApplyDocument's.
bool AdoptDocument(BindingProperty& document, const BindingProperty& oldStore, BindingProperty& root) {
  root.TakeFrom(document);
  std::vector<std::string> overrides;
  for (const auto& member : root.Members()) {
    if (IsOverride(member.name)) overrides.emplace_back(member.name);
  }
  for (const std::string& name : overrides) {
    // Copied first: inserting the target may not move the override's keys,
    // but reading them while writing the same tree is kept simple this way.
    const BindingProperty keys(root.Member(name));
    BindingProperty& target = root.MemberRef(std::string_view(name).substr(kOverridePrefix.size()));
    for (const auto& key : keys.Members()) target.MemberRef(key.name).CopyFrom(key.value);
    root.EraseMember(name);
  }
  for (const auto& space : root.Members()) {
    for (const auto& key : space.value.Members()) ParseBracketedValue(key.value);
  }
  for (const char* kept : {ConfigText::kClientSystemStatesNamespace, ConfigText::kLoginDataPacketNamespace}) {
    root.MemberRef(kept).CopyFrom(oldStore.Member(kept));
  }
  return true;
}

}  // namespace

void ApplyDynamicConfig(NamespaceStore& store, ClientDynamicConfig config, size_t inflateLimit) {
  // Every step before the store update only builds values of its own, so a
  // failure there (out of memory) leaves the store as it was; the update
  // guards itself the same way.
  try {
    if (config.compressed) Decompress(config.configs, inflateLimit);
    LogVerbose(config);
    BindingResult parsed = ReadJson(config.configs);
    if (!parsed.ok) {
      std::string message(parsed.ErrorText());
      Log(kLogError, kCategoryDbg, ConfigText::kLogDeserializeFailed, message.c_str());
      return;
    }
    if (config.delta) {
      ApplyDelta(store, parsed.property);
      return;
    }
    // A full update builds the store from nothing. The old store is the store
    // itself (moved, left alone) unless a kept namespace is missing, which
    // ApplyDocument then adds to both sides. A document of well-formed
    // namespaces becomes the new store itself (AdoptDocument).
    using Start = NamespaceStore::UpdateStart;
    const bool keptPresent = store.HasNamespace(ConfigText::kClientSystemStatesNamespace) &&
                             store.HasNamespace(ConfigText::kLoginDataPacketNamespace);
    if (keptPresent && CanAdopt(parsed.property)) {
      store.Update(
          ConfigSource::kDynamicConfiguration,
          [&](BindingProperty& oldStore, BindingProperty& root) {
            return AdoptDocument(parsed.property, oldStore, root);
          },
          Start::kEmptyOldUntouched);
      return;
    }
    store.Update(
        ConfigSource::kDynamicConfiguration,
        [&](BindingProperty& oldStore, BindingProperty& root) {
          return ApplyDocument(parsed.property, oldStore, root);
        },
        keptPresent ? Start::kEmptyOldUntouched : Start::kEmpty);
  } catch (const std::exception& error) {
    Log(kLogError, kCategoryDbg, ConfigText::kLogApplyFailed, error.what());
  }
}

}  // namespace Kest
