// The process-wide logger and its targets.
//
// One logger exists per process. It is created by the first Logger::Acquire()
// or the first log call and destroyed by the Release() that brings its
// reference count to zero. It keeps an ordered list of attached targets; a
// message that passes the logger's filters (switch, minimum level, suppressed
// categories) becomes a LogRecord and is handed, in attachment order, to every
// attached target whose own filters accept it.
//
// Locks: the logger's lock (recursive) is taken before any target's lock.
// Delivery holds it from the choice of targets to the last write, so lines from
// different threads never interleave within a target and every target sees
// messages in the same order.
//
// Writing a target of your own (the runtime's "PluginLogTarget" does this):
//
//   class PluginLogTarget : public Kest::LogTarget {
//    public:
//     ~PluginLogTarget() override { Detach(); }   // first, before members die
//     const char* ClassName() const override { return "PluginLogTarget"; }
//     bool Write(const Kest::LogRecord& record) override {
//       api_->writeLog(api_, record.level, record.message);  // raw message text
//       return true;
//     }
//   };
//   target->Configure(kLogOkay, 0, 0, "#D| #L| #G| #M");  // applies and attaches
//
// Write() is called with the logger's lock held, on the thread that logged.
// A target that wants the decorated line calls FormatRecordLine() under Lock().
#ifndef QOR_LOGGING_LOGGER_H
#define QOR_LOGGING_LOGGER_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logging/log.h"
#include "platform/platform.h"

namespace Kest {

// Size of the message and line buffers; a message keeps at most 4095 characters.
constexpr size_t kLogBufferSize = 4096;

constexpr LogLevel kDefaultMinimumLevel = kLogWarn;
constexpr uint64_t kDefaultSuppressedCategories = kCategoryXtr;
constexpr LogLevel kDefaultTargetLevel = kLogWarn;
constexpr const char kDefaultLineFormat[] = "#D| #L| #G| #M";
constexpr const char kConsoleLineFormat[] = "#E(#T): #L| #M";
constexpr const char kStdOutLineFormat[] = "#M";
constexpr const char kUnknownExecutableName[] = "<unknown>";

// One message as handed to targets. `message` is NUL-terminated, at most 4095
// characters, and valid only for the duration of the Write() call.
struct LogRecord {
  Platform::LocalTime time;
  LogLevel level;
  uint64_t categories;
  const char* message;
};

// The base of every target: settings (level, include and exclude categories,
// line format), an attached flag and a lock.
// Locks: lock_ (recursive) guards level_, include_, exclude_ and lineFormat_;
// attached_ is guarded by the logger's lock. Paths needing both locks take the
// logger's lock first. Any thread may call any member.
class LogTarget {
 public:
  // Settings start at level 1, no category filters, format "#D| #L| #G| #M".
  LogTarget();
  // Detaches if still attached. Subclasses must call Detach() at the top of
  // their own destructor so no delivery reaches a half-destroyed object.
  virtual ~LogTarget();

  LogTarget(const LogTarget&) = delete;
  LogTarget& operator=(const LogTarget&) = delete;

  // Removes this target from the logger's list; nothing happens when it is not
  // attached.
  virtual void Detach();
  // The class name FindAttachedTarget() compares with; "LogTarget" here.
  virtual const char* ClassName() const;
  // The line format for `record`: the target's format. The pointer stays valid
  // while Lock() is held and the format is not changed.
  virtual const char* LineFormatFor(const LogRecord& record) const;
  // Writes one record that passed the filters. Returns false when the record
  // could not be written (it is not retried). Called with the logger's lock held.
  virtual bool Write(const LogRecord& record) = 0;
  // Flushes buffered output; nothing by default.
  virtual void Flush();

  // Adds this target to the end of the logger's list. Returns false when the
  // logger does not exist; an attached target stays where it is (returns true).
  bool Attach();
  bool IsAttached() const;

  // Applies all settings in one step under the target's lock, detaching first
  // and attaching again afterwards, so the target moves to the end of the list
  // (and an unattached target becomes attached). Takes the logger's lock first.
  // A null format leaves the format unchanged.
  void Configure(LogLevel level, uint64_t include, uint64_t exclude, const char* lineFormat);

  void SetLevel(LogLevel level);
  LogLevel Level() const;
  // Bits that are in both masks are cleared from the include mask.
  void SetCategoryFilters(uint64_t include, uint64_t exclude);
  uint64_t IncludeCategories() const;
  uint64_t ExcludeCategories() const;
  // A null format is ignored.
  void SetLineFormat(const char* lineFormat);
  std::string LineFormat() const;

  // True when a message of this level and category mask passes this target's
  // filters: level at least the target's level, and either the mask is 0, or it
  // shares no bit with the exclude mask and (include is 0 or shares a bit).
  bool Accepts(LogLevel level, uint64_t categories) const;

 protected:
  Platform::RecursiveMutex& Lock() const { return lock_; }
  // Renders `record` with LineFormatFor(record) into out (see
  // Logger::FormatLine). Takes the target's lock.
  size_t FormatRecordLine(const LogRecord& record, char* out, size_t size) const;

 private:
  friend class Logger;

