// The version handshake of the built plug-in, as the qor-host command sees it:
// compatible hosts load it, incompatible ones see the assertion report and the
// process ends by abort.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

QorTest::ProcessOutcome RunInfo(const std::string& hostVersion) {
  return QorTest::RunProgram(QOR_HOST_COMMAND, {"info", QOR_CONFIG_MODULE, "--host-version", hostVersion});
}

TEST(ConfigE2eHostVersionTest, CompatibleHostsLoadThePlugin) {
  for (const char* version : {"18.0.0", "18.0.5", "18.3.0"}) {
    SCOPED_TRACE(version);
    const QorTest::ProcessOutcome outcome = RunInfo(version);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("Plug-in version: 18.0.0"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("Short name: qor-platform-config"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("Assertion failed!"), std::string::npos) << outcome.output;
  }
}

TEST(ConfigE2eHostVersionTest, IncompatibleHostsEndTheProcessAfterTheAssertionReport) {
  for (const char* version : {"17.9.9", "19.0.0"}) {
    SCOPED_TRACE(version);
    const QorTest::ProcessOutcome outcome = RunInfo(version);
    EXPECT_TRUE(outcome.aborted) << outcome.output;
    EXPECT_NE(outcome.output.find("ERROR| Assertion failed!\n\nExpression: ALE-EECF0606"), std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("Plug-in version:"), std::string::npos) << outcome.output;
  }
}

}  // namespace
