/*
 * These tests check BindingRegistry and the identities handed out by StaticTypeOf. A type is
 * registered through the builder that BeginType returns, and the first registration of a name
 * keeps its descriptor. A later builder for the same name leaves that descriptor unchanged and
 * destroys the field converters passed to it right away. Functions repeat that rule, and a
 * repeated event name is refused. The registry destroys the converters and invokers it keeps at
 * teardown, which the Tracked classes make visible by counting their own destruction. Enumerators
 * are kept in name order and looked up by value. When eight threads register the same fifty names,
 * one descriptor per name remains.
 */
#include "binding/type_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binding/function_descriptor.h"
#include "binding/static_type.h"

namespace Kest {
namespace {

// These empty types serve only as distinct static types; Pinned is given a fixed id below.
struct First {};
struct Second {};
struct Pinned {};
enum class Mood : int32_t { Calm, Angry };

}  // namespace
}  // namespace Kest

// The macro is used at global scope with a fully qualified name. The test expects
// StaticTypeOf<Pinned> to carry exactly this id and a name built from it.
QOR_FIXED_TYPE_ID(Kest::Pinned, 0xF4E3B901)

namespace Kest {
namespace {

// Records its own destruction so teardown can be observed.
class TrackedConverter : public BindingFieldConverter {
 public:
  explicit TrackedConverter(int* destroyed) : destroyed_(destroyed) {}
  // The counter is declared outside each registry's scope, so it is still alive when teardown runs
  // this destructor.
  ~TrackedConverter() override { ++*destroyed_; }
  void Assign(BindingResult& result, void*, const BindingProperty&, const char*, const BindingFieldDescriptor&,
              const BindingRegistry&) override {
    // Assign and Produce only set an error; these tests never convert through these converters.
    result.SetError("unused");
  }
  void Produce(BindingResult& result, const void*, const BindingFieldDescriptor&, const BindingRegistry&) override {
    result.SetError("unused");
  }

 private:
  int* destroyed_;
};

class TrackedInvoker : public BindingInvoker {
 public:
  explicit TrackedInvoker(int* destroyed) : destroyed_(destroyed) {}
  ~TrackedInvoker() override { ++*destroyed_; }
  // Start does nothing and returns null; these tests only register functions and never call them.
  void* Start(CallContext&, BindingArguments, CallHandleRoom&, uint32_t) override { return nullptr; }
  const StaticType* ResultType() const override { return StaticTypeOf<int32_t>(); }
  void Complete(CallContext&, const RequestInfo*, void*, uint32_t) override {}
  void Release(void*) override {}