  mutable Platform::RecursiveMutex lock_;
  LogLevel level_;
  uint64_t include_;
  uint64_t exclude_;
  std::string lineFormat_;
  bool attached_;  // guarded by the logger's lock
};

// A target that writes lines to a console-like sink; its destructor detaches
// (logger's lock, then the target's lock).
class BaseConsoleLogTarget : public LogTarget {
 public:
  ~BaseConsoleLogTarget() override;
  const char* ClassName() const override;
  bool Write(const LogRecord& record) override = 0;
  void Flush() override = 0;
};

// Writes each line to standard error.
class StdErrLogTarget : public BaseConsoleLogTarget {
 public:
  const char* ClassName() const override;
  bool Write(const LogRecord& record) override;
  void Flush() override;
};

// Writes each line to standard output; flushes after each line when the flush
// option is set (default off).
// Locks: flushEachLine_ is guarded by the target's lock.
class StdOutLogTarget : public BaseConsoleLogTarget {
 public:
  const char* ClassName() const override;
  bool Write(const LogRecord& record) override;
  void Flush() override;
  void SetFlushEachLine(bool flush);
  bool FlushEachLine() const;

 private:
  bool flushEachLine_ = false;
};

// Passes each line to the debugger output (nothing happens on Linux).
class DebuggerConsoleLogTarget : public BaseConsoleLogTarget {
 public:
  const char* ClassName() const override;
  bool Write(const LogRecord& record) override;
  void Flush() override;
};

// The logger service. All members are static and act on the process-wide
// logger; any thread may call them. Calls that read or change logger state
// take the logger's lock. When the logger does not exist, setters and Attach
// do nothing, getters return the defaults and the built-in target accessors
// return null.
class Logger {
 public:
  // Increments the reference count; the first acquire creates the logger, which
  // attaches its built-in StdErrLogTarget and DebuggerConsoleLogTarget (the
  // StdOutLogTarget exists detached).
  static void Acquire();
  // Decrements the reference count. At zero, detaches every attached target
  // (last attached first), destroys the built-in targets and the logger.
  // Pointers from StdOutTarget() and friends are then invalid.
  static void Release();
  static bool Exists();
  static int32_t ReferenceCount();

  static void SetMinimumLevel(LogLevel level);
  static LogLevel MinimumLevel();
  static void SetSuppressedCategories(uint64_t categories);
  static uint64_t SuppressedCategories();

  // While switched off every message is dropped.
  static void SwitchOff();
  static void SwitchOn();
  static bool IsSwitchedOff();
  // A second switch kept for the service's users; delivery does not consult it.
  static void SetSecondarySwitch();
  static void ClearSecondarySwitch();
  static bool SecondarySwitch();

  // See LogTarget::Attach / Detach. Null is ignored.
  static bool Attach(LogTarget* target);
  static void Detach(LogTarget* target);
  // The first attached target whose ClassName() equals `className`, or null.
  static LogTarget* FindAttachedTarget(const char* className);
  // The attached targets in attachment order.
  static std::vector<LogTarget*> AttachedTargets();

  // The built-in targets (null when the logger does not exist).
  static StdOutLogTarget* StdOutTarget();
  static StdErrLogTarget* StdErrTarget();
  static DebuggerConsoleLogTarget* DebuggerTarget();

  // See CategoryTable (the process-wide table).
  static uint64_t RegisterCategory(const char* name);
  static std::string CategoryNames(uint64_t categories);

  // Renders `record` with `lineFormat` into out (size bytes, at most 4096 in
  // normal use) and returns the length. Codes: #D local time
  // "YYYY-MM-DDTHH:MM:SS.mmm", #E executable name, #G category names, #H seconds
  // since the process's first clock reading "%06d.%03d", #L level name, #M the
  // message, #T the current thread id as eight upper-case hex digits; "#" and any
  // other character gives that character; a "#" at the very end ends the line.
  // Expansions are cut to the room left, keeping two bytes for the line end; the
  // line ends with exactly one "\n" (none added when the text already ends with
  // one). The result is always NUL-terminated when size > 0; size < 2 yields "".
  static size_t FormatLine(const char* lineFormat, const LogRecord& record, char* out, size_t size);

  // "  OKAY", "  WARN", " ERROR", "ALWAYS"; "     ?" for levels outside 0 to 3.
  static const char* LevelName(LogLevel level);
  // The file-name part of the executable path, or "<unknown>".
  static std::string ExecutableName();
  static Platform::LocalTime CurrentTime();
  // "%04d-%02d-%02dT%02d:%02d:%02d.%03d"
  static std::string FormatTime(const Platform::LocalTime& time);
  // "%04d-%02d-%02dT%02d-%02d-%02d", usable in file names.
  static std::string FormatFileTime(const Platform::LocalTime& time);

  // The log call with an argument list (see Log in log.h).
  static void LogV(LogLevel level, uint64_t categories, const char* format, va_list args)
      QOR_PRINTF_FORMAT(3, 0);

  // The logger's lock, for code that must hold it around several calls.
  static Platform::RecursiveMutex& Lock();

 private:
  friend class LogTarget;
};

// Holds one logger reference for its lifetime.
class ScopedLoggerReference {
 public:
  ScopedLoggerReference() { Logger::Acquire(); }
  ~ScopedLoggerReference() { Logger::Release(); }
  ScopedLoggerReference(const ScopedLoggerReference&) = delete;
  ScopedLoggerReference& operator=(const ScopedLoggerReference&) = delete;
};

}  // namespace Kest

#endif  // QOR_LOGGING_LOGGER_H
