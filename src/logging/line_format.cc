#include <cstdio>
#include <cstring>

#include "logging/logger.h"

namespace Kest {
namespace {

constexpr const char* kLevelNames[] = {"  OKAY", "  WARN", " ERROR", "ALWAYS"};
constexpr char kUnknownLevelName[] = "     ?";
constexpr char kTimeFormat[] = "%04d-%02d-%02dT%02d:%02d:%02d.%03d";
constexpr char kFileTimeFormat[] = "%04d-%02d-%02dT%02d-%02d-%02d";
constexpr char kUptimeFormat[] = "%06d.%03d";
constexpr char kThreadIdFormat[] = "%08X";
constexpr char kLineCodeMarker = '#';

const std::string& CachedExecutableName() {
  static const std::string name = [] {
    const std::string path = Platform::ExecutablePath();
    const size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.empty() ? std::string(kUnknownExecutableName) : file;
  }();
  return name;
}

uint64_t FirstClockReading() {
  static const uint64_t first = Platform::PerformanceCounter();
  return first;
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
        line.Append(CachedExecutableName().c_str());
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
