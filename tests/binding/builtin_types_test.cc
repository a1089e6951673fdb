// The built-in types: order, namespace, tags, descriptions, field types, and
// the "OnCallback" event that never replaces an existing one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/builtin_types.h"
#include "binding/function_descriptor.h"
#include "binding/native_types.h"

namespace Kest {
namespace {

std::vector<std::string> TypeNames(const BindingRegistry& registry) {
  std::vector<std::string> names;
  for (const BindingTypeDescriptor* type : registry.Types()) names.push_back(type->name);
  return names;
}

const BindingEventDescriptor* FindEvent(const BindingRegistry& registry, const std::string& name) {
  for (const BindingEventDescriptor* event : registry.Events()) {
    if (event->name == name) return event;
  }
  return nullptr;
}

TEST(BuiltinTypesTest, RegistrationOrderNamespaceAndTags) {
  BindingRegistry registry;
  RegisterBuiltinTypes(registry);
  const std::vector<std::string> expected = {
      "BindingHelpFormat",        "BindingFullTypeIdentifier", "BindingFullArgumentHelp",
      "BindingFullFunctionHelp",  "BindingFullEnumValueHelp",  "BindingFullFieldHelp",
      "BindingFullTypeHelp",      "BindingFullEventHelp",      "BindingFullApiHelp",
      "BindingAsyncState",        "BindingGenericEvent",       "BindingCallbackEvent",
      "BindingGenericAsyncEvent", "BindingAsyncFailureEvent",  "BindingAsyncCancelEvent",
  };
  EXPECT_EQ(TypeNames(registry), expected);

  struct TypeCase {
    const char* name;
    std::vector<std::string> tags;
    const char* description;
  };
  const TypeCase cases[] = {
      {"BindingHelpFormat", {"help"}, "Help format for binding functions and types."},
      {"BindingFullApiHelp", {"help"}, "Describes the exposed native API."},
      {"BindingAsyncState", {"async"}, "Possible states of an asynchronous operation."},
      {"BindingGenericEvent", {}, "Represents generic data for an event."},
      {"BindingCallbackEvent", {}, "Represents the parameters of a call to a provided callback."},
      {"BindingGenericAsyncEvent", {"async"}, "Represents generic data for an asynchronous event."},
      {"BindingAsyncCancelEvent", {"async"}, "Represents a cancelled asynchronous operation."},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BindingTypeDescriptor* type = registry.FindTypeByName(c.name);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->nameSpace, "$builtin");
    EXPECT_EQ(type->tags, c.tags);
    EXPECT_EQ(type->description, c.description);
  }
  for (const BindingTypeDescriptor* type : registry.Types()) EXPECT_EQ(type->nameSpace, "$builtin") << type->name;
}

TEST(BuiltinTypesTest, EnumeratorsAndFieldTypes) {
  BindingRegistry registry;
  RegisterBuiltinTypes(registry);
  const BindingTypeDescriptor* state = registry.FindTypeByName("BindingAsyncState");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->isEnum);
  EXPECT_EQ(state->size, 4);
  EXPECT_EQ(state->enumerators.at("Cancelling").value, 2);
  EXPECT_EQ(state->enumerators.at("Failed").description, "The operation encountered an error");
  const BindingTypeDescriptor* format = registry.FindTypeByName("BindingHelpFormat");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->enumerators.at("Epytext").value, 2);
  EXPECT_EQ(format->enumerators.at("Full").description, "Native help format");

  struct FieldCase {
    const char* type;
    size_t index;
    const char* name;
    uint32_t code;
    uint32_t elementCode;
    const char* referenced;  // descriptor name, or "" for none
    const char* description;
  };
  const FieldCase cases[] = {
      {"BindingFullFunctionHelp", 2, "arguments", kTypeVector, kTypeStruct, "BindingFullArgumentHelp", ""},
      {"BindingFullFunctionHelp", 3, "returns", kTypeStruct, kTypeNone, "BindingFullTypeIdentifier", ""},
      {"BindingFullFunctionHelp", 8, "tags", kTypeVector, kTypeString, "", ""},
      {"BindingFullFieldHelp", 2, "offset", kTypeUint32, kTypeNone, "", ""},
      {"BindingFullEnumValueHelp", 2, "value", kTypeInt32, kTypeNone, "", ""},
      {"BindingFullTypeHelp", 6, "values", kTypeVector, kTypeStruct, "BindingFullEnumValueHelp", ""},
      {"BindingFullApiHelp", 2, "events", kTypeVector, kTypeStruct, "BindingFullEventHelp", ""},
      {"BindingCallbackEvent", 1, "parameters", kTypeVector, kTypeObject, "", "Callback parameters"},
      {"BindingGenericAsyncEvent", 1, "data", kTypeObject, kTypeNone, "", "Event data"},
      {"BindingAsyncFailureEvent", 1, "error", kTypeString, kTypeNone, "", "Error message"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + c.name);
    const BindingTypeDescriptor* type = registry.FindTypeByName(c.type);
    ASSERT_NE(type, nullptr);
    ASSERT_LT(c.index, type->fields.size());
    const BindingFieldDescriptor& field = type->fields[c.index];
    EXPECT_EQ(field.name, c.name);
    EXPECT_EQ(field.type.code, c.code);
    EXPECT_EQ(field.type.elementCode, c.elementCode);
    EXPECT_EQ(field.type.descriptor != nullptr ? field.type.descriptor->name : std::string(), c.referenced);
    EXPECT_EQ(field.description, c.description);
    EXPECT_EQ(field.flags, 0u);
  }
}

