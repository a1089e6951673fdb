#include "platform_config/dynamic_config.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <map>
#include <string_view>
#include <vector>

#include "binding/base64.h"
#include "logging/log.h"
#include "platform_config/config_texts.h"
#include "serialization/json.h"

namespace Kest {

namespace {

// The namespaces login data fills, which a full update keeps.
const std::initializer_list<std::string_view> kLoginNamespaces = {ConfigText::kClientSystemStatesNamespace,
                                                                      ConfigText::kLoginDataPacketNamespace};

// What a top-level member of a document writes to: the namespace it names,
// or for an override member "UlmOverride<ns>" the namespace <ns>, where its
// keys win over those of the member named <ns>.
struct MemberTarget {
  std::string_view ns;
  bool isOverride;
};

MemberTarget TargetOf(std::string_view member) {
  constexpr std::string_view prefix(ConfigText::kOverridePrefix);
  if (member.substr(0, prefix.size()) == prefix) return MemberTarget{member.substr(prefix.size()), true};
  return MemberTarget{member, false};
}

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

// Whether the document's top level is a structure; logs when it is not.
bool IsStructureDocument(const BindingProperty& document) {
  if (document.Kind() == BindingPropertyKind::Structure) return true;
  Log(kLogError, kCategoryDbg, "%s", ConfigText::kLogTopLevelNotStructure);
  return false;
}

// Whether a top-level member is a structure, which it must be to write
// anything; logs when it is not.
bool IsStructureMember(std::string_view name, const BindingProperty& value) {
  if (value.Kind() == BindingPropertyKind::Structure) return true;
  const std::string text(name);
  Log(kLogError, kCategoryDbg, ConfigText::kLogNamespaceNotStructure, text.c_str());
  return false;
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

// Stores every key of `keys` in `space`, bracketed strings parsed.
void StoreKeys(const BindingProperty& keys, BindingProperty& space) {
  for (const auto& key : keys.Members()) {
    BindingProperty parsed;
    space.MemberRef(key.name).CopyFrom(ParseBracketed(key.value, parsed) ? parsed : key.value);
  }
}

// Moves the keys of each override member of `next` into its target, where
// they win over the target's own, and removes the member. An override may
// target another override's name ("UlmOverrideUlmOverrideA" writes the
// namespace "UlmOverrideA"); shorter names go first, so a target is never
// still an override member when keys move into it.
void FoldOverrides(std::vector<std::string_view>& overrides, BindingProperty& next) {
  std::sort(overrides.begin(), overrides.end(),
            [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  for (std::string_view name : overrides) {
    BindingProperty& keys = next.MemberRef(name);  // present: a lookup
    BindingProperty& target = next.MemberRef(TargetOf(name).ns);
    // One tree, one arena: an exchange, no copy.
    for (const auto& key : keys.Members()) target.MemberRef(key.name).ExchangeWith(key.value);
    next.EraseMember(name);
  }
}

// A full update keeps what login data filled: each login namespace keeps
// its current value, with the keys the document gives it written over it.
void KeepLoginNamespaces(const BindingProperty& current, BindingProperty& next) {
  for (std::string_view name : kLoginNamespaces) {
    const BindingProperty& kept = current.Member(name);
    BindingProperty& space = next.MemberRef(name);
    if (space.IsEmpty()) {
      space.CopyFrom(kept);
      continue;
    }
    for (const auto& key : kept.Members()) {
      if (!space.HasMember(key.name)) space.MemberRef(key.name).CopyFrom(key.value);
    }
  }
}

// A full update: makes `next` (empty) the new store from `document` and
// `current`, the store as it is. The document itself becomes the new store
// (constant time); what it says beyond plain namespaces is then worked in
// place: members that are not structures are logged and dropped, override
// members are folded into their targets, a namespace left without keys holds
// the empty value, bracketed strings are stored parsed, and the login
// namespaces are kept. Returns false, with only the login namespaces in
// `next`, when the top level is not a structure.
bool BuildFullUpdate(BindingProperty& document, const BindingProperty& current, BindingProperty& next) {
  if (!IsStructureDocument(document)) {
    KeepLoginNamespaces(current, next);
    return false;
  }
  next.TakeFrom(document);
  std::vector<std::string_view> dropped;
  std::vector<std::string_view> overrides;
  for (const auto& member : next.Members()) {
    if (!IsStructureMember(member.name, member.value)) {
      dropped.push_back(member.name);
    } else if (TargetOf(member.name).isOverride) {
      overrides.push_back(member.name);
    }
  }
  for (std::string_view name : dropped) next.EraseMember(name);
  FoldOverrides(overrides, next);
  for (const auto& space : next.Members()) {
    if (space.value.Size() == 0) space.value.Clear();
    for (const auto& key : space.value.Members()) {
      BindingProperty parsed;
      if (ParseBracketed(key.value, parsed)) key.value.CopyFrom(parsed);
    }
  }
  KeepLoginNamespaces(current, next);
  return true;
}

// A delta writes only the namespaces it names (NamespaceStore::
// UpdateNamespaces): each gets the keys of its own member, then those of its
// override member over them.
void ApplyDelta(NamespaceStore& store, const BindingProperty& document) {
  if (!IsStructureDocument(document)) return;
  struct Writers {
    const BindingProperty* own = nullptr;
    const BindingProperty* override = nullptr;
  };
  std::map<std::string_view, Writers> writers;  // by target namespace
  for (const auto& member : document.Members()) {
    if (!IsStructureMember(member.name, member.value)) continue;
    const MemberTarget target = TargetOf(member.name);
    Writers& writer = writers[target.ns];
    (target.isOverride ? writer.override : writer.own) = &member.value;
  }
  NamespaceStore::NamespaceNames names;
  for (const auto& entry : writers) names.insert(names.end(), entry.first);
  store.UpdateNamespaces(ConfigSource::kDynamicConfiguration, names,
                         [&writers](std::string_view name, BindingProperty& space) {
                           const Writers& writer = writers.find(name)->second;
                           if (writer.own != nullptr) StoreKeys(*writer.own, space);
                           if (writer.override != nullptr) StoreKeys(*writer.override, space);
                         });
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
    store.Replace(ConfigSource::kDynamicConfiguration, kLoginNamespaces,
                  [&parsed](const BindingProperty& current, BindingProperty& next) {
                    return BuildFullUpdate(parsed.property, current, next);
                  });
  } catch (const std::exception& error) {
    Log(kLogError, kCategoryDbg, ConfigText::kLogApplyFailed, error.what());
  }
}

}  // namespace Kest
