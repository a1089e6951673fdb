#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace QorTest {
namespace {

#ifdef _WIN32
// cmd.exe: double quotes; a quote inside an argument is doubled.
std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}
#else
// sh: single quotes; a single quote inside becomes '\''.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
#endif

unsigned long ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& errorFile) {
  std::string line = Quote(program);
  for (const std::string& argument : arguments) line += " " + Quote(argument);
  line += errorFile.empty() ? " 2>&1" : " 2>" + Quote(errorFile);
#ifdef _WIN32
  // cmd.exe /c drops the first and the last quote of a line that starts with
  // one: an outer pair keeps the program's own quotes.
  return "\"" + line + "\"";
#else
  // exec keeps the shell out of the way, so an abort shows as the signal.
  return "exec " + line;
#endif
}

void ReadAll(FILE* file, std::string* text) {
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text->append(buffer, read);
}

}  // namespace

ProcessOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          ErrorStream error) {
  ProcessOutcome outcome;
  std::string errorFile;
  if (error == ErrorStream::kSeparate) {
    static unsigned calls = 0;
    errorFile = ::testing::TempDir() + "qor_test_stderr_" + std::to_string(ProcessId()) + "_" +
                std::to_string(++calls) + ".txt";
  }
  const std::string line = CommandLine(program, arguments, errorFile);
#ifdef _WIN32
  FILE* pipe = _popen(line.c_str(), "r");
#else
  FILE* pipe = popen(line.c_str(), "r");
#endif
  if (pipe == nullptr) return outcome;
  ReadAll(pipe, &outcome.output);
#ifdef _WIN32
  const int status = _pclose(pipe);
  outcome.exitCode = status;
  // The C runtime's abort() ends the process with exit code 3.
  outcome.aborted = status == 3;
#else
  const int status = pclose(pipe);
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.aborted = (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGABRT);
#endif
  if (!errorFile.empty()) {
    if (FILE* file = std::fopen(errorFile.c_str(), "r")) {
      ReadAll(file, &outcome.errors);
      std::fclose(file);
    }
    std::remove(errorFile.c_str());
  }
  return outcome;
}

#ifdef _WIN32
namespace {
std::wstring Wide(const std::string& text) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
  return wide;
}
}  // namespace

DirectOutcome RunDirect(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::seconds deadline) {
  DirectOutcome outcome;
  const std::wstring application = Wide(program);
  // No argument used here holds a quote, so quoting each one is enough.
  std::wstring command = L"\"" + application + L"\"";
  for (const std::string& argument : arguments) command += L" \"" + Wide(argument) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    return outcome;
  }
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    outcome.finished = true;
    outcome.exitCode = static_cast<int>(code);
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}
#else
DirectOutcome RunDirect(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::seconds deadline) {
  DirectOutcome outcome;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return outcome;
  }
  if (child == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.finished = true;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}
#endif

}  // namespace QorTest
