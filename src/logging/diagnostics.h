// The assertion report and the text form of version numbers.
// All functions may be called from any thread.
#ifndef QOR_LOGGING_DIAGNOSTICS_H
#define QOR_LOGGING_DIAGNOSTICS_H

#include <cstdint>
#include <string>

namespace Kest {

// The report text for a failed internal check. Every input is optional (null
// or "" for text, 0 for the line). Layout, in this order:
//   "Assertion failed!\n\n"
//   "File: <file>\n"                 when the file is non-empty
//   "Line: <line>\n\n"               when the line is not 0 (signed decimal)
//   "Function: <function>\n\n"       when the function is non-empty
//   "Expression: <expression>"       when the expression is non-empty
//   "\n\nDescription: <description>" when the description is non-empty
std::string AssertionReportText(const char* expression, const char* description, const char* file,
                                int32_t line, const char* function);

// Logs AssertionReportText(...) at ERROR with category DBG through "%s". What
// happens afterwards (such as ending the process) is the caller's decision.
void ReportAssertion(const char* expression, const char* description, const char* file,
                     int32_t line, const char* function);

struct VersionNumber {
  uint32_t major;
  uint32_t minor;
  uint32_t patch;
  std::string preRelease;
  std::string build;
};

// "major.minor.patch", then "-preRelease" and "+build" when those are non-empty:
// 18.0.0, 18.0.0-beta+7, 18.0.0+7.
std::string VersionText(const VersionNumber& version);

}  // namespace Kest

#endif  // QOR_LOGGING_DIAGNOSTICS_H
