// HostHandles: the pointers the plug-in hands to the host and may get back
// later: its plug-in objects (the context of every callback and event
// trampoline), the endpoint cookies of their API tables and the tickets of
// scheduled jobs. A host may hold one past its life: run a scheduled callback
// twice, call a trampoline, an endpoint or a callback after Shutdown. The
// runtime looks every such pointer up here before following it, so a stale
// one is recognised and ignored, never dereferenced.
//
// Module-wide. One mutex guards everything; any thread may call any member.
// It is never held while plug-in or host code runs, except the claim function
// of RedeemJobTicket.
#ifndef QOR_RUNTIME_HOST_HANDLES_H
#define QOR_RUNTIME_HOST_HANDLES_H

#include <cstdint>
#include <functional>
#include <vector>

#include "logging/log.h"

namespace Kest {

class PluginEventCore;

// What the runtime reports (at ERROR) when it ignores a host's call.
extern const char kIgnoredScheduledCallback[];
extern const char kIgnoredEvent[];       // %s: the event name
extern const char kIgnoredRequest[];     // %s: the request target
extern const char kIgnoredShutdown[];
extern const char kIgnoredInitialise[];
// What the runtime reports (at ERROR) when an exception stops at the
// boundary instead of unwinding into the host. %s: what was running, %s: the
// exception's text.
extern const char kStoppedException[];

// Plug-in objects are known by the address the host holds (the context of
// the record and of every subscription), compared before it is converted to
// any class pointer.
class HostHandles {
 public:
  // A plug-in object is live from construction until Retire.
  static void AddPlugin(PluginEventCore* plugin);
  // Ends the life for the host of the object at `plugin`: the object, its
  // endpoint cookies and its job tickets are no longer recognised. True only
  // for the first call.
  static bool Retire(const void* plugin);
  static bool IsLive(const void* plugin);
  // Live plug-in objects of this module. Safe at any time, even while the
  // module unloads.
  static int32_t LivePluginCount();

  // A function to run when the last live plug-in object of the module has
  // been shut down and destroyed (RunIdleHookIfIdle), on the thread that
  // shut it down; null for none. The module releases there what it acquired
  // for its plug-in objects.
  static void SetIdleHook(void (*hook)());
  // Runs the idle hook when no plug-in object is live. Called by Shutdown
  // after it destroyed the object.
  static void RunIdleHookIfIdle();

  // The endpoint cookies of `owner`'s API table, replacing any earlier set.
  static void SetEndpoints(PluginEventCore* owner, const std::vector<const void*>& cookies);
  static bool IsLiveEndpoint(const void* cookie);

  // A ticket for job `jobId` of `owner`: the opaque argument of the host's
  // scheduled callback. Never null; distinct from every outstanding ticket.
  static void* IssueJobTicket(PluginEventCore* owner, uint64_t jobId);
  // Takes a ticket back. The first call for an issued ticket calls `claim`
  // with its owner and job id (under the mutex, so the owner cannot retire
  // meanwhile) and returns true; every later call, and any call for a
  // retired owner's ticket, returns false without calling it.
  static bool RedeemJobTicket(void* ticket, const std::function<void(PluginEventCore*, uint64_t)>& claim);
};

// Logs `format` at ERROR, but only while a logger exists: after the last
// plug-in object is gone nobody would release a logger created here.
void ReportHostMistake(const char* format, ...) QOR_PRINTF_FORMAT(1, 2);

// Reports the exception being handled (call it inside a catch block) with
// kStoppedException, on the same terms as ReportHostMistake. Never throws.
void ReportStoppedException(const char* where) noexcept;

}  // namespace Kest

#endif  // QOR_RUNTIME_HOST_HANDLES_H
