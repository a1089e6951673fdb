#include "runtime/plugin_event_core.h"

#include "runtime/telemetry_sender.h"

namespace Kest {

PluginEventCore::PluginEventCore() : self_(this) {}

PluginEventCore::~PluginEventCore() = default;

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

  JobEntry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(jobLock_);
    uint64_t id = jobCounter_++;
    std::unique_ptr<JobEntry>& slot = jobs_[id];
    if (!slot) slot = std::make_unique<JobEntry>();
    slot->owner = this;
    slot->id = id;
    slot->job = std::move(job);
    entry = slot.get();
  }
  HostScheduleCallback(name.c_str(), &JobTrampoline, entry, delay, 0);
}

void QOR_CALL PluginEventCore::JobTrampoline(void* argument) {
  JobEntry* entry = static_cast<JobEntry*>(argument);
  if (entry == nullptr || entry->owner == nullptr) return;
  PluginEventCore* owner = entry->owner;
  uint64_t id = entry->id;
  // Nothing may unwind into the host; an empty job does nothing.
  try {
    if (entry->job) entry->job();
  } catch (...) {
  }
  std::lock_guard<std::mutex> lock(owner->jobLock_);
  owner->jobs_.erase(id);
}

size_t PluginEventCore::PendingJobCount() const {
  std::lock_guard<std::mutex> lock(jobLock_);
  return jobs_.size();
}

uint64_t PluginEventCore::NextJobId() const {
  std::lock_guard<std::mutex> lock(jobLock_);
  return jobCounter_;
}

}  // namespace Kest
