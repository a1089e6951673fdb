// Binding arguments from the query, headers, path captures and explicit
// arguments, and the errors of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/argument_binder.h"
#include "dispatch/dispatch.h"
#include "dispatch_test_functions.h"
#include "logging/format.h"
#include "serialization/json.h"

namespace Kest {
namespace DispatchTest {
namespace {

struct Case {
  const char* function;
  const char* target;
  std::string expected;  // compact JSON of the result, or "error: " and the message
};

std::string JsonError(const char* parameter, const char* function, const char* text) {
  BindingResult parsed = ReadJson(text);
  return "error: " + FormatMessage("Couldn't deserialize JSON value for parameter '%1' of '%2': %3",
                                   {parameter, function, std::string(parsed.ErrorText())});
}

// Runs each case and checks that the handler ran exactly when the call succeeded.
void RunCases(TestApi& api, const std::vector<Case>& cases,
              void (*decorate)(RequestBuilder&) = nullptr, RouteCaptures captures = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.target);
    RequestBuilder request(kHttpGet, c.target);
    if (decorate != nullptr) decorate(request);
    const int callsBefore = api.calls;
    ScopedResponse out;
    CallFunction(out, api, c.function, request, captures);
    EXPECT_EQ(Outcome(out.response), c.expected);
    const bool failed = out.response.errorText != nullptr;
    EXPECT_EQ(api.calls - callsBefore, failed ? 0 : 1);
    if (failed) {
      EXPECT_EQ(Copy(out.response.status), 0u);
    }
  }
}

TEST(DispatchBindingTest, QueryValuesBindByTypeAndMemberPath) {
  TestApi api;
  RunCases(api, {
      {"Flag", "x", "false"},
      {"Flag", "x?flag", "true"},
      {"Flag", "x?flag=false", "false"},
      {"Text", "x?text=a&text=b", "\"b\""},
      {"Text", "x?text", "error: Expected value for argument 'text'."},
      {"Text", "x?te%78t=a+b%21", "\"a b!\""},
      {"Text", "x?text=%7B%22a%22%3A1%7D", "\"{\\\"a\\\":1}\""},
      {"Text", "x?text=a=b", "\"a=b\""},
      {"Number", "x?number=0x10", "16"},
      {"Number", "x?number=-7", "-7"},
      {"Number", "x?number", "error: Expected value for argument 'number'."},
      {"Number", "x?number=12abc", "error: Value 12abc for 'number' of type int32 is in an incorrect format"},
      {"Number", "x?nope=1", "error: Unknown argument 'nope' for 'Number'."},
      {"Number", "x?nope.a=1", "error: Unknown argument 'nope' for 'Number'."},
      {"Number", "x?Number=1", "error: Unknown argument 'Number' for 'Number'."},
      {"Object", "x?object", "{}"},
      {"Object", "x?object=plain", "\"plain\""},
      {"Object", "x?object=%7B%22a%22%3A1%7D", "{\"a\":1}"},
      {"Object", "x?object=%20%20%5B1%5D", "[1]"},
      {"Object", "x?object=---%0Aa%3A%201", "{\"a\":1}"},
      {"Object", "x?object=%81%A1a%01", "{\"a\":1}"},
      {"Object", "x?object=%92%01%02", "[1,2]"},
      {"Object", "x?object=%5B1%2C", JsonError("object", "Object", "[1,")},
      {"Object", "x?object.name=n", "{\"name\":\"n\"}"},
      {"Object", "x?object.0=a", "[\"a\"]"},
      {"Object", "x?object.a.1=z", "{\"a\":[null,\"z\"]}"},
      {"Object", "x?object.v=%7B%7D", "{\"v\":\"{}\"}"},
      {"List", "x?list", "[]"},
      {"List", "x?list.2=x", "[\"\",\"\",\"x\"]"},
      {"List", "x?list.0x1=y", "[\"\",\"y\"]"},
      {"List", "x?list.010=z", "[\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"z\"]"},
      {"List", "x?list.1a=y", "error: Index 1a is in an incorrect format"},
      {"List", "x?list.0x=y", "error: Index 0x is in an incorrect format"},
      {"List", "x?list.2147483648=y", "error: Index 2147483648 is out of range"},
      {"List", "x?list.4294967296=y", "error: Index 4294967296 is out of range"},
      {"List", "x?list.99999999999999999999=y", "error: Index 99999999999999999999 is out of range"},
      // Indexes may add at most 65,536 elements to one request's arguments.
      {"List", "x?list.2147483647=y", "error: Index 2147483647 is out of range"},
      {"List", "x?list.65536=y", "error: Index 65536 is out of range"},
      {"Object", "x?object.a.40000=1&object.b.30000=2", "error: Index 30000 is out of range"},
      {"List", "x?list=%5B%22a%22%2C%22b%22%5D", "[\"a\",\"b\"]"},
      {"Rec", "x?record", "{\"count\":0,\"name\":\"\"}"},
      {"Rec", "x?record.name=n", "{\"count\":0,\"name\":\"n\"}"},
      {"Rec", "x?record=%7B%22count%22%3A3%7D", "{\"count\":3,\"name\":\"\"}"},
      {"Pair", "x?text=t&object.k=1&object.j=2", "{\"object\":{\"j\":\"2\",\"k\":\"1\"},\"text\":\"t\"}"},
  });
}

TEST(DispatchBindingTest, IndexesFillTheirBudgetExactly) {
  TestApi api;
  // 65,536 elements, then the same again through indexes already present.
  RequestBuilder request(kHttpGet, "x?list.65535=y&list.0=a&list.65535=z");
  ScopedResponse out;
  CallFunction(out, api, "List", request);
  ASSERT_EQ(out.response.errorText, nullptr);
  const BindingProperty result = ResultOf(out.response);
  ASSERT_EQ(result.Size(), 65536u);
  EXPECT_EQ(result.At(0).AsString(), "a");
  EXPECT_EQ(result.At(65535).AsString(), "z");
}

TEST(DispatchBindingTest, EachParameterOnlyFromItsLocation) {
  TestApi api;
  const std::string unset = "{\"X-Foo\":null,\"any\":null,\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":null}";
  RunCases(api,
           {
               {"GetLocatedByP", "/located/pv", unset},
               {"GetLocatedByP", "/located/pv?q=5",
                "{\"X-Foo\":null,\"any\":null,\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":\"5\"}"},
               {"GetLocatedByP", "/located/pv?any=1",
                "{\"X-Foo\":null,\"any\":\"1\",\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":null}"},
               {"GetLocatedByP", "/located/pv?p=1",
                "error: Argument 'p' for 'GetLocatedByP' was specified in an invalid location."},
               {"GetLocatedByP", "/located/pv?X-Foo=1",
                "error: Argument 'X-Foo' for 'GetLocatedByP' was specified in an invalid location."},
               {"GetLocatedByP", "/located/pv?host=1",
                "error: Argument 'host' for 'GetLocatedByP' was specified in an invalid location."},
               {"GetLocatedByP", "/located/pv?body.x=1",
                "error: Argument 'body' for 'GetLocatedByP' was specified in an invalid location."},
           },
           nullptr, {{"p", "pv"}});

