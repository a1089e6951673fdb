// The packed host form of functions, types and events: codes, names, arrays,
// counts and the chains through each record's first word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/builtin_types.h"
#include "binding/function_descriptor.h"
#include "binding/handler_result.h"
#include "binding/host_description.h"
#include "binding/invoker.h"
#include "binding/native_types.h"

namespace Kest {
namespace {

// Copies a field of a packed boundary record: the test macros bind
// references, which must never point at a misaligned packed member.
template <class T>
T Value(T value) {
  return value;
}

// The size of this struct and the offset of its name field are compared against the described
// type, so it must match what RegisterStruct sees.
struct Item {
  uint32_t id = 0;
  std::string name;
  std::vector<int16_t> parts;
};

// The fixture registers Light before Dark, so the test can check that the described enumerators
// come out by name and not by registration order.
enum class Shade : int32_t { Dark = 1, Light = 2 };

// Number of records reachable from `first` through `next`; the last must be null.
template <class T>
size_t ChainLength(const T* first) {
  size_t length = 0;
  for (const T* record = first; record != nullptr; record = record->next) ++length;
  return length;
}

// Every record of a contiguous array links to its neighbour.
template <class T>
void ExpectChained(const T* first, size_t count) {
  // ASSERT stops the helper when the length is wrong, before the loop indexes records that may not
  // exist. For count 0, ChainLength(first) must also be 0, so first must be null.
  ASSERT_EQ(Value(ChainLength(first)), count);
  // Writing i + 1 < count, rather than i < count - 1, keeps the size_t bound from wrapping when
  // count is 0.
  for (size_t i = 0; i + 1 < count; ++i) EXPECT_EQ(Value(first[i].next), &first[i + 1]);
  if (count != 0) {
    EXPECT_EQ(Value(first[count - 1].next), nullptr);
  }
}

class HostDescriptionTest : public ::testing::Test {
 protected:
  HostDescriptionTest() {
    // Shade is registered first and Item second; the type tests read Types()[0] as Shade and
    // Types()[1] as Item. "Bright" belongs to Light, which sorts second by name.
    RegisterEnum<Shade>(registry_, "Shade").Value("Light", 2, "Bright").Value("Dark", 1).Tag("look");
    // Item gets three fields, one of them described, and two tags; the test reads tags[1] as
    // "demo".
    RegisterStruct<Item>(registry_, "Item")
        .Field("id", &Item::id, "Item id")
        .Field("name", &Item::name)
        .Field("parts", &Item::parts)
        .Description("An item")
        .Tag("store")
        .Tag("demo");
    // The handler's parameters map to the listed names: the Shade parameter gives an enum argument
    // named "Shade", and int32_t gives kTypeInt32 with an empty type name. The vector<Item> result
    // gives a vector code with struct as element code and result type name "Item".
    BindingFunctionDescriptor& list = RegisterTypedFunction(
        registry_, "ListItems", {"shade", "limit"},
        [](Shade, int32_t) -> HandlerResult<std::vector<Item>> { return std::vector<Item>(); });
    list.description = "Lists items";
    list.threadSafe = true;
    list.tags = {"store"};
    // With no arguments, the described function has a null arguments pointer. Its int32 result has
    // element code 0 and an empty type name.
    RegisterTypedFunction(registry_, "Count", {}, []() -> HandlerResult<int32_t> { return 3; });
    BindingEventDescriptor event;
    event.name = "OnItem";
    event.nameSpace = "store";
    event.description = "An item changed";
    // The payload reference is resolved against this registry, and it appears as payloadTypeName
    // "Item".
    event.payloadType = NativeType<Item>::Ref(&registry_);
    event.tags = {"t"};
    registry_.RegisterEvent(event);
  }