 private:
  int* destroyed_;
};

// The builder takes ownership of a new counting converter; whether it is kept or destroyed shows
// whether the field was accepted.
void AddInt32Field(BindingTypeBuilder& builder, const char* name, uint32_t offset, int* destroyed) {
  builder.AddField(name, "a field", offset, StaticTypeOf<int32_t>(), BindingTypeRef{kTypeInt32, 0, nullptr},
                   BindingTypeRef{}, 0, std::make_unique<TrackedConverter>(destroyed));
}

TEST(RegistryTest, TypeNames) {
  // Codes 1 to 19 have names; 0, 20 and anything above give an empty string.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, ""},         {1, "bool"},    {2, "int8"},     {3, "uint8"},    {4, "int16"},   {5, "uint16"},
      {6, "int32"},    {7, "uint32"},  {8, "int64"},    {9, "uint64"},   {10, "float"},  {11, "double"},
      {12, "string"},  {13, "object"}, {14, "blob"},    {15, "vector"},  {16, "enum"},   {17, "struct"},
      {18, "callback"}, {19, "map"},   {20, ""},        {0xFFFFFFFF, ""},
  };
  for (const auto& [code, name] : cases) EXPECT_STREQ(TypeName(code), name) << code;
}

TEST(RegistryTest, StaticTypesAreDistinctAndStable) {
  // The const and reference forms of int each get their own id, and every id in this list is
  // checked against every other.
  const StaticType* forms[] = {StaticTypeOf<int>(), StaticTypeOf<const int>(), StaticTypeOf<int&>(),
                               StaticTypeOf<const int&>(), StaticTypeOf<First>(), StaticTypeOf<Second>(),
                               StaticTypeOf<std::vector<First>>()};
  for (size_t i = 0; i < std::size(forms); ++i) {
    for (size_t j = i + 1; j < std::size(forms); ++j) {
      EXPECT_NE(forms[i]->typeId, forms[j]->typeId) << i << " " << j;
    }
  }
  // Repeated calls return the same pointer.
  EXPECT_EQ(StaticTypeOf<First>(), StaticTypeOf<First>());
  EXPECT_EQ(StaticTypeOf<First>()->typeId, TypeIdOf<First>());

  EXPECT_EQ(StaticTypeOf<Pinned>()->typeId, 0xF4E3B901u);
  EXPECT_STREQ(StaticTypeOf<Pinned>()->name, "#F4E3B901");
  char expected[10];
  // A type with no fixed id or known name is named '#' followed by its id in eight upper-case hex
  // digits. The buffer holds those nine characters plus the terminator.
  std::snprintf(expected, sizeof(expected), "#%08X", static_cast<unsigned>(TypeIdOf<First>()));
  EXPECT_STREQ(StaticTypeOf<First>()->name, expected);
  EXPECT_STREQ(StaticTypeOf<bool>()->name, "bool");
  EXPECT_STREQ(StaticTypeOf<BindingProperty>()->name, "Kest::BindingProperty");
}

TEST(RegistryTest, FirstRegistrationOfANameWins) {
  int destroyed = 0;
  {
    BindingRegistry registry;
    BindingTypeBuilder first = registry.BeginType(8, "Point", StaticTypeOf<First>(), false);
    EXPECT_FALSE(first.AlreadyRegistered());
    AddInt32Field(first, "x", 0, &destroyed);
    AddInt32Field(first, "y", 4, &destroyed);
    // The empty tag is dropped, so the stored tags are "shape" and "2d".
    first.SetDescription("A point.").SetNameSpace("geo").AddTag("shape").AddTag("").AddTag("2d");

    BindingTypeBuilder second = registry.BeginType(16, "Point", StaticTypeOf<Second>(), false);
    // The second builder reports the earlier registration and shares its descriptor, but its size,
    // fields, description and tags are all discarded.
    EXPECT_TRUE(second.AlreadyRegistered());
    EXPECT_EQ(second.Descriptor(), first.Descriptor());
    AddInt32Field(second, "z", 8, &destroyed);
    second.SetDescription("Other.").AddTag("ignored").AddEnumerator("E", 1, "");
    // At this point only the converter for "z" has been destroyed; those for "x" and "y" are kept.
    EXPECT_EQ(destroyed, 1);  // the ignored field's converter is dropped at once

    const BindingTypeDescriptor* point = registry.FindTypeByName("Point");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->size, 8);
    EXPECT_FALSE(point->isEnum);
    EXPECT_EQ(point->name, "Point");
    EXPECT_EQ(point->typeId, TypeIdOf<First>());
    EXPECT_EQ(point->staticType, StaticTypeOf<First>());
    EXPECT_EQ(point->description, "A point.");
    EXPECT_EQ(point->nameSpace, "geo");
    EXPECT_EQ(point->tags, (std::vector<std::string>{"shape", "2d"}));
    EXPECT_TRUE(point->enumerators.empty());
    EXPECT_EQ(point->registry, &registry);
    ASSERT_EQ(point->fields.size(), 2u);
    EXPECT_EQ(point->fields[0].name, "x");
    EXPECT_EQ(point->fields[0].nameHash, HashText("x"));
    EXPECT_EQ(point->fields[1].name, "y");
    EXPECT_EQ(point->fields[1].offset, 4u);
    EXPECT_EQ(point->fields[1].type.code, kTypeInt32);
    EXPECT_EQ(point->fields[1].registry, &registry);

    EXPECT_EQ(registry.FindType(TypeIdOf<First>()), point);
    EXPECT_EQ(registry.FindType(TypeIdOf<Second>()), nullptr);  // the ignored registration left no trace
    EXPECT_EQ(registry.FindTypeByName("Nope"), nullptr);
  }
  // The three destructions are "z" at once, then "x" and "y" at teardown.
  EXPECT_EQ(destroyed, 3);  // teardown deletes the remaining converters
}

TEST(RegistryTest, Enumerators) {
  BindingRegistry registry;
  registry.BeginType(4, "Mood", StaticTypeOf<Mood>(), true)
      .AddEnumerator("Calm", 0, "Quiet")
      .AddEnumerator("Angry", 1, "Loud")
      .AddEnumerator("Zen", 0, "Also quiet")  // same value as "Calm"
      .AddEnumerator("Bad", 1, "")
      .AddEnumerator("Bad", 7, "Replaced");  // same name: value and description replaced
  const uint32_t id = TypeIdOf<Mood>();
  const BindingTypeDescriptor* mood = registry.FindType(id);
  ASSERT_NE(mood, nullptr);
  EXPECT_TRUE(mood->isEnum);
  // at() throws if "Bad" is missing, which would end the test with an error.
  EXPECT_EQ(mood->enumerators.at("Bad").value, 7);
  EXPECT_EQ(mood->enumerators.at("Bad").description, "Replaced");

  struct Case {
    int32_t value;
    const char* name;  // null: none
  };
  // The value 0 is named by both Calm and Zen, and lookup returns Calm, the earlier name in sort
  // order. Replacing Bad's value leaves Angry as the only name for 1.
  const Case cases[] = {
      {0, "Calm"},   // "Calm" sorts before "Zen"
      {1, "Angry"},  // "Bad" no longer has 1
      {7, "Bad"},
      {2, nullptr},
  };
  for (const Case& c : cases) {
    const std::string* name = registry.EnumeratorName(id, c.value);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.value;
      EXPECT_FALSE(BindingRegistry::IsEnumerator(mood, c.value)) << c.value;
    } else {
      ASSERT_NE(name, nullptr) << c.value;
      EXPECT_EQ(*name, c.name);
      EXPECT_TRUE(BindingRegistry::IsEnumerator(mood, c.value)) << c.value;
    }
  }
  // First was never registered as an enum in this registry, so there is no name to find.
  EXPECT_EQ(registry.EnumeratorName(TypeIdOf<First>(), 0), nullptr);
  EXPECT_FALSE(BindingRegistry::IsEnumerator(nullptr, 0));

  std::vector<std::string> order;
  for (const auto& enumerator : mood->enumerators) order.push_back(enumerator.first);
  // Iteration follows sorted names, not the order in which the enumerators were added.
  EXPECT_EQ(order, (std::vector<std::string>{"Angry", "Bad", "Calm", "Zen"}));
}

