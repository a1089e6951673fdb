#include "binding/call_context.h"

#include "platform/no_destructor.h"

namespace Kest {

namespace {
NoDestructor<const RequestInfo> g_noRequest;
}  // namespace

const RequestInfo& NoRequestInfo() { return g_noRequest.Get(); }

}  // namespace Kest
