#include <cstdio>
#include <mutex>

#include "logging/logger.h"

namespace Kest {
namespace {

constexpr char kLogTargetName[] = "LogTarget";
constexpr char kBaseConsoleLogTargetName[] = "BaseConsoleLogTarget";
constexpr char kStdErrLogTargetName[] = "StdErrLogTarget";
constexpr char kStdOutLogTargetName[] = "StdOutLogTarget";
constexpr char kDebuggerConsoleLogTargetName[] = "DebuggerConsoleLogTarget";

using TargetGuard = std::lock_guard<Platform::RecursiveMutex>;

}  // namespace

LogTarget::LogTarget()
    : level_(kDefaultTargetLevel),
      include_(0),
      exclude_(0),
      lineFormat_(kDefaultLineFormat),
      attached_(false) {}

LogTarget::~LogTarget() { Logger::Detach(this); }

void LogTarget::Detach() { Logger::Detach(this); }

const char* LogTarget::ClassName() const { return kLogTargetName; }

const char* LogTarget::LineFormatFor(const LogRecord&) const {
  TargetGuard guard(lock_);
  return lineFormat_.c_str();
}

void LogTarget::Flush() {}

bool LogTarget::Attach() { return Logger::Attach(this); }

bool LogTarget::IsAttached() const {
  TargetGuard guard(Logger::Lock());
  return attached_;
}

void LogTarget::Configure(LogLevel level, uint64_t include, uint64_t exclude,
                          const char* lineFormat) {
  TargetGuard loggerGuard(Logger::Lock());
  Logger::Detach(this);
  {
    TargetGuard guard(lock_);
    SetLevel(level);
    SetCategoryFilters(include, exclude);
    SetLineFormat(lineFormat);
  }
  Logger::Attach(this);
}

void LogTarget::SetLevel(LogLevel level) {
  TargetGuard guard(lock_);
  level_ = level;
}

LogLevel LogTarget::Level() const {
  TargetGuard guard(lock_);
  return level_;
}

void LogTarget::SetCategoryFilters(uint64_t include, uint64_t exclude) {
  TargetGuard guard(lock_);
  include_ = include & ~exclude;
  exclude_ = exclude;
}

uint64_t LogTarget::IncludeCategories() const {
  TargetGuard guard(lock_);
  return include_;
}

uint64_t LogTarget::ExcludeCategories() const {
  TargetGuard guard(lock_);
  return exclude_;
}

void LogTarget::SetLineFormat(const char* lineFormat) {
  if (lineFormat == nullptr) return;
  TargetGuard guard(lock_);
  lineFormat_ = lineFormat;
}

std::string LogTarget::LineFormat() const {
  TargetGuard guard(lock_);
  return lineFormat_;
}

bool LogTarget::Accepts(LogLevel level, uint64_t categories) const {
  TargetGuard guard(lock_);
  if (level < level_) return false;
  if (categories == 0) return true;
  if ((categories & exclude_) != 0) return false;
  return include_ == 0 || (categories & include_) != 0;
}

size_t LogTarget::FormatRecordLine(const LogRecord& record, char* out, size_t size) const {
  TargetGuard guard(lock_);
  return Logger::FormatLine(LineFormatFor(record), record, out, size);
}

BaseConsoleLogTarget::~BaseConsoleLogTarget() {
  TargetGuard loggerGuard(Logger::Lock());
  TargetGuard guard(Lock());
  Logger::Detach(this);
}

const char* BaseConsoleLogTarget::ClassName() const { return kBaseConsoleLogTargetName; }

const char* StdErrLogTarget::ClassName() const { return kStdErrLogTargetName; }

bool StdErrLogTarget::Write(const LogRecord& record) {
  char line[kLogBufferSize];
  TargetGuard guard(Lock());
  const size_t length = FormatRecordLine(record, line, sizeof(line));
  return std::fwrite(line, 1, length, stderr) == length;
}

void StdErrLogTarget::Flush() {
  TargetGuard guard(Lock());
  std::fflush(stderr);
}

const char* StdOutLogTarget::ClassName() const { return kStdOutLogTargetName; }

bool StdOutLogTarget::Write(const LogRecord& record) {
  char line[kLogBufferSize];
  TargetGuard guard(Lock());
  const size_t length = FormatRecordLine(record, line, sizeof(line));
  const bool written = std::fwrite(line, 1, length, stdout) == length;
  if (flushEachLine_) std::fflush(stdout);
  return written;
}

void StdOutLogTarget::Flush() {
  TargetGuard guard(Lock());
  std::fflush(stdout);
}

void StdOutLogTarget::SetFlushEachLine(bool flush) {
  TargetGuard guard(Lock());
  flushEachLine_ = flush;
}

bool StdOutLogTarget::FlushEachLine() const {
  TargetGuard guard(Lock());
  return flushEachLine_;
}

const char* DebuggerConsoleLogTarget::ClassName() const { return kDebuggerConsoleLogTargetName; }

bool DebuggerConsoleLogTarget::Write(const LogRecord& record) {
  char line[kLogBufferSize];
  TargetGuard guard(Lock());
  FormatRecordLine(record, line, sizeof(line));
  Platform::DebuggerOutput(line);
  return true;
}

void DebuggerConsoleLogTarget::Flush() {}

}  // namespace Kest
