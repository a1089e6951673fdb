// Endpoint naming, endpoint data on functions and the choice among routes.
#include "dispatch/route_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Kest {
namespace {

TEST(DispatchRouteTableTest, EndpointFunctionNames) {
  const struct {
    const char* method;
    const char* path;
    const char* expected;
  } cases[] = {
      {"GET", "/qor-platform-config/v1/namespaces/{ns}/{key}", "GetQorPlatformConfigV1NamespacesByNsByKey"},
      {"GET", "/qor-platform-config/v1/initial-configuration-complete",
       "GetQorPlatformConfigV1InitialConfigurationComplete"},
      {"GET", "/qor-platform-config/v1/namespaces", "GetQorPlatformConfigV1Namespaces"},
      {"", "qor-platform-config", "QorPlatformConfig"},
      {"POST", "/a", "PostA"},
      {"pATCH", "/a", "PatchA"},
      {"GET", "/a!b+c.d_e", "GetABCDE"},
      {"GET", "/v1/2x", "GetV12x"},            // a digit clears the capitalisation
      {"GET", "/aBC/{id}x", "GetABCByIdx"},      // "}" leaves the flag as it was
      {"GET", "/{+path}", "GetByPath"},
      {"GET", "/é/{x}", "Get\xC3\xA9" "ByX"},       // only a-z change case
      {"", "", ""},
      {"DELETE", "", "Delete"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndpointFunctionName(c.method, c.path), c.expected) << c.method << " " << c.path;
  }
}

TEST(DispatchRouteTableTest, SetPathDropsOneTrailingSlashAndSetMethodClearsText) {
  const std::pair<const char*, const char*> paths[] = {
      {"/a/b/", "/a/b"}, {"/", "/"}, {"/a//", "/a/"}, {"", ""}, {"a/", "a"}, {"/a", "/a"},
  };
  for (const auto& c : paths) {
    BindingFunctionDescriptor function;
    SetPath(function, c.first);
    EXPECT_EQ(function.path, c.second) << c.first;
  }
  BindingFunctionDescriptor function;
  function.method = kHttpOther;
  function.methodText = "PURGE";
  SetMethod(function, kHttpGet);
  EXPECT_EQ(function.method, kHttpGet);
  EXPECT_EQ(function.methodText, "");
}

TEST(DispatchRouteTableTest, MethodTexts) {
  const char* const expected[] = {"", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "", ""};
  for (uint32_t code = 0; code < 10; ++code) EXPECT_STREQ(MethodText(code), expected[code]) << code;
  EXPECT_EQ(NormaliseMethodCode(8), 8u);
  EXPECT_EQ(NormaliseMethodCode(9), 0u);
  EXPECT_EQ(NormaliseMethodCode(0xFFFFFFFFu), 0u);
}

// A list of functions with their routes, as a dispatcher would hold them.
class DispatchRouteListTest : public ::testing::Test {
 protected:
  const BindingFunctionDescriptor* Add(const std::string& name, const std::string& path, uint32_t method,
                                       const std::string& methodText = "") {
    auto function = std::make_unique<BindingFunctionDescriptor>();
    function->name = name;
    function->path = path;
    function->method = method;
    function->methodText = methodText;
    routes_.push_back(std::make_unique<Route>(BuildRoute(*function)));
    functions_.push_back(std::move(function));
    return functions_.back().get();
  }
  std::vector<const Route*> Routes() const {
    std::vector<const Route*> list;
    for (const auto& route : routes_) list.push_back(route.get());
    return list;
  }

  std::vector<std::unique_ptr<BindingFunctionDescriptor>> functions_;
  std::vector<std::unique_ptr<Route>> routes_;
};

TEST_F(DispatchRouteListTest, ChoosesTheRouteLeavingLeastTextToPlaceholders) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> routes;  // name, path
    const char* target;
    const char* chosen;  // null: no match
    RouteCaptures captures;
  };
  const Case cases[] = {
      {{{"All", "/{+all}"}, {"AX", "/a/{x}"}}, "/a/b", "AX", {{"x", "b"}}},
      {{{"AX", "/a/{x}"}, {"All", "/{+all}"}}, "/a/b", "AX", {{"x", "b"}}},
      {{{"AX", "/a/{x}"}, {"AY", "/a/{+y}"}}, "/a/b", "AX", {{"x", "b"}}},
      {{{"AY", "/a/{+y}"}, {"AX", "/a/{x}"}}, "/a/b", "AY", {{"y", "b"}}},
      {{{"All", "/{+all}"}, {"Lit", "/a/b"}, {"AX", "/a/{x}"}}, "/a/b", "Lit", {}},
      {{{"Lit", "/a/b"}, {"Other", "/a/b"}}, "/a/b", "Lit", {}},
      // A later route wins with more captures than fit inside the match.
      {{{"All", "/{+all}"}, {"Six", "/{a}/{b}/{c}/{d}/{e}/{f}"}},
       "/1/2/3/4/5/6",
       "Six",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}}},
      {{{"AX", "/a/{x}"}}, "/b/c", nullptr, {}},
      {{}, "/a", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    functions_.clear();
    routes_.clear();
    for (const auto& route : c.routes) Add(route.first, route.second, kHttpGet);
    RouteMatch match;
    const bool matched = MatchRoutes(Routes(), kHttpGet, "", c.target, match);
    ASSERT_EQ(matched, c.chosen != nullptr);
    if (!matched) {
      EXPECT_EQ(match.function, nullptr);
      continue;
    }
    EXPECT_EQ(match.function->name, c.chosen);
    EXPECT_EQ(match.captures, c.captures);
  }
}

TEST_F(DispatchRouteListTest, MethodMustFitTheFunction) {
  const BindingFunctionDescriptor* get = Add("Get", "/r", kHttpGet);
  const BindingFunctionDescriptor* any = Add("Any", "/any", kHttpNone);
  const BindingFunctionDescriptor* purge = Add("Purge", "/p", kHttpOther, "PURGE");
  const struct {
    const char* target;
    uint32_t method;
    const char* methodText;
    const BindingFunctionDescriptor* expected;
  } cases[] = {
      {"/r", kHttpGet, "", get},          {"/r", kHttpPost, "", nullptr},
      {"/r", kHttpNone, "", nullptr},     {"/any", kHttpDelete, "", any},
      {"/any", kHttpOther, "X", any},     {"/any", kHttpNone, "", any},
      {"/p", kHttpOther, "PURGE", purge}, {"/p", kHttpOther, "purge", nullptr},
      {"/p", kHttpOther, "", nullptr},    {"/p", kHttpGet, "", nullptr},
  };
  for (const auto& c : cases) {
    RouteMatch match;
    EXPECT_EQ(MatchRoutes(Routes(), c.method, c.methodText, c.target, match), c.expected != nullptr)
        << c.target << " " << c.method;
    EXPECT_EQ(match.function, c.expected) << c.target << " " << c.method;
  }
}

TEST_F(DispatchRouteListTest, FunctionWithoutPathIsRoutedByItsName) {
  const BindingFunctionDescriptor* named = Add("Describe", "", kHttpNone);
  RouteMatch match;
  EXPECT_TRUE(MatchRoutes(Routes(), kHttpGet, "", "Describe", match));
  EXPECT_EQ(match.function, named);
  EXPECT_FALSE(MatchRoutes(Routes(), kHttpGet, "", "/Describe", match));
}

}  // namespace
}  // namespace Kest
