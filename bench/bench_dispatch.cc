// A request through an API table's endpoint callback: route match with two
// path captures, a query value, argument conversion, the handler and the
// response's host value, then its release.
#include <benchmark/benchmark.h>

#include <string>

#include "binding/binding_property.h"
#include "binding/handler_result.h"
#include "binding/invoker.h"
#include "binding/type_registry.h"
#include "dispatch/api_table.h"
#include "dispatch/argument_location.h"
#include "dispatch/route_table.h"

namespace {

using namespace Kest;

void BM_DispatchThroughEndpoint(benchmark::State& state) {
  BindingRegistry registry;
  BindingFunctionDescriptor& function = RegisterTypedFunction(
      registry, EndpointFunctionName("GET", "/bench/{ns}/{key}"), {"ns", "key", "limit"},
      [](std::string ns, std::string key, int32_t limit) -> HandlerResult<BindingProperty> {
        BindingProperty out;
        out.MemberRef("ns").SetString(ns);
        out.MemberRef("key").SetString(key);
        out.MemberRef("limit").SetSigned(limit);
        return out;
      });
  SetPath(function, "/bench/{ns}/{key}");
  SetMethod(function, kHttpGet);
  function.parameters[0].location = kArgumentPath;
  function.parameters[1].location = kArgumentPath;
  function.parameters[2].location = kArgumentQuery;
  ApiTable table(registry, nullptr);
  const QorApiFunctionEntry& entry = table.Table()->functions[0];

  const std::string target = "/bench/some%20namespace/a-key?limit=25";
  QorHostRequest request{};
  request.method = kHttpGet;
  request.target = target.c_str();
  request.endpointCookie = entry.description.cookie;
  QorHostResponse response{};
  for (auto _ : state) {
    entry.endpoint(&response, &request);
    if (response.errorText != nullptr) state.SkipWithError(response.errorText);
    benchmark::DoNotOptimize(response.result.payload.structure.entries);
    response.release(&response);
  }
}
BENCHMARK(BM_DispatchThroughEndpoint);

void BM_MatchRouteWithCaptures(benchmark::State& state) {
  BindingFunctionDescriptor function;
  function.name = "GetQorPlatformConfigV1NamespacesByNsByKey";
  function.path = "/qor-platform-config/v1/namespaces/{ns}/{key}";
  function.method = kHttpGet;
  const Route route = BuildRoute(function);
  const std::vector<const Route*> routes{&route};
  RouteMatch match;
  for (auto _ : state) {
    const bool matched =
        MatchRoutes(routes, kHttpGet, "", "/qor-platform-config/v1/namespaces/LoginDataPacket/platformId", match);
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_MatchRouteWithCaptures);

}  // namespace

BENCHMARK_MAIN();
