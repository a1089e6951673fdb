// The API table: layout, chaining, cookies, locations and the endpoint callback.
#include "dispatch/api_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "binding/function_descriptor.h"
#include "binding/host_description.h"
#include "dispatch/dispatch.h"
#include "dispatch_test_functions.h"

namespace Kest {
namespace DispatchTest {
namespace {

const QorApiFunctionEntry* EntryNamed(const QorApiTable& table, const std::string& name) {
  for (uint32_t i = 0; i < table.functionCount; ++i) {
    if (name == table.functions[i].description.name) return &table.functions[i];
  }
  return nullptr;
}

class DispatchApiTableTest : public ::testing::Test {
 protected:
  DispatchApiTableTest() {
    // Endpoint data that the test functions do not carry by themselves.
    BindingFunctionDescriptor& shape = api_.registry().RegisterFunction("Shape", nullptr);
    BindingParameterDescriptor odd;
    odd.name = "odd";
    odd.location = 9;
    shape.parameters.push_back(odd);
    shape.method = 12;
    shape.methodText = "SHAPE";
    shape.endpointFlag = 1;
    shape.stringLists = {{"a", "b"}, {}, {"c"}};
    table_ = std::make_unique<ApiTable>(api_.registry(), &plugin_);
  }

  TestApi api_;
  int plugin_ = 0;
  std::unique_ptr<ApiTable> table_;
};

TEST_F(DispatchApiTableTest, OneChainedEntryPerFunctionWithItsCookie) {
#if UINTPTR_MAX == 0xFFFFFFFFu
  static_assert(sizeof(QorApiTable) == 24, "table");
  static_assert(sizeof(QorApiFunctionEntry) == 90, "entry");
  static_assert(offsetof(QorApiFunctionEntry, description.cookie) == 8, "cookie");
#endif
  const QorApiTable& table = *table_->Table();
  const std::vector<const BindingFunctionDescriptor*> functions = api_.registry().Functions();
  ASSERT_EQ(table.functionCount, functions.size());
  HostDescription reference(api_.registry());
  for (uint32_t i = 0; i < table.functionCount; ++i) {
    const QorApiFunctionEntry& entry = table.functions[i];
    SCOPED_TRACE(entry.description.name);
    EXPECT_EQ(Copy(entry.description.next), i + 1 < table.functionCount ? &table.functions[i + 1].description : nullptr);
    EXPECT_EQ(Copy(entry.description.zero), 0u);
    const auto* cookie = static_cast<const QorEndpointCookie*>(entry.description.cookie);
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(cookie->plugin, &plugin_);
    EXPECT_EQ(cookie->function, functions[i]);
    EXPECT_EQ(Copy(entry.endpoint), &ApiTable::Endpoint);

    // The description part is the function's host form.
    const QorHostFunctionDescription* host = reference.FindFunction(functions[i]->name);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(entry.description.name, host->name);
    EXPECT_STREQ(entry.description.nameSpace, host->nameSpace);
    EXPECT_EQ(Copy(entry.description.argumentCount), Copy(host->argumentCount));
    EXPECT_EQ(Copy(entry.description.resultTypeCode), Copy(host->resultTypeCode));
    EXPECT_STREQ(entry.description.resultTypeName, host->resultTypeName);
    EXPECT_EQ(Copy(entry.description.threadSafe), Copy(host->threadSafe));
    ASSERT_EQ(Copy(entry.description.tagCount), Copy(host->tagCount));
    for (uint32_t t = 0; t < host->tagCount; ++t) EXPECT_STREQ(entry.description.tags[t], host->tags[t]);

    // One location per parameter, chained.
    const size_t parameters = functions[i]->parameters.size();
    const QorArgumentLocationEntry* location = entry.locations;
    for (size_t p = 0; p < parameters; ++p) {
      ASSERT_NE(location, nullptr);
      EXPECT_EQ(location, entry.locations + p);
      location = location->next;
    }
    EXPECT_EQ(location, nullptr);
  }
  EXPECT_EQ(table.typeCount, reference.TypeCount());
  ASSERT_EQ(table.typeCount, 1u);
  EXPECT_STREQ(table.types[0].name, "Record");
  EXPECT_EQ(table.types[0].memberCount, 2u);
  EXPECT_EQ(table.eventCount, 0u);
  EXPECT_EQ(table.events, nullptr);
}

TEST_F(DispatchApiTableTest, EndpointDataOfEachEntry) {
  const QorApiTable& table = *table_->Table();
  const struct {
    const char* name;
    const char* path;
    uint32_t method;
    const char* methodText;
    std::vector<uint32_t> locations;
    uint8_t flag;
    std::vector<std::vector<std::string>> stringLists;
  } cases[] = {
      {"GetItemsById", "/items/{id}", 2, "", {2}, 0, {}},
      {"GetLocatedByP", "/located/{p}", 2, "", {2, 1, 4, 0, 5, 3}, 0, {}},
      {"Text", "", 0, "", {0}, 0, {}},
      {"Fail", "", 0, "", {}, 0, {}},
      {"Shape", "", 0, "SHAPE", {0}, 1, {{"a", "b"}, {}, {"c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QorApiFunctionEntry* entry = EntryNamed(table, c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->path, c.path);
    EXPECT_EQ(Copy(entry->method), c.method);
    EXPECT_STREQ(entry->methodText, c.methodText);
    EXPECT_EQ(Copy(entry->endpointFlag), c.flag);
    std::vector<uint32_t> locations;
    for (const QorArgumentLocationEntry* l = entry->locations; l != nullptr; l = l->next) locations.push_back(l->location);
    EXPECT_EQ(locations, c.locations);
    ASSERT_EQ(Copy(entry->stringListCount), c.stringLists.size());
    std::vector<std::vector<std::string>> lists;
    for (const QorStringListEntry* l = entry->stringLists; l != nullptr; l = l->next) {
      lists.emplace_back(l->strings, l->strings + l->count);
    }
    EXPECT_EQ(lists, c.stringLists);
  }
}

TEST_F(DispatchApiTableTest, EndpointCallbackDispatchesToTheCookiesFunction) {
  const QorApiTable& table = *table_->Table();
  const QorApiFunctionEntry* items = EntryNamed(table, "GetItemsById");
  const QorApiFunctionEntry* text = EntryNamed(table, "Text");
  ASSERT_NE(items, nullptr);
  ASSERT_NE(text, nullptr);
  const struct {
    const void* cookie;
    const char* target;
    std::string expected;
  } cases[] = {
      {items->description.cookie, "/items/xyz", "{\"id\":\"xyz\"}"},
      {items->description.cookie, "/items/x/y", "error: Invalid function"},
      {items->description.cookie, "Text", "error: Invalid function"},
      {text->description.cookie, "Text", "error: A value for 'text' is required."},
      {nullptr, "/items/xyz", "error: Invalid function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RequestBuilder request(kHttpGet, c.target);
    request.Cookie(c.cookie);
    ScopedResponse out;
    items->endpoint(&out.response, request.Get());
    EXPECT_EQ(Outcome(out.response), c.expected);
    EXPECT_EQ(Copy(out.response.release), &ReleaseDispatchResponse);
  }
  ScopedResponse out;
  ApiTable::Endpoint(&out.response, nullptr);
  EXPECT_STREQ(out.response.errorText, "Invalid function");
  EXPECT_EQ(Copy(out.response.status), 404u);
}

TEST(DispatchApiTableEmptyTest, EmptyRegistryGivesEmptyArrays) {
  BindingRegistry registry;
  ApiTable table(registry, nullptr);
  EXPECT_EQ(table.Table()->functions, nullptr);
  EXPECT_EQ(table.Table()->functionCount, 0u);
  EXPECT_EQ(table.Table()->types, nullptr);
  EXPECT_EQ(table.Table()->events, nullptr);
}

}  // namespace
}  // namespace DispatchTest
}  // namespace Kest