  // A route capture is a path value: only path (and unrestricted) parameters take it.
  RunCases(api,
           {
               {"GetLocatedByP", "/located/pv",
                "error: Argument 'q' for 'GetLocatedByP' was specified in an invalid location."},
           },
           nullptr, {{"p", "pv"}, {"q", "1"}});
  RunCases(api,
           {
               {"GetLocatedByP", "/located/pv",
                "{\"X-Foo\":null,\"any\":\"c\",\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":null}"},
           },
           nullptr, {{"p", "pv"}, {"any", "c"}});
}

TEST(DispatchBindingTest, HeadersBindByLowerCasedParameterName) {
  TestApi api;
  const auto lowerName = [](RequestBuilder& r) { r.Header("x-foo", "v"); };
  const auto exactName = [](RequestBuilder& r) { r.Header("X-Foo", "v"); };
  const auto wrongPlaces = [](RequestBuilder& r) { r.Header("q", "1").Header("p", "z").Header("host", "h"); };
  const auto duplicate = [](RequestBuilder& r) { r.Header("any", "first").Header("any", "second"); };
  const auto overridden = [](RequestBuilder& r) { r.Header("any", "header"); };
  const std::string unset = "{\"X-Foo\":null,\"any\":null,\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":null}";
  const RouteCaptures captures{{"p", "pv"}};
  RunCases(api, {{"GetLocatedByP", "/located/pv",
                  "{\"X-Foo\":\"v\",\"any\":null,\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":null}"}},
           lowerName, captures);
  RunCases(api, {{"GetLocatedByP", "/located/pv", unset}}, exactName, captures);
  RunCases(api, {{"GetLocatedByP", "/located/pv", unset}}, wrongPlaces, captures);
  RunCases(api, {{"GetLocatedByP", "/located/pv",
                  "{\"X-Foo\":null,\"any\":\"second\",\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":null}"}},
           duplicate, captures);
  // Query values bind after header values and replace them.
  RunCases(api, {{"GetLocatedByP", "/located/pv?any=query",
                  "{\"X-Foo\":null,\"any\":\"query\",\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":null}"}},
           overridden, captures);
}

TEST(DispatchBindingTest, ExplicitArgumentsByNameAndPosition) {
  struct ExplicitCase {
    const char* function;
    const char* target;
    std::vector<std::pair<const char*, QorHostValue>> arguments;
    RouteCaptures captures;
    std::string expected;
  };
  QorHostValue unknownType{};
  unknownType.type = 12;
  const ExplicitCase cases[] = {
      {"Pair", "x", {{"text", StringValue("hi")}}, {}, "{\"object\":null,\"text\":\"hi\"}"},
      {"Pair", "x", {{nullptr, StringValue("a")}, {nullptr, SignedValue(5)}}, {}, "{\"object\":5,\"text\":\"a\"}"},
      {"Pair", "x?text=query", {{"text", StringValue("explicit")}}, {}, "{\"object\":null,\"text\":\"explicit\"}"},
      {"Pair", "x", {{"zzz", StringValue("a")}}, {}, "error: Unknown argument 'zzz' for 'Pair'."},
      {"Pair",
       "x",
       {{nullptr, StringValue("a")}, {nullptr, StringValue("b")}, {nullptr, StringValue("c")}},
       {},
       "error: Unknown argument '2' for 'Pair'."},
      {"Pair", "x", {{"object", unknownType}}, {},
       "error: Couldn't assign value to 'object' of type object because the input is of an incompatible type ''."},
      // Positional arguments start after the captured path values.
      {"GetLocatedByP", "/located/pv", {{nullptr, StringValue("first")}}, {{"p", "pv"}},
       "{\"X-Foo\":null,\"any\":null,\"body\":null,\"host\":null,\"p\":\"pv\",\"q\":\"first\"}"},
      // Explicit arguments are not restricted by location.
      {"GetLocatedByP", "/located/pv", {{"host", StringValue("h")}}, {{"p", "pv"}},
       "{\"X-Foo\":null,\"any\":null,\"body\":null,\"host\":\"h\",\"p\":\"pv\",\"q\":null}"},
  };
  TestApi api;
  for (const ExplicitCase& c : cases) {
    SCOPED_TRACE(c.expected);
    RequestBuilder request(kHttpGet, c.target);
    for (const auto& argument : c.arguments) request.Argument(argument.first, argument.second);
    const int callsBefore = api.calls;
    ScopedResponse out;
    CallFunction(out, api, c.function, request, c.captures);
    EXPECT_EQ(Outcome(out.response), c.expected);
    EXPECT_EQ(api.calls - callsBefore, out.response.errorText != nullptr ? 0 : 1);
  }
}

TEST(DispatchBindingTest, QueryParsing) {
  const struct {
    const char* target;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"/a", {}},
      {"/a?", {{"", ""}}},
      {"/a?k", {{"k", ""}}},
      {"/a?k=v&k=w", {{"k", "w"}}},
      {"/a?k=v=w&x=%3D", {{"k", "v=w"}, {"x", "="}}},
      {"/a?a+b=c+d&e%26f=g", {{"a b", "c d"}, {"e&f", "g"}}},
      {"/a?x=1?y=2", {{"x", "1?y=2"}}},
      {"/a?x=1&&y", {{"", ""}, {"x", "1"}, {"y", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseQuery(c.target), c.expected) << c.target;
}

}  // namespace
}  // namespace DispatchTest
}  // namespace Kest
