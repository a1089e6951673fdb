// Runs a program through the system's shell and collects what it printed, so
// that tests can drive command-line programs (qor-host) the same way on POSIX
// and on Windows (cmd.exe, also under Wine).
#ifndef QOR_TESTS_SUPPORT_RUN_PROGRAM_H
#define QOR_TESTS_SUPPORT_RUN_PROGRAM_H

#include <chrono>
#include <string>
#include <vector>

namespace QorTest {

// Texts are read in text mode: line ends are "\n" on every system.
struct ProcessOutcome {
  std::string output;    // standard output, with standard error when merged
  std::string errors;    // standard error when kept apart
  int exitCode = -1;     // -1 when the program did not exit normally
  bool aborted = false;  // ended by abort()
};

enum class ErrorStream { kMerged, kSeparate };

// Runs `program` with `arguments`, each passed as one argument whatever it
// contains (spaces, quotes). Waits for the program to end. Safe to call from
// several test processes at once (a separate error stream goes through a file
// named after the calling process).
ProcessOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          ErrorStream error = ErrorStream::kMerged);

// How a program run directly ended.
struct DirectOutcome {
  bool finished = false;  // false: still running at the deadline, and killed
  int exitCode = -1;      // -1 when it did not exit normally
};

// Runs `program` directly, without a shell, with `arguments`, each passed as
// one argument; paths and arguments are UTF-8 and may hold any character the
// system allows in a file name. Waits until it ends, or until `deadline` has
// passed, then kills it. Its standard streams are the caller's.
DirectOutcome RunDirect(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::seconds deadline);

}  // namespace QorTest

#endif  // QOR_TESTS_SUPPORT_RUN_PROGRAM_H
