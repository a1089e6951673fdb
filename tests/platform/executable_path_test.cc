// The executable's path is reported whole, in UTF-8, wherever the program
// lives: in a folder whose name the ANSI code page cannot spell, and deeper
// than the old 260-character limit of Windows paths (where the system lets a
// program start from there).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  // u8string() is std::string in C++17.
  return path.u8string();
}

TEST(PlatformExecutablePathTest, ReportsNonAnsiAndLongPathsWholeInUtf8) {
  const fs::path original = fs::u8path(QOR_PRINT_EXECUTABLE_PATH);
  ASSERT_TRUE(fs::exists(original));
  const fs::path root = fs::temp_directory_path() / fs::u8path("qor-path-test-" + std::to_string(
#ifdef _WIN32
                                                                                      GetCurrentProcessId()
#else
                                                                                      getpid()
#endif
                                                                                      ));
  // Greek, Japanese and an accented Latin letter: no single ANSI code page
  // holds all three.
  const fs::path nonAnsi = root / fs::u8path(u8"\u03b4\u03bf\u03ba\u03b9\u03bc\u03ae-\u540d\u524d-\u00fc");
  // Deeper than 260 characters. Wine cannot start a program from such a
  // path (CreateProcessW refuses it), so there the deep case stays just
  // below the limit; the growing buffer for longer paths is exercised on
  // Windows itself only.
#ifdef _WIN32
  constexpr size_t kDeepPath = 230;
#else
  constexpr size_t kDeepPath = 300;
#endif
  fs::path deep = nonAnsi;
  while (Utf8(deep / "x").size() < kDeepPath) deep /= fs::u8path(u8"f\u00f6lder");
  const fs::path cases[] = {nonAnsi, deep};
  for (const fs::path& folder : cases) {
    SCOPED_TRACE(Utf8(folder));
    std::error_code error;
    fs::create_directories(folder, error);
    ASSERT_FALSE(error) << error.message();
    const fs::path copy = folder / fs::u8path(u8"print-\u00e9t\u00e9.exe");
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    const fs::path out = root / "reported.txt";
    const QorTest::DirectOutcome ran = QorTest::RunDirect(Utf8(copy), {Utf8(out)}, std::chrono::seconds(60));
    ASSERT_TRUE(ran.finished);
    ASSERT_EQ(ran.exitCode, 0);
    std::ifstream reported(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(reported)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fs::u8path(text), copy) << text;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
