#include "logging/logger.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace Kest {
namespace {

// The logger instance. Its filter settings live in process-wide atomics so
// the log call can drop a message without taking the lock; they are reset to
// the defaults each time a logger is created.
struct LoggerState {
  int32_t references = 0;
  std::vector<LogTarget*> attached;
  StdErrLogTarget stdErr;
  StdOutLogTarget stdOut;
  DebuggerConsoleLogTarget debugger;
};

constexpr size_t kExpectedTargets = 8;

std::atomic<LoggerState*> g_state{nullptr};
std::atomic<int32_t> g_minimumLevel{kDefaultMinimumLevel};
std::atomic<uint64_t> g_suppressed{kDefaultSuppressedCategories};
std::atomic<bool> g_switchedOff{false};
std::atomic<bool> g_secondarySwitch{false};

// Constant-initialised and never torn down, so targets and log calls during
// process exit stay safe and unloading strands nothing.
Platform::RecursiveMutex g_loggerLock;

Platform::RecursiveMutex& LoggerLock() { return g_loggerLock; }

// Requires the logger's lock.
LoggerState* CreateLocked() {
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  if (state != nullptr) return state;
  state = new (std::nothrow) LoggerState;
  if (state == nullptr) return nullptr;
  state->attached.reserve(kExpectedTargets);
  state->stdErr.Configure(kDefaultTargetLevel, kCategoryDbg, kCategoryGen, kConsoleLineFormat);
  state->stdOut.Configure(kDefaultTargetLevel, kCategoryGen, kCategoryDbg, kStdOutLineFormat);
  state->debugger.Configure(kDefaultTargetLevel, kCategoryDbg, 0, kConsoleLineFormat);
  g_minimumLevel.store(kDefaultMinimumLevel);
  g_suppressed.store(kDefaultSuppressedCategories);
  g_switchedOff.store(false);
  g_secondarySwitch.store(false);
  g_state.store(state, std::memory_order_release);
  // Configure() above could not attach (no logger yet); attach the two
  // built-ins that start attached now that the logger exists.
  Logger::Attach(&state->stdErr);
  Logger::Attach(&state->debugger);
  return state;
}

LoggerState* EnsureLogger() {
  LoggerState* state = g_state.load(std::memory_order_acquire);
  if (state != nullptr) return state;
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  return CreateLocked();
}

}  // namespace

Platform::RecursiveMutex& Logger::Lock() { return LoggerLock(); }

void Logger::Acquire() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = CreateLocked();
  if (state != nullptr) ++state->references;
}

void Logger::Release() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  // An unbalanced release must not tear down a logger others still hold.
  if (state == nullptr || state->references <= 0) return;
  if (--state->references > 0) return;
  while (!state->attached.empty()) {
    state->attached.back()->attached_ = false;
    state->attached.pop_back();
  }
  g_state.store(nullptr, std::memory_order_release);
  delete state;
}

bool Logger::Exists() { return g_state.load(std::memory_order_acquire) != nullptr; }

int32_t Logger::ReferenceCount() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  return state == nullptr ? 0 : state->references;
}

void Logger::SetMinimumLevel(LogLevel level) {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) != nullptr) g_minimumLevel.store(level);
}

LogLevel Logger::MinimumLevel() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) == nullptr) return kDefaultMinimumLevel;
  return static_cast<LogLevel>(g_minimumLevel.load());
}

void Logger::SetSuppressedCategories(uint64_t categories) {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) != nullptr) g_suppressed.store(categories);
}

uint64_t Logger::SuppressedCategories() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) == nullptr) return kDefaultSuppressedCategories;
  return g_suppressed.load();
}

void Logger::SwitchOff() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) != nullptr) g_switchedOff.store(true);
}

void Logger::SwitchOn() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) != nullptr) g_switchedOff.store(false);
}

bool Logger::IsSwitchedOff() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  return g_state.load(std::memory_order_relaxed) != nullptr && g_switchedOff.load();
}

void Logger::SetSecondarySwitch() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) != nullptr) g_secondarySwitch.store(true);
}

void Logger::ClearSecondarySwitch() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  if (g_state.load(std::memory_order_relaxed) != nullptr) g_secondarySwitch.store(false);
}

bool Logger::SecondarySwitch() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  return g_state.load(std::memory_order_relaxed) != nullptr && g_secondarySwitch.load();
}

bool Logger::Attach(LogTarget* target) {
  if (target == nullptr) return false;
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  if (state == nullptr) return false;
  if (target->attached_) return true;
  state->attached.push_back(target);
  target->attached_ = true;
  return true;
}

void Logger::Detach(LogTarget* target) {
  if (target == nullptr) return;
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  if (state == nullptr || !target->attached_) return;
  for (auto it = state->attached.begin(); it != state->attached.end(); ++it) {
    if (*it == target) {
      state->attached.erase(it);
      break;
    }
  }
  target->attached_ = false;
}

LogTarget* Logger::FindAttachedTarget(const char* className) {
  if (className == nullptr) return nullptr;
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  if (state == nullptr) return nullptr;
  for (LogTarget* target : state->attached) {
    if (std::strcmp(target->ClassName(), className) == 0) return target;
  }
  return nullptr;
}

std::vector<LogTarget*> Logger::AttachedTargets() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  return state == nullptr ? std::vector<LogTarget*>() : state->attached;
}

StdOutLogTarget* Logger::StdOutTarget() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  return state == nullptr ? nullptr : &state->stdOut;
}

StdErrLogTarget* Logger::StdErrTarget() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  return state == nullptr ? nullptr : &state->stdErr;
}

DebuggerConsoleLogTarget* Logger::DebuggerTarget() {
  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  return state == nullptr ? nullptr : &state->debugger;
}

uint64_t Logger::RegisterCategory(const char* name) { return LogCategories().Register(name); }

std::string Logger::CategoryNames(uint64_t categories) { return LogCategories().Names(categories); }

void Logger::LogV(LogLevel level, uint64_t categories, const char* format, va_list args) {
  if (EnsureLogger() == nullptr) return;
  if (g_switchedOff.load(std::memory_order_relaxed)) return;
  if (level < g_minimumLevel.load(std::memory_order_relaxed)) return;
  if ((categories & g_suppressed.load(std::memory_order_relaxed)) != 0) return;

  char message[kLogBufferSize];
  if (format == nullptr) {
    message[0] = '\0';
  } else {
    va_list copy;
    va_copy(copy, args);
    const int written = std::vsnprintf(message, sizeof(message), format, copy);
    va_end(copy);
    if (written < 0) message[0] = '\0';
  }
  const LogRecord record{Platform::CurrentLocalTime(), level, categories, message};

  std::lock_guard<Platform::RecursiveMutex> guard(LoggerLock());
  LoggerState* state = g_state.load(std::memory_order_relaxed);
  if (state == nullptr) return;
  // Indexes, not iterators: a target's Write may log again or detach targets.
  for (size_t i = 0; i < state->attached.size();) {
    LogTarget* target = state->attached[i];
    if (target->Accepts(level, categories)) {
      target->Write(record);
      if (g_state.load(std::memory_order_relaxed) != state) return;  // released by a Write
    }
    // When the target detached itself, the next one has moved into its place.
    if (i < state->attached.size() && state->attached[i] == target) ++i;
  }
}

}  // namespace Kest
