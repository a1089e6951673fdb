// Typed invokers: argument conversion under parameter names, handler results
// and errors into the call context, request-aware functions, and the
// signature recorded in the function descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/call_context.h"
#include "binding/function_descriptor.h"
#include "binding/handler_result.h"
#include "binding/invoker.h"
#include "binding/native_types.h"
#include "test_values.h"

namespace Kest {
namespace {

using namespace Kest::testing_values;

struct Query {
  std::string text;
  uint32_t limit = 0;
};

// Runs Start, Complete and Release as dispatch does.
CallContext Invoke(BindingInvoker& invoker, std::vector<BindingProperty> arguments,
                   const RequestInfo* info = nullptr) {
  CallContext context;
  CallHandleRoom room;
  void* handle = invoker.Start(context, arguments, room, 1);
  if (context.result.ok) invoker.Complete(context, info, handle, 1);
  if (handle != nullptr) invoker.Release(handle);
  return context;
}

class InvokerTest : public ::testing::Test {
 protected:
  InvokerTest() {
    RegisterStruct<Query>(registry_, "Query").Field("text", &Query::text).Field("limit", &Query::limit);
  }
  BindingRegistry registry_;
};

TEST_F(InvokerTest, ArgumentsAreConvertedUnderParameterNames) {
  std::vector<std::string> seen;
  auto invoker = MakeInvoker(registry_, {"name", "query", "count"},
                             [&](const std::string& name, Query query, int32_t count) -> HandlerResult<int32_t> {
                               seen.push_back(name + "/" + query.text + "/" + std::to_string(query.limit));
                               return count * 2;
                             });
  struct Case {
    const char* what;
    std::vector<BindingProperty> arguments;
    std::string message;  // empty: success with result 2 * count
    int64_t result;
  };
  const std::vector<Case> cases = {
      {"converted", {Str("n"), Struct({{"text", Str("q")}, {"limit", Str("0x10")}}), Str("21")}, "", 42},
      {"bad count", {Str("n"), Struct({}), Str("x")}, "Value x for 'count' of type int32 is in an incorrect format",
       0},
      {"bad struct member", {Str("n"), Struct({{"limit", Signed(-1)}}), Signed(1)},
       "Value -1 for 'limit' of type uint32 is out of range", 0},
      {"missing argument", {Str("n")}, "A value for 'query' is required.", 0},
      {"first failure wins", {Signed(1), Signed(2), Bool(true)},
       "Couldn't assign value to 'name' because the input is not a string.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    CallContext context = Invoke(*invoker, c.arguments);
    EXPECT_EQ(context.result.ErrorText(), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(context.result.property.AsSigned(), c.result);
      EXPECT_EQ(seen, std::vector<std::string>{"n/q/16"});
    } else {
      EXPECT_TRUE(seen.empty());  // the handler never runs after a binding failure
    }
  }
}

TEST_F(InvokerTest, HandlerErrorsBecomeStatusAndMessage) {
  struct Case {
    const char* what;
    HandlerError error;
    uint32_t status;
    std::string message;
  };
  const Case cases[] = {
      {"not found without text", NotFound(), 404, "Not found"},
      {"not found with text", NotFound("Could not find the namespace \"x\""), 404,
       "Could not find the namespace \"x\""},
      {"any status", ErrorResult(503, "busy"), 503, "busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HandlerError error = c.error;
    auto invoker = MakeInvoker(registry_, {}, [error]() -> HandlerResult<BindingProperty> { return error; });
    CallContext context = Invoke(*invoker, {});
    EXPECT_FALSE(context.result.ok);
    EXPECT_EQ(context.status, c.status);
    EXPECT_EQ(context.result.ErrorText(), c.message);
  }
}

TEST_F(InvokerTest, ResultsOfEachShape) {
  auto object = MakeInvoker(registry_, {"x"}, [](BindingProperty x) -> HandlerResult<BindingProperty> {
    BindingProperty out;
    out.MemberRef("echo").CopyFrom(x);
    return out;
  });
  CallContext context = Invoke(*object, {Coll({Signed(1)})});
  EXPECT_TRUE(context.result.property.Equals(Struct({{"echo", Coll({Signed(1)})}})));

  auto flag = MakeInvoker(registry_, {}, []() -> HandlerResult<bool> { return false; });
  context = Invoke(*flag, {});
  EXPECT_TRUE(context.result.ok);
  EXPECT_TRUE(context.result.property.Equals(Bool(false)));

  auto nothing = MakeInvoker(registry_, {}, []() -> HandlerResult<void> { return {}; });
  context = Invoke(*nothing, {});
  EXPECT_TRUE(context.result.ok);
  EXPECT_TRUE(context.result.property.IsEmpty());

  auto records = MakeInvoker(registry_, {}, []() -> HandlerResult<std::vector<Query>> {
    return std::vector<Query>{{"a", 1}, {"b", 2}};
  });
  context = Invoke(*records, {});
  EXPECT_TRUE(context.result.property.Equals(Coll({Struct({{"limit", Unsigned(1)}, {"text", Str("a")}}),
                                                   Struct({{"limit", Unsigned(2)}, {"text", Str("b")}})})));
}

TEST_F(InvokerTest, RequestAwareFunctionsReceiveTheRequest) {
  auto value = MakeInvoker(registry_, {"id"},
                           [](const RequestInfo& info, int32_t id) -> HandlerResult<RequestAwareResult> {
                             RequestAwareResult result;
                             result.value.MemberRef("target").SetString(info.target);
                             result.value.MemberRef("id").SetSigned(id);
                             return result;
                           });
  auto flag = MakeInvoker(registry_, {}, [](const RequestInfo& info) -> HandlerResult<RequestAwareBoolResult> {
    return RequestAwareBoolResult{info.method == 2};
  });
  auto plain = MakeInvoker(registry_, {}, []() -> HandlerResult<bool> { return true; });
  EXPECT_EQ(value->ResultType()->typeId, 0x466F9860u);
  EXPECT_EQ(flag->ResultType()->typeId, 0x89462EBFu);
  EXPECT_TRUE(IsRequestAwareTypeId(value->ResultType()->typeId));
  EXPECT_FALSE(IsRequestAwareTypeId(plain->ResultType()->typeId));

  RequestInfo info;
  info.target = "/things/7";
  info.method = 2;
  CallContext context = Invoke(*value, {Str("7")}, &info);
  EXPECT_TRUE(context.result.property.Equals(Struct({{"id", Signed(7)}, {"target", Str("/things/7")}})));
  context = Invoke(*flag, {}, &info);
  EXPECT_TRUE(context.result.property.Equals(Bool(true)));
  // Without request information the handler sees an empty one.
  context = Invoke(*flag, {}, nullptr);
  EXPECT_TRUE(context.result.property.Equals(Bool(false)));
}

TEST_F(InvokerTest, RegistrationDescribesTheSignature) {
  BindingFunctionDescriptor& function = RegisterTypedFunction(
      registry_, "Search", {"query", "tags", "verbose"},
      [](const Query&, std::vector<std::string>, bool) -> HandlerResult<std::vector<Query>> { return NotFound(); });
  ASSERT_EQ(function.parameters.size(), 3u);
  const BindingTypeDescriptor* query = registry_.FindType(StaticTypeOf<Query>()->typeId);
  EXPECT_EQ(function.parameters[0].name, "query");
  EXPECT_EQ(function.parameters[0].nameHash, HashText("query"));
  EXPECT_EQ(function.parameters[0].type.code, static_cast<uint32_t>(kTypeStruct));
  EXPECT_EQ(function.parameters[0].type.descriptor, query);
  EXPECT_EQ(function.parameters[0].staticType, StaticTypeOf<Query>());
  EXPECT_EQ(function.parameters[1].type.code, static_cast<uint32_t>(kTypeVector));
  EXPECT_EQ(function.parameters[1].type.elementCode, static_cast<uint32_t>(kTypeString));
  EXPECT_EQ(function.parameters[2].type.code, static_cast<uint32_t>(kTypeBool));
  EXPECT_EQ(function.resultType.code, static_cast<uint32_t>(kTypeVector));
  EXPECT_EQ(function.resultType.elementCode, static_cast<uint32_t>(kTypeStruct));
  EXPECT_EQ(function.resultType.descriptor, query);
  EXPECT_EQ(function.invoker->ResultType(), StaticTypeOf<std::vector<Query>>());

  // A second registration of the name keeps the first one untouched.
  BindingFunctionDescriptor& again =
      RegisterTypedFunction(registry_, "Search", {"other"}, [](int32_t) -> HandlerResult<int32_t> { return 1; });
  EXPECT_EQ(&again, &function);
  EXPECT_EQ(again.parameters.size(), 3u);
  EXPECT_EQ(again.parameters[0].name, "query");

  BindingFunctionDescriptor& aware = RegisterTypedFunction(
      registry_, "Aware", {"id"},
      [](const RequestInfo&, uint16_t) -> HandlerResult<RequestAwareResult> { return RequestAwareResult{}; });
  ASSERT_EQ(aware.parameters.size(), 1u);  // the RequestInfo is not a parameter
  EXPECT_EQ(aware.parameters[0].type.code, static_cast<uint32_t>(kTypeUint16));
  EXPECT_EQ(aware.resultType.code, static_cast<uint32_t>(kTypeObject));
  EXPECT_EQ(aware.resultStaticType->typeId, kRequestAwareResultTypeId);
}

}  // namespace
}  // namespace Kest
