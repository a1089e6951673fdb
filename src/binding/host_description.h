// The packed host form of a registry's functions, types and events: the
// records the API table hands to the host.
//
// Every array is contiguous and also chained through its first word (null in
// the last record of each array): one array of functions, one of types, one
// of events, and per function its arguments, per type its fields or
// enumerators. Type codes are 1 to 19 (anything else becomes 0); a type name is
// given for vector, enum, struct and map codes when a descriptor is referenced,
// else it is "". Every text and array is owned by the HostDescription and lives
// until it is destroyed; nothing points into the registry.
#ifndef QOR_BINDING_HOST_DESCRIPTION_H
#define QOR_BINDING_HOST_DESCRIPTION_H

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "binding/type_registry.h"
#include "qor/plugin_api.h"

namespace Kest {

// Built once, then only read: any number of threads may read it at once.
class HostDescription {
 public:
  // Describes every function, type and event of `registry`, each in
  // registration order (the registry's lock is taken while listing them).
  explicit HostDescription(const BindingRegistry& registry);
  HostDescription(const HostDescription&) = delete;
  HostDescription& operator=(const HostDescription&) = delete;

  // Null when the array is empty.
  QorHostFunctionDescription* Functions() { return First(functions_); }
  uint32_t FunctionCount() const { return static_cast<uint32_t>(functions_.size()); }
  QorHostTypeDescription* Types() { return First(types_); }
  uint32_t TypeCount() const { return static_cast<uint32_t>(types_.size()); }
  QorHostEventDescription* Events() { return First(events_); }
  uint32_t EventCount() const { return static_cast<uint32_t>(events_.size()); }

  // The function record with this name, or null.
  const QorHostFunctionDescription* FindFunction(std::string_view name) const;

  // The host code of a type reference (1 to 19, else 0) and its type name
  // ("" unless a vector, enum, struct or map refers to a descriptor).
  static uint32_t HostTypeCode(uint32_t code);
  static const char* HostTypeName(const BindingTypeRef& type);

 private:
  template <class T>
  static T* First(std::vector<T>& records) {
    return records.empty() ? nullptr : records.data();
  }
  const char* Text(std::string_view text);
  const char* const* TagArray(const std::vector<std::string>& tags);

  std::deque<std::string> texts_;                   // stable addresses
  std::deque<std::vector<const char*>> tagArrays_;  // stable addresses
  std::vector<QorHostFunctionDescription> functions_;
  std::vector<QorHostArgumentDescription> arguments_;
  std::vector<QorHostTypeDescription> types_;
  std::vector<QorHostFieldDescription> fields_;
  std::vector<QorHostEnumeratorDescription> enumerators_;
  std::vector<QorHostEventDescription> events_;
};

}  // namespace Kest

#endif  // QOR_BINDING_HOST_DESCRIPTION_H
