// Endpoint registration and the choice of a function for a request.
//
// A plug-in registers an endpoint as a bound function with a method and a
// path template; the function's name is derived from both
// (EndpointFunctionName). When a request arrives, the routes of the candidate
// functions are matched against its method and target (MatchRoutes).
#ifndef QOR_DISPATCH_ROUTE_TABLE_H
#define QOR_DISPATCH_ROUTE_TABLE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/function_descriptor.h"
#include "binding/handler_result.h"
#include "binding/invoker.h"
#include "binding/type_registry.h"
#include "dispatch/http_method.h"
#include "dispatch/route.h"

namespace Kest {

// The function name of an endpoint. With a non-empty method text M the
// working text is M's first character, the rest of M in lower case, "/" and
// `path`; with an empty M it is `path` alone. Then "!+-./_" are dropped and
// capitalise the next character, "{" becomes "By" (and capitalises), "}" is
// dropped, and every other character is copied, upper-cased (a-z only) when
// capitalisation is pending. "GET" + "/a/{id}" gives "GetAById".
std::string EndpointFunctionName(std::string_view methodText, std::string_view path);

// Stores `pathTemplate` as the function's path, dropping one trailing "/"
// when the template is longer than one character.
void SetPath(BindingFunctionDescriptor& function, std::string_view pathTemplate);

// Stores the method code and empties the function's method text.
void SetMethod(BindingFunctionDescriptor& function, uint32_t methodCode);

// The outcome of matching a request against a list of routes.
struct RouteMatch {
  const BindingFunctionDescriptor* function = nullptr;  // null: nothing fits
  BindingInvoker* handler = nullptr;                    // the function's invoker
  RouteCaptures captures;                               // placeholder name -> decoded value
};

// Chooses among `routes` (each with a non-null function) for a request with
// method `methodCode` (already normalised to 0..8), `methodText` (empty unless
// the code is 8) and `target`. A route fits when its path matches and its
// function's method is 0 or equals the request's code and text. Among fitting
// routes the one whose captured values are shortest in total wins, the earlier
// one on a tie; a fitting route that captured nothing ends the search.
// Returns true and fills `match` when a function was chosen; otherwise leaves
// `match` empty and returns false.
bool MatchRoutes(const Route* const* routes, size_t routeCount, uint32_t methodCode, std::string_view methodText,
                 std::string_view target, RouteMatch& match);
inline bool MatchRoutes(const std::vector<const Route*>& routes, uint32_t methodCode, std::string_view methodText,
                        std::string_view target, RouteMatch& match) {
  return MatchRoutes(routes.data(), routes.size(), methodCode, methodText, target, match);
}

// Registers a GET endpoint on `registry`: the function is named
// EndpointFunctionName("GET", pathTemplate), invokes `handler`, gets the path
// (SetPath), method 2 and every non-empty text of `tags`. `handler` is any
// callable returning HandlerResult<R> (a lambda, a function pointer, a
// std::function; request-aware handlers take `const RequestInfo&` first, see
// binding/invoker.h). `parameterNames` name the handler's parameters in order;
// each one named there is declared a path parameter (location 2, empty
// description). When a function of that name already exists the first
// registration stays and is returned unchanged. Registration time only (not
// concurrently with dispatch).
template <class F>
BindingFunctionDescriptor& RegisterGetEndpoint(BindingRegistry& registry, const std::vector<std::string>& tags,
                                               const std::string& pathTemplate, F&& handler,
                                               const std::vector<std::string>& parameterNames = {});

}  // namespace Kest

#include "dispatch/route_table_inl.h"

#endif  // QOR_DISPATCH_ROUTE_TABLE_H
