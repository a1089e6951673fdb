#include "runtime/plugin_event_core.h"

#include "runtime/host_handles.h"
#include "runtime/telemetry_sender.h"

namespace Kest {

PluginEventCore::PluginEventCore() { HostHandles::AddPlugin(this); }

// Usually retired already by the Shutdown callback; an object destroyed
// without it (a failed load) is retired here, before its tables go.
PluginEventCore::~PluginEventCore() { HostHandles::Retire(this); }

void PluginEventCore::SetIdentity(uint32_t pluginHandle, const std::string& shortName) {
  pluginHandle_ = pluginHandle;
  shortName_ = shortName;
}

void PluginEventCore::ReplaceTelemetry(std::unique_ptr<TelemetrySender> telemetry) {
  telemetry_ = std::move(telemetry);
}

// ---------------------------------------------------------------- jobs

void PluginEventCore::PostJob(const std::string& name, Job job, std::chrono::steady_clock::time_point deadline) {
  auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
  double delay = static_cast<double>(remaining.count()) * 1e-9;
  if (!(delay > 0)) delay = 0;

  uint64_t id = 0;
  {
    std::lock_guard<Platform::Mutex> lock(jobLock_);
    id = nextJobId_++;
    std::unique_ptr<JobEntry>& slot = jobs_[id];
    if (!slot) slot = std::make_unique<JobEntry>();
    slot->owner = this;
    slot->id = id;
    slot->job = std::move(job);
  }
  // The host gets a ticket, not the entry: it may run the callback twice or
  // after Shutdown, and only the ticket can be checked without following it.
  void* ticket = nullptr;
  try {
    ticket = HostHandles::IssueJobTicket(this, id);
  } catch (...) {
    std::lock_guard<Platform::Mutex> lock(jobLock_);
    jobs_.erase(id);
    throw;
  }
  HostScheduleCallback(name.c_str(), &JobTrampoline, ticket, delay, 0);
}

void QOR_CALL PluginEventCore::JobTrampoline(void* argument) {
  PluginEventCore* owner = nullptr;
  uint64_t id = 0;
  Job job;
  // Nothing may unwind into the host.
  try {
    bool redeemed = HostHandles::RedeemJobTicket(argument, [&](PluginEventCore* core, uint64_t jobId) {
      std::lock_guard<Platform::Mutex> lock(core->jobLock_);
      auto found = core->jobs_.find(jobId);
      if (found == core->jobs_.end()) return;
      // The entry stays in the table until its job has run.
      owner = core;
      id = jobId;
      job = std::move(found->second->job);
    });
    if (!redeemed) {
      ReportHostMistake("%s", kIgnoredScheduledCallback);
      return;
    }
    if (owner == nullptr) return;
    if (job) job();
  } catch (...) {
    ReportStoppedException("a scheduled job");
  }
  if (owner == nullptr) return;
  std::lock_guard<Platform::Mutex> lock(owner->jobLock_);
  owner->jobs_.erase(id);
}

size_t PluginEventCore::PendingJobCount() const {
  std::lock_guard<Platform::Mutex> lock(jobLock_);
  return jobs_.size();
}

uint64_t PluginEventCore::NextJobId() const {
  std::lock_guard<Platform::Mutex> lock(jobLock_);
  return nextJobId_;
}

}  // namespace Kest
