// The version handshake of the built plug-in, as the qor-host command sees it:
// compatible hosts load it, incompatible ones see the assertion report and the
// process ends by abort.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

struct CommandOutcome {
  std::string output;
  bool aborted = false;
  int exitCode = -1;
};

CommandOutcome RunInfo(const std::string& hostVersion) {
  // exec keeps the shell out of the way, so an abort shows as the signal.
  const std::string command = std::string("exec '") + QOR_HOST_COMMAND + "' info '" + QOR_CONFIG_MODULE +
                              "' --host-version " + hostVersion + " 2>&1";
  CommandOutcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) outcome.output.append(buffer, read);
  const int status = pclose(pipe);
  outcome.aborted = (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGABRT);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(ConfigE2eHostVersionTest, CompatibleHostsLoadThePlugin) {
  for (const char* version : {"18.0.0", "18.0.5", "18.3.0"}) {
    SCOPED_TRACE(version);
    const CommandOutcome outcome = RunInfo(version);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("Plug-in version: 18.0.0"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("Short name: qor-platform-config"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("Assertion failed!"), std::string::npos) << outcome.output;
  }
}

TEST(ConfigE2eHostVersionTest, IncompatibleHostsEndTheProcessAfterTheAssertionReport) {
  for (const char* version : {"17.9.9", "19.0.0"}) {
    SCOPED_TRACE(version);
    const CommandOutcome outcome = RunInfo(version);
    EXPECT_TRUE(outcome.aborted) << outcome.output;
    EXPECT_NE(outcome.output.find("ERROR| Assertion failed!\n\nExpression: ALE-EECF0606"), std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("Plug-in version:"), std::string::npos) << outcome.output;
  }
}

}  // namespace
