// The sample scenario, run by the qor-host command on the built plug-in: its
// expectations (statuses, values, errors) are checked by the command itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

TEST(ConfigE2eDemoTest, SampleScenarioMeetsItsExpectations) {
  std::string command = std::string("'") + QOR_HOST_COMMAND + "' run '" + QOR_CONFIG_MODULE + "' '" +
                        QOR_SOURCE_DIR + "/samples/demo.yaml' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, read);
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("Initial configuration complete"), std::string::npos) << output;
}

}  // namespace