TEST(RegistryTest, TypesListInRegistrationOrder) {
  BindingRegistry registry;
  registry.BeginType(1, "Zulu", StaticTypeOf<First>(), false);
  registry.BeginType(1, "Alpha", StaticTypeOf<Second>(), false);
  registry.BeginType(4, "Mood", StaticTypeOf<Mood>(), true);
  // Registering "Zulu" again under another static type is ignored, so the list keeps three names
  // in first-registration order.
  registry.BeginType(1, "Zulu", StaticTypeOf<Pinned>(), false);
  std::vector<std::string> names;
  for (const BindingTypeDescriptor* type : registry.Types()) names.push_back(type->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zulu", "Alpha", "Mood"}));
}

TEST(RegistryTest, FunctionsAndEvents) {
  int destroyed = 0;
  {
    BindingRegistry registry;
    // The first call registers GetThing with a tracked invoker. The returned reference is stored
    // so the repeated registration below can be checked against it.
    BindingFunctionDescriptor& get = registry.RegisterFunction("GetThing", std::make_unique<TrackedInvoker>(&destroyed));
    get.method = 2;
    BindingFunctionDescriptor& again =
        registry.RegisterFunction("GetThing", std::make_unique<TrackedInvoker>(&destroyed));
    EXPECT_EQ(&again, &get);
    EXPECT_EQ(again.method, 2u);
    EXPECT_EQ(destroyed, 1);
    // A null invoker is accepted as a registration.
    registry.RegisterFunction("Another", nullptr);

    EXPECT_EQ(registry.FindFunction("GetThing"), &get);
    EXPECT_EQ(get.registry, &registry);
    EXPECT_EQ(get.name, "GetThing");
    EXPECT_EQ(registry.FindFunction("Missing"), nullptr);
    std::vector<std::string> names;
    for (const BindingFunctionDescriptor* function : registry.Functions()) names.push_back(function->name);
    EXPECT_EQ(names, (std::vector<std::string>{"GetThing", "Another"}));

    BindingEventDescriptor event;
    event.name = "OnThing";
    event.description = "first";
    EXPECT_TRUE(registry.RegisterEvent(event));
    event.description = "second";
    // A repeated event name returns false and keeps the first description.
    EXPECT_FALSE(registry.RegisterEvent(event));
    BindingEventDescriptor other;
    other.name = "OnOther";
    EXPECT_TRUE(registry.RegisterEvent(other));
    EXPECT_TRUE(registry.HasEvent("OnThing"));
    EXPECT_FALSE(registry.HasEvent("OnNothing"));
    const std::vector<const BindingEventDescriptor*> events = registry.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->name, "OnThing");
    EXPECT_EQ(events[0]->description, "first");
    EXPECT_EQ(events[1]->name, "OnOther");
  }
  // One invoker was destroyed at the duplicate registration and one at teardown; Another had none
  // to destroy.
  EXPECT_EQ(destroyed, 2);
}

TEST(RegistryTest, ConcurrentRegistrationKeepsOneDescriptorPerName) {
  BindingRegistry registry;
  std::vector<std::thread> threads;
  std::vector<const BindingTypeDescriptor*> seen(8, nullptr);
  for (size_t t = 0; t < seen.size(); ++t) {
    // Each thread registers Type0 to Type49 and tags every one with its own index. Each thread
    // writes only its own slot of seen, so the threads never write the same element.
    threads.emplace_back([&registry, &seen, t] {
      for (int i = 0; i < 50; ++i) {
        registry.BeginType(4, "Type" + std::to_string(i), StaticTypeOf<First>(), false)
            .AddTag("t" + std::to_string(t));
      }
      seen[t] = registry.FindTypeByName("Type49");
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four hundred BeginType calls leave fifty descriptors, one per name.
  EXPECT_EQ(registry.Types().size(), 50u);
  // Every thread found the same descriptor for Type49.
  for (const BindingTypeDescriptor* each : seen) EXPECT_EQ(each, seen[0]);
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0]->tags.size(), 1u);  // only the winning registration tagged it
}

}  // namespace
}  // namespace Kest
