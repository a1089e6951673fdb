// The log call every part of the library uses, the trace hook and the
// category table.
//
// A message has a level and a 64-bit category mask (bit i names category i of
// a 64-entry table of three-letter names). The process-wide logger (see
// logger.h) drops it or hands it to each attached target.
#ifndef QOR_LOGGING_LOG_H
#define QOR_LOGGING_LOG_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/locks.h"

#if defined(__GNUC__)
#define QOR_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#else
#define QOR_PRINTF_FORMAT(format_index, first_arg)
#endif

namespace Kest {

// Only 0 to 3 are valid levels; callers keep to them.
enum LogLevel : int32_t { kLogOkay = 0, kLogWarn = 1, kLogError = 2, kLogAlways = 3 };

// The built-in categories (bits 0 to 7). Bits 8 to 63 are free until a name is
// registered; "LOC" is always the first registered and so takes bit 8.
constexpr uint64_t kCategoryDbg = 1;
constexpr uint64_t kCategoryGen = 2;
constexpr uint64_t kCategoryXtr = 4;
constexpr uint64_t kCategoryPrf = 8;
constexpr uint64_t kCategoryMem = 16;
constexpr uint64_t kCategoryDsk = 32;
constexpr uint64_t kCategoryNet = 64;
constexpr uint64_t kCategoryTst = 128;
constexpr uint64_t kCategoryLoc = 256;
constexpr const char kCategoryLocName[] = "LOC";

// Logs a printf-formatted message. Creates the logger if it does not exist
// yet. Never fails: a message that is filtered out or cannot be delivered is
// dropped. The level and category test runs before any formatting, so dropped
// messages cost no formatting. The text is cut to 4095 characters.
// Any thread may call it.
void Log(LogLevel level, uint64_t categories, const char* format, ...) QOR_PRINTF_FORMAT(3, 4);
void LogV(LogLevel level, uint64_t categories, const char* format, va_list args)
    QOR_PRINTF_FORMAT(3, 0);

// The trace hook: accepts a message and writes nothing. Its arguments are still
// type-checked against the format.
void Trace(const char* format, ...) QOR_PRINTF_FORMAT(1, 2);

// A table of up to 64 three-letter category names; entries 0 to 7 hold the
// built-in names. Names compare by their first three characters.
// Locks: one internal mutex guards the entries; any thread may call any member.
class CategoryTable {
 public:
  static constexpr size_t kCapacity = 64;
  static constexpr size_t kNameLength = 3;

  // A table holding only the built-in names.
  CategoryTable();

  // Returns the mask of the entry whose name matches the first three characters
  // of `name`, adding the name at the next free index when it is new. Returns 0
  // when the table is full or `name` is null or shorter than three characters.
  uint64_t Register(const char* name);

  // The names of the set bits in ascending bit order, joined by ";"; "" for 0.
  // Bits without a registered name show as "???".
  std::string Names(uint64_t mask) const;

  // Writes Names(mask) into out (at most size-1 characters, NUL-terminated when
  // size > 0) without allocating. Returns the length written.
  size_t WriteNames(uint64_t mask, char* out, size_t size) const;

 private:
  mutable Platform::Mutex mutex_;
  char names_[kCapacity][kNameLength + 1];  // guarded by mutex_
  size_t used_;                             // entries in use; guarded by mutex_
};

// The process-wide category table. "LOC" is registered when it is first used.
CategoryTable& LogCategories();

// Registers a category in the process-wide table (see CategoryTable::Register).
// Registering "LOC" returns 256.
uint64_t RegisterLogCategory(const char* name);

}  // namespace Kest

#endif  // QOR_LOGGING_LOG_H