  BindingRegistry registry_;
};

TEST_F(HostDescriptionTest, FunctionsCarryResultAndArgumentTypes) {
  // The test expects two functions here, one for each function registered in the fixture.
  HostDescription description(registry_);
  ASSERT_EQ(Value(description.FunctionCount()), 2u);
  ExpectChained(description.Functions(), 2);

  const QorHostFunctionDescription* list = description.FindFunction("ListItems");
  ASSERT_NE(Value(list), nullptr);
  // The zero and cookie words are expected to be left at 0 and null in the description.
  EXPECT_EQ(Value(list->zero), 0u);
  EXPECT_EQ(Value(list->cookie), nullptr);
  EXPECT_EQ(Value(list->resultTypeCode), static_cast<uint32_t>(kTypeVector));
  EXPECT_EQ(Value(list->resultElementTypeCode), static_cast<uint32_t>(kTypeStruct));
  EXPECT_STREQ(list->resultTypeName, "Item");
  EXPECT_STREQ(list->description, "Lists items");
  // The bool threadSafe is described as the integer 1.
  EXPECT_EQ(Value(list->threadSafe), 1);
  ASSERT_EQ(Value(list->tagCount), 1u);
  EXPECT_STREQ(list->tags[0], "store");
  ASSERT_EQ(Value(list->argumentCount), 2u);
  ExpectChained(list->arguments, 2);
  EXPECT_STREQ(list->arguments[0].name, "shade");
  EXPECT_EQ(Value(list->arguments[0].typeCode), static_cast<uint32_t>(kTypeEnum));
  EXPECT_STREQ(list->arguments[0].typeName, "Shade");
  EXPECT_STREQ(list->arguments[1].name, "limit");
  EXPECT_EQ(Value(list->arguments[1].typeCode), static_cast<uint32_t>(kTypeInt32));
  // A plain type gets an empty string rather than a null typeName, which is what lets EXPECT_STREQ
  // compare it.
  EXPECT_STREQ(list->arguments[1].typeName, "");

  const QorHostFunctionDescription* count = description.FindFunction("Count");
  ASSERT_NE(Value(count), nullptr);
  EXPECT_EQ(Value(count->resultTypeCode), static_cast<uint32_t>(kTypeInt32));
  EXPECT_EQ(Value(count->resultElementTypeCode), 0u);
  EXPECT_STREQ(count->resultTypeName, "");
  EXPECT_EQ(Value(count->argumentCount), 0u);
  // With no arguments, the pointer is null rather than pointing at an empty array.
  EXPECT_EQ(Value(count->arguments), nullptr);
  EXPECT_EQ(Value(count->tagCount), 0u);
  EXPECT_EQ(Value(description.FindFunction("Missing")), nullptr);
}

TEST_F(HostDescriptionTest, TypesCarryFieldsOrEnumerators) {
  HostDescription description(registry_);
  ASSERT_EQ(Value(description.TypeCount()), 2u);
  ExpectChained(description.Types(), 2);

  const QorHostTypeDescription& shade = description.Types()[0];
  EXPECT_STREQ(shade.name, "Shade");
  // The size is 4 because Shade's underlying type is int32_t.
  EXPECT_EQ(Value(shade.size), 4u);
  EXPECT_EQ(Value(shade.fields), nullptr);
  ASSERT_EQ(Value(shade.memberCount), 2u);
  ExpectChained(shade.enumerators, 2);
  EXPECT_STREQ(shade.enumerators[0].name, "Dark");  // name order
  EXPECT_EQ(Value(shade.enumerators[0].value), 1);
  EXPECT_STREQ(shade.enumerators[1].description, "Bright");
  ASSERT_EQ(Value(shade.tagCount), 1u);
  EXPECT_STREQ(shade.tags[0], "look");

  const QorHostTypeDescription& item = description.Types()[1];
  EXPECT_STREQ(item.name, "Item");
  EXPECT_STREQ(item.description, "An item");
  // The struct size and the field offsets come from the C++ type itself.
  EXPECT_EQ(Value(item.size), sizeof(Item));
  EXPECT_EQ(Value(item.enumerators), nullptr);
  ASSERT_EQ(Value(item.memberCount), 3u);
  ExpectChained(item.fields, 3);
  EXPECT_STREQ(item.fields[0].name, "id");
  EXPECT_STREQ(item.fields[0].description, "Item id");
  EXPECT_EQ(Value(item.fields[0].typeCode), static_cast<uint32_t>(kTypeUint32));
  EXPECT_EQ(Value(item.fields[1].offset), offsetof(Item, name));
  EXPECT_EQ(Value(item.fields[2].typeCode), static_cast<uint32_t>(kTypeVector));
  // A vector field records its element type separately; an int16 element has no type name.
  EXPECT_EQ(Value(item.fields[2].elementTypeCode), static_cast<uint32_t>(kTypeInt16));
  EXPECT_STREQ(item.fields[2].typeName, "");
  ASSERT_EQ(Value(item.tagCount), 2u);
  EXPECT_STREQ(item.tags[1], "demo");
}

TEST_F(HostDescriptionTest, EventsAndBuiltins) {
  // The builtins are registered after the fixture's own entries. OnItem therefore stays
  // Events()[0], OnCallback follows it, and the total type count becomes 17.
  RegisterBuiltinTypes(registry_);
  HostDescription description(registry_);
  ASSERT_EQ(Value(description.EventCount()), 2u);
  ExpectChained(description.Events(), 2);
  const QorHostEventDescription& item = description.Events()[0];
  EXPECT_STREQ(item.name, "OnItem");
  EXPECT_STREQ(item.nameSpace, "store");
  EXPECT_STREQ(item.payloadTypeName, "Item");
  EXPECT_STREQ(item.description, "An item changed");
  ASSERT_EQ(Value(item.tagCount), 1u);
  EXPECT_STREQ(item.tags[0], "t");
  EXPECT_STREQ(description.Events()[1].name, "OnCallback");
  EXPECT_STREQ(description.Events()[1].payloadTypeName, "BindingCallbackEvent");

  // Every type, its fields and its enumerators form intact chains.
  ASSERT_EQ(Value(description.TypeCount()), 17u);
  ExpectChained(description.Types(), description.TypeCount());
  for (uint32_t i = 0; i < description.TypeCount(); ++i) {
    const QorHostTypeDescription& type = description.Types()[i];
    SCOPED_TRACE(type.name);
    if (type.fields != nullptr) ExpectChained(type.fields, type.memberCount);
    if (type.enumerators != nullptr) ExpectChained(type.enumerators, type.memberCount);
    // Each type in this registry has either fields or enumerators, so none may report zero
    // members.
    EXPECT_NE(Value(type.memberCount), 0u);
  }
  // Index 10 depends on the order in which the builtin types were registered.
  const QorHostTypeDescription& api = description.Types()[10];
  EXPECT_STREQ(api.name, "BindingFullApiHelp");
  EXPECT_STREQ(api.nameSpace, "$builtin");
  EXPECT_STREQ(api.fields[0].typeName, "BindingFullFunctionHelp");
}

// HostTypeCode takes only the code, while HostTypeName takes the whole reference. The cases show a
// descriptor name for map and enum refs. A struct with no descriptor gets "", a string ignores its
// descriptor, and codes 20 and kTypeNone both give code 0 and "".
TEST(HostDescriptionCodesTest, CodesAndNames) {
  BindingTypeDescriptor named;
  named.name = "Named";
  struct Case {
    BindingTypeRef type;
    uint32_t code;
    const char* name;
  };
  const Case cases[] = {
      {{kTypeMap, kTypeStruct, &named}, kTypeMap, "Named"},
      {{kTypeEnum, 0, &named}, kTypeEnum, "Named"},
      {{kTypeStruct, 0, nullptr}, kTypeStruct, ""},
      {{kTypeString, 0, &named}, kTypeString, ""},
      {{20, 0, &named}, 0, ""},
      {{kTypeNone, 0, nullptr}, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(HostDescription::HostTypeCode(c.type.code)), c.code);
    EXPECT_STREQ(HostDescription::HostTypeName(c.type), c.name);
  }
}

}  // namespace
}  // namespace Kest
