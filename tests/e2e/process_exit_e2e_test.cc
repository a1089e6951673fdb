// A host may end its process while its threads are inside the plug-in. The
// process must end promptly with the host's exit code: the module runs
// nothing at the process-exit detach (on Windows the other threads are gone
// by then, holding whatever locks they held). A hang is caught by a deadline,
// not by the test runner's timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ConfigE2e {
namespace {

constexpr int kExitCode = 42;
constexpr int kRuns = 20;
// Far above a normal run (well under a second, a few under Wine), far below
// a hang's forever.
constexpr std::chrono::seconds kDeadline{60};

struct Ending {
  bool finished = false;  // false: killed at the deadline
  int exitCode = -1;
};

#ifdef _WIN32
Ending RunWithDeadline(const std::string& program, const std::string& module) {
  std::string command = "\"" + program + "\" \"" + module + "\" " + std::to_string(kExitCode);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  Ending ending;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    return ending;
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(kDeadline.count() * 1000));
  if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    ending.finished = true;
    ending.exitCode = static_cast<int>(code);
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ending;
}
#else
Ending RunWithDeadline(const std::string& program, const std::string& module) {
  Ending ending;
  const std::string code = std::to_string(kExitCode);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return ending;
  }
  if (child == 0) {
    execl(program.c_str(), program.c_str(), module.c_str(), code.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return ending;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ending.finished = true;
  ending.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ending;
}
#endif

TEST(ConfigE2eProcessExitTest, ExitingWhileThreadsAreInsideRequestsEndsPromptlyWithTheHostsCode) {
  int hung = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Ending ending = RunWithDeadline(QOR_PROCESS_EXIT_PROGRAM, QOR_CONFIG_MODULE);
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
