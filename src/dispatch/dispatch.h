// Request dispatch: binding a host request to a function's arguments, calling
// it and filling the host's response record.
//
// Reentrant: every piece of per-request state lives on the calling thread's
// stack; routes, function descriptors and the registry are only read. Several
// host threads may dispatch at once.
#ifndef QOR_DISPATCH_DISPATCH_H
#define QOR_DISPATCH_DISPATCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/route.h"
#include "dispatch/route_table.h"
#include "qor/plugin_api.h"

namespace Kest {

// The per-request state of one dispatch.
struct RequestContext {
  std::string_view target;  // the request's own text, alive for the whole call
  uint32_t method = 0;      // normalised to 0..8
  std::string methodText;   // only for method 8
  RouteMatch match;
};

// The response's release function. Frees what a response filled by Dispatch
// owns: the result host value, the error text when owned, the content type
// unless it is the shared empty string, every header name and value and the
// header array, and the body stream unless the receiver already ended it with
// streamClose; then zeroes all 62 bytes. Ending a stream twice, or through
// both functions, destroys it once. A null response is ignored; a zeroed
// response stays zeroed.
void QOR_CALL ReleaseDispatchResponse(QorHostResponse* response);

// Fills `response` for `request` addressed to one of `routes`. The response
// must be zeroed or hold an earlier result of Dispatch: it is released and
// zeroed first, and its release field set before anything else. No fitting
// route (or a function without an invoker) gives the error text
// "Invalid function" and status 404. Never throws: an exception inside the
// call (exhausted memory) becomes the error text "Internal error: ..." with
// status 500.
void Dispatch(QorHostResponse* response, const QorHostRequest* request, const Route* const* routes,
              size_t routeCount);
inline void Dispatch(QorHostResponse* response, const QorHostRequest* request,
                     const std::vector<const Route*>& routes) {
  Dispatch(response, request, routes.data(), routes.size());
}

// Binds the arguments of the matched function from `request`, invokes it and
// fills `response`. `context.match.function` must not be null. Binding errors
// and handler errors become the response's error text and status.
void Call(QorHostResponse* response, const QorHostRequest* request, const RequestContext& context);

}  // namespace Kest

#endif  // QOR_DISPATCH_DISPATCH_H
