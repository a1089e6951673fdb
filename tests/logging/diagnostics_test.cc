#include "logging/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "capturing_target.h"
#include "logging/logger.h"

namespace Kest {
namespace {

TEST(LoggingDiagnosticsTest, AssertionReportLayout) {
  const struct {
    const char* expression;
    const char* description;
    const char* file;
    int32_t line;
    const char* function;
    const char* expected;
  } cases[] = {
      {"x > 0", "must be positive", "store.cc", 12, "Apply",
       "Assertion failed!\n\nFile: store.cc\nLine: 12\n\nFunction: Apply\n\n"
       "Expression: x > 0\n\nDescription: must be positive"},
      {"ALE-EECF0606", nullptr, nullptr, 0, nullptr, "Assertion failed!\n\nExpression: ALE-EECF0606"},
      {"ALE-EECF0606", "", "", 0, "", "Assertion failed!\n\nExpression: ALE-EECF0606"},
      {nullptr, nullptr, nullptr, -5, nullptr, "Assertion failed!\n\nLine: -5\n\n"},
      {nullptr, nullptr, "a.cc", 0, nullptr, "Assertion failed!\n\nFile: a.cc\n"},
      {nullptr, "why", nullptr, 0, nullptr, "Assertion failed!\n\n\n\nDescription: why"},
      {nullptr, nullptr, nullptr, 0, nullptr, "Assertion failed!\n\n"},
      {nullptr, nullptr, nullptr, -2147483647 - 1, "f", "Assertion failed!\n\nLine: -2147483648\n\nFunction: f\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AssertionReportText(c.expression, c.description, c.file, c.line, c.function), c.expected);
  }
}

TEST(LoggingDiagnosticsTest, AssertionIsLoggedAsDebugErrorVerbatim) {
  ScopedLoggerReference logger;
  Testing::CapturingTarget target;
  target.Configure(kLogOkay, 0, 0, "#L| #G| #M");
  Logger::StdErrTarget()->Detach();
  // A "%" in the report must reach the log untouched.
  ReportAssertion("ALE-EECF0606", "100% %s %n", nullptr, 0, nullptr);
  const auto records = target.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, kLogError);
  EXPECT_EQ(records[0].categories, kCategoryDbg);
  EXPECT_EQ(records[0].message, AssertionReportText("ALE-EECF0606", "100% %s %n", nullptr, 0, nullptr));
  EXPECT_EQ(records[0].line, " ERROR| DBG| " + records[0].message + "\n");
}

TEST(LoggingDiagnosticsTest, VersionText) {
  const struct {
    VersionNumber version;
    const char* expected;
  } cases[] = {
      {{18, 0, 0, "", ""}, "18.0.0"},
      {{18, 0, 0, "beta", "7"}, "18.0.0-beta+7"},
      {{1, 2, 3, "", "7"}, "1.2.3+7"},
      {{1, 2, 3, "rc.1", ""}, "1.2.3-rc.1"},
      {{0, 0, 0, "", ""}, "0.0.0"},
      {{4294967295u, 4294967295u, 4294967295u, "x", "y"}, "4294967295.4294967295.4294967295-x+y"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionText(c.version), c.expected);
}

}  // namespace
}  // namespace Kest
