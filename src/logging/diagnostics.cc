#include "logging/diagnostics.h"

#include "logging/format.h"
#include "logging/log.h"

namespace Kest {
namespace {

constexpr char kAssertionHeading[] = "Assertion failed!\n\n";
constexpr char kFileLabel[] = "File: ";
constexpr char kLineLabel[] = "Line: ";
constexpr char kFunctionLabel[] = "Function: ";
constexpr char kExpressionLabel[] = "Expression: ";
constexpr char kDescriptionLabel[] = "\n\nDescription: ";
constexpr char kVersionTemplate[] = "%1.%2.%3";
constexpr size_t kVersionBufferSize = 33;
constexpr char kPreReleaseSeparator = '-';
constexpr char kBuildSeparator = '+';

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

std::string AssertionReportText(const char* expression, const char* description, const char* file,
                                int32_t line, const char* function) {
  std::string text = kAssertionHeading;
  if (HasText(file)) text.append(kFileLabel).append(file).append("\n");
  if (line != 0) text.append(kLineLabel).append(std::to_string(line)).append("\n\n");
  if (HasText(function)) text.append(kFunctionLabel).append(function).append("\n\n");
  if (HasText(expression)) text.append(kExpressionLabel).append(expression);
  if (HasText(description)) text.append(kDescriptionLabel).append(description);
  return text;
}

void ReportAssertion(const char* expression, const char* description, const char* file,
                     int32_t line, const char* function) {
  const std::string text = AssertionReportText(expression, description, file, line, function);
  Log(kLogError, kCategoryDbg, "%s", text.c_str());
}

std::string VersionText(const VersionNumber& version) {
  char buffer[kVersionBufferSize];
  const FormatArgument numbers[] = {version.major, version.minor, version.patch};
  const size_t length = FormatPositional(buffer, sizeof(buffer), kVersionTemplate, numbers, 3);
  std::string text(buffer, length);
  if (!version.preRelease.empty()) text.append(1, kPreReleaseSeparator).append(version.preRelease);
  if (!version.build.empty()) text.append(1, kBuildSeparator).append(version.build);
  return text;
}

}  // namespace Kest