TEST(BuiltinTypesTest, CallbackEventIsAddedOnlyWhenAbsent) {
  BindingRegistry fresh;
  RegisterBuiltinTypes(fresh);
  const BindingEventDescriptor* added = FindEvent(fresh, "OnCallback");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->nameSpace, "$builtin");
  EXPECT_EQ(added->description, "Fired when a callback is invoked.");
  ASSERT_NE(added->payloadType.descriptor, nullptr);
  EXPECT_EQ(added->payloadType.descriptor->name, "BindingCallbackEvent");
  EXPECT_EQ(added->payloadType.code, kTypeStruct);

  BindingRegistry existing;
  BindingEventDescriptor own;
  own.name = "OnCallback";
  own.description = "mine";
  ASSERT_TRUE(existing.RegisterEvent(own));
  RegisterBuiltinTypes(existing);
  ASSERT_EQ(existing.Events().size(), 1u);
  EXPECT_EQ(existing.Events()[0]->description, "mine");
  EXPECT_EQ(existing.Events()[0]->nameSpace, "");
}

TEST(BuiltinTypesTest, HelpRecordsConvertBothWays) {
  BindingRegistry registry;
  RegisterBuiltinTypes(registry);
  BindingFullApiHelp api;
  BindingFullFunctionHelp function;
  function.name = "GetThing";
  function.arguments.push_back(BindingFullArgumentHelp{"id", "Thing id", {"uint32", ""}, true});
  function.returns = {"vector", "BindingFullTypeHelp"};
  function.tags = {"a", "b"};
  api.functions.push_back(function);
  BindingFullTypeHelp type;
  type.name = "T";
  type.values.push_back(BindingFullEnumValueHelp{"V", "", -3});
  api.types.push_back(type);

  BindingResult produced;
  ASSERT_TRUE(ConvertToProperty(produced, api, registry)) << produced.ErrorText();
  const BindingProperty& first = produced.property.Member("functions").At(0);
  EXPECT_EQ(first.Member("arguments").At(0).Member("type").Member("type").AsString(), "uint32");
  EXPECT_EQ(first.Member("tags").Size(), 2u);

  BindingResult result;
  BindingFullApiHelp back;
  ASSERT_TRUE(ConvertFromProperty(result, back, produced.property, "api", registry)) << result.ErrorText();
  ASSERT_EQ(back.functions.size(), 1u);
  EXPECT_EQ(back.functions[0].arguments[0].description, "Thing id");
  EXPECT_TRUE(back.functions[0].arguments[0].optional);
  EXPECT_EQ(back.types[0].values[0].value, -3);
}

}  // namespace
}  // namespace Kest
