#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <process.h>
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

}  // namespace QorTest
