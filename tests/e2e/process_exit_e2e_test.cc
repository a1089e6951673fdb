// A host may end its process while its threads are inside the plug-in. The
// process must end promptly with the host's exit code: the module runs
// nothing at the process-exit detach (on Windows the other threads are gone
// by then, holding whatever locks they held). A hang is caught by a deadline,
// not by the test runner's timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "run_program.h"

namespace ConfigE2e {
namespace {

constexpr int kExitCode = 42;
constexpr int kRuns = 20;
// Far above a normal run (well under a second, a few under Wine), far below
// a hang's forever.
constexpr std::chrono::seconds kDeadline{60};

TEST(ConfigE2eProcessExitTest, ExitingWhileThreadsAreInsideRequestsEndsPromptlyWithTheHostsCode) {
  int hung = 0;
  for (int run = 0; run < kRuns; ++run) {
    const QorTest::DirectOutcome ending =
        QorTest::RunDirect(QOR_PROCESS_EXIT_PROGRAM, {QOR_CONFIG_MODULE, std::to_string(kExitCode)}, kDeadline);
    if (!ending.finished) {
      ++hung;
      ADD_FAILURE() << "run " << run << ": still running after " << kDeadline.count() << " s";
      continue;
    }
    EXPECT_EQ(ending.exitCode, kExitCode) << "run " << run;
  }
  EXPECT_EQ(hung, 0);
}

}  // namespace
}  // namespace ConfigE2e
