#include "logging/log.h"

#include "logging/logger.h"

namespace Kest {

void Log(LogLevel level, uint64_t categories, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Logger::LogV(level, categories, format, args);
  va_end(args);
}

void LogV(LogLevel level, uint64_t categories, const char* format, va_list args) {
  Logger::LogV(level, categories, format, args);
}

void Trace(const char*, ...) {}

}  // namespace Kest
