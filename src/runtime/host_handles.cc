#include "runtime/host_handles.h"

#include <atomic>
#include <cstdarg>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "logging/logger.h"
#include "platform/locks.h"
#include "platform/no_destructor.h"

namespace Kest {

const char kIgnoredScheduledCallback[] =
    "Ignored a scheduled callback: its job already ran or its plug-in was shut down";
const char kIgnoredEvent[] = "Ignored an event for a plug-in that was shut down: %s";
const char kIgnoredRequest[] = "Ignored a request for a plug-in that was shut down: %s";
const char kIgnoredShutdown[] = "Ignored a shutdown call for a plug-in that was already shut down";
const char kIgnoredInitialise[] = "Ignored an initialise call for a plug-in that was shut down";
const char kStoppedException[] = "Unexpected failure in %s: %s";

namespace {

struct JobTicket {
  PluginEventCore* owner;
  uint64_t jobId;
};

struct Handles {
  Platform::Mutex mutex;
  std::unordered_set<const void*> plugins;
  std::unordered_map<const void*, const void*> endpoints;  // cookie -> plug-in
  std::unordered_map<uintptr_t, JobTicket> tickets;
  uintptr_t nextTicket = 1;
};

// Never destroyed, so that a plug-in object shut down during process exit
// (after static destruction began) still finds it; its tables give their memory back whenever the last
// plug-in object retires (ReleaseIfIdle), so unloading strands nothing.
NoDestructor<Handles> g_handles;

Handles& Table() { return g_handles.Get(); }

// Requires the mutex. With no plug-in object left there are no cookies or
// tickets either; the emptied tables still hold their bucket arrays.
void ReleaseIfIdle(Handles& handles) {
  if (!handles.plugins.empty()) return;
  std::unordered_set<const void*>().swap(handles.plugins);
  std::unordered_map<const void*, const void*>().swap(handles.endpoints);
  std::unordered_map<uintptr_t, JobTicket>().swap(handles.tickets);
}

// Kept beside the table as a plain atomic: constant-initialised and never
// destroyed, so the module's unload code may read it whatever the order of
// static destruction.
std::atomic<int32_t> g_livePlugins{0};
std::atomic<void (*)()> g_idleHook{nullptr};

// Requires the mutex.
void ForgetEndpointsOf(Handles& handles, const void* owner) {
  for (auto it = handles.endpoints.begin(); it != handles.endpoints.end();) {
    it = it->second == owner ? handles.endpoints.erase(it) : std::next(it);
  }
}

}  // namespace

void HostHandles::AddPlugin(PluginEventCore* plugin) {
  Handles& handles = Table();
  std::lock_guard<Platform::Mutex> lock(handles.mutex);
  if (handles.plugins.insert(static_cast<const void*>(plugin)).second) g_livePlugins.fetch_add(1);
}

bool HostHandles::Retire(const void* plugin) {
  Handles& handles = Table();
  std::lock_guard<Platform::Mutex> lock(handles.mutex);
  if (handles.plugins.erase(plugin) == 0) return false;
  g_livePlugins.fetch_sub(1);
  ForgetEndpointsOf(handles, plugin);
  for (auto it = handles.tickets.begin(); it != handles.tickets.end();) {
    it = static_cast<const void*>(it->second.owner) == plugin ? handles.tickets.erase(it) : std::next(it);
  }
  ReleaseIfIdle(handles);
  return true;
}

bool HostHandles::IsLive(const void* plugin) {
  Handles& handles = Table();
  std::lock_guard<Platform::Mutex> lock(handles.mutex);
  return handles.plugins.count(plugin) != 0;
}

int32_t HostHandles::LivePluginCount() { return g_livePlugins.load(); }

void HostHandles::SetIdleHook(void (*hook)()) { g_idleHook.store(hook); }

void HostHandles::RunIdleHookIfIdle() {
  void (*hook)() = g_idleHook.load();
  if (hook != nullptr && g_livePlugins.load() == 0) hook();
}

void HostHandles::SetEndpoints(PluginEventCore* owner, const std::vector<const void*>& cookies) {
  Handles& handles = Table();
  std::lock_guard<Platform::Mutex> lock(handles.mutex);
  ForgetEndpointsOf(handles, owner);
  if (handles.plugins.count(static_cast<const void*>(owner)) == 0) return;
  for (const void* cookie : cookies) handles.endpoints[cookie] = owner;
}

bool HostHandles::IsLiveEndpoint(const void* cookie) {
  Handles& handles = Table();
  std::lock_guard<Platform::Mutex> lock(handles.mutex);
  return handles.endpoints.count(cookie) != 0;
}

void* HostHandles::IssueJobTicket(PluginEventCore* owner, uint64_t jobId) {
  Handles& handles = Table();
  std::lock_guard<Platform::Mutex> lock(handles.mutex);
  // Tickets count up and skip 0 and any still outstanding when they wrap.
  uintptr_t ticket = handles.nextTicket;
  while (ticket == 0 || handles.tickets.count(ticket) != 0) ++ticket;
  handles.nextTicket = ticket + 1;
  handles.tickets[ticket] = JobTicket{owner, jobId};
  return reinterpret_cast<void*>(ticket);
}

bool HostHandles::RedeemJobTicket(void* ticket, const std::function<void(PluginEventCore*, uint64_t)>& claim) {
  Handles& handles = Table();
  std::lock_guard<Platform::Mutex> lock(handles.mutex);
  auto found = handles.tickets.find(reinterpret_cast<uintptr_t>(ticket));
  if (found == handles.tickets.end()) return false;
  JobTicket redeemed = found->second;
  handles.tickets.erase(found);
  claim(redeemed.owner, redeemed.jobId);
  return true;
}

void ReportHostMistake(const char* format, ...) {
  // Holding the logger's lock keeps the logger from going away between the
  // test and the log call (the lock is recursive; the log call takes it too).
  std::lock_guard<Platform::RecursiveMutex> guard(Logger::Lock());
  if (!Logger::Exists()) return;
  va_list args;
  va_start(args, format);
  LogV(kLogError, kCategoryDbg, format, args);
  va_end(args);
}

void ReportStoppedException(const char* where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& error) {
      ReportHostMistake(kStoppedException, where, error.what());
    } catch (...) {
      ReportHostMistake(kStoppedException, where, "unknown exception");
    }
  } catch (...) {
    // Logging itself failed (memory exhausted); nothing is left to tell.
  }
}

}  // namespace Kest
