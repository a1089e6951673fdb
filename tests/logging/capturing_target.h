// A log target for tests: keeps every record it receives and the line its
// format renders for it.
#ifndef QOR_TESTS_LOGGING_CAPTURING_TARGET_H
#define QOR_TESTS_LOGGING_CAPTURING_TARGET_H

#include <mutex>
#include <string>
#include <vector>

#include "logging/logger.h"

namespace Kest {
namespace Testing {

struct CapturedRecord {
  LogLevel level;
  uint64_t categories;
  std::string message;
  std::string line;
};

// Locks: its own lock (the target's) guards records_; Write runs under the
// logger's lock. Any thread may call any member.
class CapturingTarget : public LogTarget {
 public:
  explicit CapturingTarget(const char* className = "CapturingTarget") : className_(className) {}
  ~CapturingTarget() override { Detach(); }

  const char* ClassName() const override { return className_; }

  bool Write(const LogRecord& record) override {
    char line[kLogBufferSize];
    std::lock_guard<Platform::RecursiveMutex> guard(Lock());
    FormatRecordLine(record, line, sizeof(line));
    records_.push_back({record.level, record.categories, record.message, line});
    return true;
  }

  std::vector<CapturedRecord> Records() const {
    std::lock_guard<Platform::RecursiveMutex> guard(Lock());
    return records_;
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const CapturedRecord& record : Records()) messages.push_back(record.message);
    return messages;
  }

 private:
  const char* className_;
  std::vector<CapturedRecord> records_;
};

}  // namespace Testing
}  // namespace Kest

#endif  // QOR_TESTS_LOGGING_CAPTURING_TARGET_H
