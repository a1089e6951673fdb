#include <gtest/gtest.h>

#include <map>
#include <string>

#include "logging/format.h"

namespace Kest {
namespace {

// Fields as name -> the value rendered in its default conversion.
std::map<std::string, std::string> Rendered(const std::map<std::string, FormatArgument>& fields) {
  std::map<std::string, std::string> rendered;
  for (const auto& field : fields) rendered[field.first] = FormatMessage("%1", {field.second});
  return rendered;
}

TEST(LoggingNamedTemplateTest, TemplatesBecomePositionalWithFields) {
  using Fields = std::map<std::string, std::string>;
  const struct {
    const char* tmpl;
    std::initializer_list<FormatArgument> values;
    const char* positional;
    Fields fields;
    const char* text;
  } cases[] = {
      {"Error response for {method} {url}: {error}",
       {"GET", "/qor-login/v1/session", "Not found"},
       "Error response for %1 %2: %3",
       {{"method", "GET"}, {"url", "/qor-login/v1/session"}, {"error", "Not found"}},
       "Error response for GET /qor-login/v1/session: Not found"},
      {"{{literal}} {a}", {"v"}, "{literal} %1", {{"a", "v"}}, "{literal} v"},
      {"100%% {a}", {"v"}, "100%% %1", {{"a", "v"}}, "100% v"},
      {"lone } brace {a}", {"v"}, "lone } brace %1", {{"a", "v"}}, "lone } brace v"},
      {"[{count:5d}]", {42}, "[%1$5d]", {{"count", "42"}}, "[   42]"},
      {"{a} %d {b}", {"x", 5, "y"}, "%1 %d %3", {{"a", "x"}, {"b", "y"}}, "x 5 y"},
      {"{a} {b}", {"x"}, "%1 ", {{"a", "x"}}, "x "},
      {"{a}{a}", {"x", "y"}, "%1%2", {{"a", "y"}}, "xy"},
      {"{}", {"v"}, "%1", {}, "v"},
      {"{a\\}b}", {"v"}, "%1", {{"a}b", "v"}}, "v"},
      {"{a:\\?5s}", {"v"}, "%1$?5s", {{"a", "v"}}, ""},
      {"open {a", {"v"}, "open {a", {}, "open {a"},
      {"open {50%", {"v"}, "open {50%%", {}, "open {50%"},
      {"half 50%, done", {}, "half 50%%, done", {}, "half 50%, done"},
      // Alternative texts replace false, zero and empty values.
      {"user {user?nobody}", {""}, "user nobody", {}, "user nobody"},
      {"user {user?nobody}", {"ann"}, "user %1", {{"user", "ann"}}, "user ann"},
      {"{n?none}", {0}, "none", {}, "none"},
      {"{n?none}", {3}, "%1", {{"n", "3"}}, "3"},
      {"{ok?no}", {false}, "no", {}, "no"},
      {"{x?50%:off}", {0.0}, "50%%:off", {}, "50%:off"},
      // Hidden fields are recorded, print nothing and trim the white space before them.
      {"value {secret!} end", {"s"}, "value end", {{"secret", "s"}}, "value end"},
      {"value \t{secret!}", {"s"}, "value", {{"secret", "s"}}, "value"},
      // "%k" never runs into a following digit or "$".
      {"{a}1", {"x"}, "%1$s1", {{"a", "x"}}, "x1"},
      {"{a}$", {7}, "%1$d$", {{"a", "7"}}, "7$"},
      {"{a}{b?0}", {1, 0}, "%1$d0", {{"a", "1"}}, "10"},
  };
  for (const auto& c : cases) {
    const NamedTemplate named = ParseNamedTemplate(c.tmpl, c.values);
    EXPECT_EQ(named.positional, c.positional) << c.tmpl;
    EXPECT_EQ(Rendered(named.fields), c.fields) << c.tmpl;
    EXPECT_EQ(FormatNamed(c.tmpl, c.values), c.text) << c.tmpl;
  }
}

TEST(LoggingNamedTemplateTest, TypedNamesGetTheValueTypeSuffix) {
  const struct {
    const char* tmpl;
    FormatArgument value;
    const char* field;
  } cases[] = {
      {"{#count}", 42, "count_int"},
      {"{#count}", 42u, "count_int"},
      {"{#count}", int64_t{-42}, "count_int"},
      {"{#count}", uint64_t{42}, "count_int"},
      {"{#ratio}", 0.5, "ratio_float"},
      {"{#flag}", true, "flag_bool"},
      {"{#name}", "x", "name_str"},
      {"{#id_long}", 5, "id_long"},
      {"{#at_time}", "t", "at_time"},
      {"{#peer_ip}", "1.2.3.4", "peer_ip"},
      {"{#n_str}", 5, "n_str"},
      {"{#my_var}", 5, "my_var_int"},
      {"{name}", 5, "name"},
  };
  for (const auto& c : cases) {
    const NamedTemplate named = ParseNamedTemplate(c.tmpl, {c.value});
    ASSERT_EQ(named.fields.size(), 1u) << c.tmpl;
    EXPECT_EQ(named.fields.begin()->first, c.field) << c.tmpl;
    EXPECT_EQ(named.fields.begin()->second.type(), c.value.type()) << c.tmpl;
    EXPECT_EQ(named.positional, "%1") << c.tmpl;
  }
}

}  // namespace
}  // namespace Kest
