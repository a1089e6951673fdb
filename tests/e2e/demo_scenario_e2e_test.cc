// The sample scenario, run by the qor-host command on the built plug-in: its
// expectations (statuses, values, errors) are checked by the command itself,
// and everything it prints (every event, log line and response, in order) is
// compared with demo_expected.jsonl, the same file for the Linux and the
// Windows builds. After a deliberate change of the scenario or of what the
// plug-in publishes, regenerate it with
//   build/qor-host run build/wxb-be-qor-platform-config.so samples/demo.yaml > tests/e2e/demo_expected.jsonl
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

std::vector<std::string> Lines(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(ConfigE2eDemoTest, SampleScenarioPrintsTheExpectedLines) {
  const QorTest::ProcessOutcome outcome =
      QorTest::RunProgram(QOR_HOST_COMMAND, {"run", QOR_CONFIG_MODULE, std::string(QOR_SOURCE_DIR) + "/samples/demo.yaml"},
                          QorTest::ErrorStream::kSeparate);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  EXPECT_NE(outcome.output.find("Initial configuration complete"), std::string::npos) << outcome.output;

  std::ifstream expectedFile(std::string(QOR_SOURCE_DIR) + "/tests/e2e/demo_expected.jsonl");
  ASSERT_TRUE(expectedFile.good());
  const std::vector<std::string> expected = Lines(expectedFile);
  std::istringstream printed(outcome.output);
  const std::vector<std::string> lines = Lines(printed);
  ASSERT_FALSE(expected.empty());
  for (size_t i = 0; i < expected.size() && i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
  EXPECT_EQ(lines.size(), expected.size());
}

}  // namespace
