// Event tracing lives as long as the library is loaded. Compiled into the
// plug-in module only, so test programs do not register providers.
#include "logging/event_tracing.h"

namespace {

__attribute__((constructor)) void RegisterTracingAtLoad() { Kest::RegisterEventTracing(); }

__attribute__((destructor)) void UnregisterTracingAtUnload() { Kest::UnregisterEventTracing(); }

}  // namespace
