#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "logging/logger.h"
#include "platform/no_destructor.h"

namespace Kest {
namespace {

constexpr const char* kLevelNames[] = {"  OKAY", "  WARN", " ERROR", "ALWAYS"};
constexpr char kUnknownLevelName[] = "     ?";
constexpr char kTimeFormat[] = "%04d-%02d-%02dT%02d:%02d:%02d.%03d";
constexpr char kFileTimeFormat[] = "%04d-%02d-%02dT%02d-%02d-%02d";
constexpr char kUptimeFormat[] = "%06d.%03d";
constexpr char kThreadIdFormat[] = "%08X";
constexpr char kLineCodeMarker = '#';

// The executable's file name, read once per load. Kept in static storage, not
// on the heap, so unloading the module strands nothing; a longer name than
// any file system allows (255 UTF-16 units, at most 3 UTF-8 bytes each) is cut.
class ExecutableFileName {
 public:
  ExecutableFileName() {
    const std::string path = Platform::ExecutablePath();
    const size_t slash = path.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t length = std::min(path.size() - start, sizeof(text_) - 1);
    if (length == 0) {
      std::snprintf(text_, sizeof(text_), "%s", kUnknownExecutableName);
    } else {
      std::memcpy(text_, path.data() + start, length);
      text_[length] = '\0';
    }
  }
  const char* text() const { return text_; }

 private:
  char text_[256 * 3 + 1];
};

NoDestructor<ExecutableFileName> g_executableName;

const char* CachedExecutableName() { return g_executableName.Get().text(); }

// The first clock reading of the process (0 until taken).
std::atomic<uint64_t> g_firstClockReading{0};

uint64_t FirstClockReading() {
  uint64_t first = g_firstClockReading.load(std::memory_order_acquire);
  if (first != 0) return first;
  uint64_t now = Platform::PerformanceCounter();
  if (now == 0) now = 1;
  // The earliest caller's reading wins; the others take it.
  return g_firstClockReading.compare_exchange_strong(first, now, std::memory_order_acq_rel) ? now : first;
}

// Appends to a line while keeping two bytes free for the line end and NUL.
class LineWriter {
 public:
  LineWriter(char* out, size_t size) : out_(out), limit_(size - 2), length_(0) {}

  void Append(const char* text, size_t length) {
    const size_t room = limit_ - length_;
    if (length > room) length = room;
    std::memcpy(out_ + length_, text, length);
    length_ += length;
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  void Append(char c) { Append(&c, 1); }

  size_t Finish() {
    if (length_ == 0 || out_[length_ - 1] != '\n') out_[length_++] = '\n';
    out_[length_] = '\0';
    return length_;
  }

 private:
  char* out_;
  size_t limit_;
  size_t length_;
};

}  // namespace

size_t Logger::FormatLine(const char* lineFormat, const LogRecord& record, char* out,
                          size_t size) {
  if (size < 2) {
    if (size == 1) out[0] = '\0';
    return 0;
  }
  FirstClockReading();
  LineWriter line(out, size);
  char scratch[CategoryTable::kCapacity * (CategoryTable::kNameLength + 1) + 1];
  for (const char* p = lineFormat == nullptr ? "" : lineFormat; *p != '\0'; ++p) {
    if (*p != kLineCodeMarker) {
      line.Append(*p);
      continue;
    }
    const char code = *++p;
    if (code == '\0') break;
    switch (code) {
      case 'D': {
        const Platform::LocalTime& t = record.time;
        const int n = std::snprintf(scratch, sizeof(scratch), kTimeFormat, t.year, t.month, t.day,
                                    t.hour, t.minute, t.second, t.millisecond);
        if (n > 0) line.Append(scratch);
        break;
      }
      case 'E':
        line.Append(CachedExecutableName());
        break;
      case 'G':
        LogCategories().WriteNames(record.categories, scratch, sizeof(scratch));
        line.Append(scratch);
        break;
      case 'H': {
        const uint64_t frequency = Platform::PerformanceFrequency();
        const uint64_t elapsed = Platform::PerformanceCounter() - FirstClockReading();
        const int n = std::snprintf(scratch, sizeof(scratch), kUptimeFormat,
                                    static_cast<int>(elapsed / frequency),
                                    static_cast<int>(elapsed % frequency * 1000 / frequency));
        if (n > 0) line.Append(scratch);
        break;
      }
      case 'L':
        line.Append(LevelName(record.level));
        break;
      case 'M':
        if (record.message != nullptr) line.Append(record.message);
        break;
      case 'T': {
        const int n = std::snprintf(scratch, sizeof(scratch), kThreadIdFormat,
                                    static_cast<unsigned>(Platform::CurrentThreadId()));
        if (n > 0) line.Append(scratch);
        break;
      }
      default:
        line.Append(code);
        break;
    }
  }
  return line.Finish();
}

const char* Logger::LevelName(LogLevel level) {
  if (level < kLogOkay || level > kLogAlways) return kUnknownLevelName;
  return kLevelNames[level];
}

std::string Logger::ExecutableName() { return CachedExecutableName(); }

Platform::LocalTime Logger::CurrentTime() { return Platform::CurrentLocalTime(); }

std::string Logger::FormatTime(const Platform::LocalTime& t) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof(buffer), kTimeFormat, t.year, t.month, t.day, t.hour,
                              t.minute, t.second, t.millisecond);
  return n > 0 ? std::string(buffer) : std::string();
}

std::string Logger::FormatFileTime(const Platform::LocalTime& t) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof(buffer), kFileTimeFormat, t.year, t.month, t.day,
                              t.hour, t.minute, t.second);
  return n > 0 ? std::string(buffer) : std::string();
}

}  // namespace Kest
