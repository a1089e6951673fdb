// The built-in types and event that every plug-in registers before its own:
// the help records that describe the API, the states and events of
// asynchronous operations, and the "OnCallback" event. All live in the
// "$builtin" namespace.
#ifndef QOR_BINDING_BUILTIN_TYPES_H
#define QOR_BINDING_BUILTIN_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

#include "binding/binding_property.h"
#include "binding/type_registry.h"

namespace Kest {

constexpr const char kBuiltinNameSpace[] = "$builtin";
constexpr const char kCallbackEventName[] = "OnCallback";

enum class BindingHelpFormat : int32_t { Full = 1, Epytext = 2 };

struct BindingFullTypeIdentifier {
  std::string type;
  std::string elementType;
};

struct BindingFullArgumentHelp {
  std::string name;
  std::string description;
  BindingFullTypeIdentifier type;
  bool optional = false;
};

struct BindingFullFunctionHelp {
  std::string name;
  std::string nameSpace;
  std::vector<BindingFullArgumentHelp> arguments;
  BindingFullTypeIdentifier returns;
  std::string description;
  std::string help;
  bool threadSafe = false;
  std::string async;
  std::vector<std::string> tags;
};

struct BindingFullEnumValueHelp {
  std::string name;
  std::string description;
  int32_t value = 0;
};

struct BindingFullFieldHelp {
  std::string name;
  std::string description;
  uint32_t offset = 0;
  BindingFullTypeIdentifier type;
  bool optional = false;
};

struct BindingFullTypeHelp {
  std::string name;
  std::string nameSpace;
  uint32_t size = 0;
  std::string description;
  std::vector<std::string> tags;
  std::vector<BindingFullFieldHelp> fields;
  std::vector<BindingFullEnumValueHelp> values;
};

struct BindingFullEventHelp {
  std::string name;
  std::string nameSpace;
  BindingFullTypeIdentifier type;
  std::string description;
  std::vector<std::string> tags;
};

struct BindingFullApiHelp {
  std::vector<BindingFullFunctionHelp> functions;
  std::vector<BindingFullTypeHelp> types;
  std::vector<BindingFullEventHelp> events;
};

enum class BindingAsyncState : int32_t { None = 0, Running = 1, Cancelling = 2, Cancelled = 3, Succeeded = 4, Failed = 5 };

struct BindingGenericEvent {
  BindingProperty data;
};

struct BindingCallbackEvent {
  uint32_t id = 0;
  std::vector<BindingProperty> parameters;
};

struct BindingGenericAsyncEvent {
  uint32_t asyncToken = 0;
  BindingProperty data;
};

struct BindingAsyncFailureEvent {
  uint32_t asyncToken = 0;
  std::string error;
};

struct BindingAsyncCancelEvent {
  uint32_t asyncToken = 0;
};

// Registers, in order: BindingHelpFormat, the eight help records (ending with
// BindingFullApiHelp), BindingAsyncState, the five event records, then the
// event "OnCallback" unless an event of that name already exists. Types
// already registered under the same names are left as they are.
void RegisterBuiltinTypes(BindingRegistry& registry);

}  // namespace Kest

#endif  // QOR_BINDING_BUILTIN_TYPES_H
