#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "logging/logger.h"

namespace Kest {
namespace {

const Platform::LocalTime kTime = {2026, 3, 4, 5, 6, 7, 8};

// Matches `text` against a shape where '9' stands for a decimal digit, 'F' for
// an upper-case hexadecimal digit and every other character for itself.
bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    if (shape[i] == '9' ? !digit : shape[i] == 'F' ? !(digit || (c >= 'A' && c <= 'F')) : c != shape[i]) {
      return false;
    }
  }
  return true;
}

std::string Render(const char* format, LogLevel level, uint64_t categories, const char* message,
                   size_t size = kLogBufferSize) {
  const LogRecord record{kTime, level, categories, message};
  std::string buffer(size, '\x7f');
  const size_t length = Logger::FormatLine(format, record, &buffer[0], size);
  EXPECT_EQ(length, std::string(buffer.c_str()).size()) << "returned length vs NUL";
  return std::string(buffer.c_str());
}

TEST(LoggingLineFormatTest, CodesExpandAndLinesEndOnce) {
  const std::string exe = Logger::ExecutableName();
  const struct {
    const char* format;
    LogLevel level;
    uint64_t categories;
    const char* message;
    std::string expected;
  } cases[] = {
      {"#D| #L| #G| #M", kLogError, 3, "hello", "2026-03-04T05:06:07.008|  ERROR| DBG;GEN| hello\n"},
      {"#M", kLogOkay, 0, "hello", "hello\n"},
      {"#L|#L|#L|#L", kLogOkay, 0, "", "  OKAY|  OKAY|  OKAY|  OKAY\n"},
      {"[#L]", kLogWarn, 0, "", "[  WARN]\n"},
      {"[#L]", kLogAlways, 0, "", "[ALWAYS]\n"},
      {"#G", kLogWarn, 0, "x", "\n"},
      {"#G", kLogWarn, kCategoryLoc | kCategoryTst, "x", "TST;LOC\n"},
      {"##M", kLogWarn, 0, "x", "#M\n"},
      {"#Q#", kLogWarn, 0, "x", "Q\n"},
      {"a#", kLogWarn, 0, "x", "a\n"},
      {"", kLogWarn, 0, "x", "\n"},
      {"#M", kLogWarn, 0, "line\n", "line\n"},
      {"#M|", kLogWarn, 0, "line\n", "line\n|\n"},
      {"#M", kLogWarn, 0, "two\n\n", "two\n\n"},
      {"#E", kLogWarn, 0, "", exe + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.format, c.level, c.categories, c.message), c.expected) << c.format;
  }
  // The file-name part of the program's path, as the system names it.
#ifdef _WIN32
  EXPECT_EQ(exe, "qor_logging_tests.exe");
#else
  EXPECT_EQ(exe, "qor_logging_tests");
#endif
}

TEST(LoggingLineFormatTest, ExpansionsAreCutKeepingRoomForTheLineEnd) {
  const struct {
    const char* format;
    const char* message;
    size_t size;
    std::string expected;
  } cases[] = {
      {"#L", "", 8, " ERROR\n"},
      {"#L", "", 6, " ERR\n"},
      {"#M", "hello", 5, "hel\n"},
      {"ab#M", "hello", 5, "abh\n"},
      {"#M", "hel\n", 5, "hel\n"},
      {"#M", "hello", 2, "\n"},
      {"#M", "hello", 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.format, kLogError, 0, c.message, c.size), c.expected)
        << c.format << " size " << c.size;
  }

  // A full-size message: the line keeps 4094 characters and its "\n".
  const std::string longMessage(5000, 'x');
  const std::string line = Render("#M", kLogError, 0, longMessage.c_str());
  ASSERT_EQ(line.size(), kLogBufferSize - 1);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find_first_not_of('x'), kLogBufferSize - 2);

  // A message that already ends with "\n" at the cut point still gets one.
  std::string exact(kLogBufferSize - 2, 'y');
  exact.back() = '\n';
  EXPECT_EQ(Render("#M", kLogError, 0, exact.c_str()), exact);
}

TEST(LoggingLineFormatTest, ThreadIdAndUptime) {
  char expectedId[16];
  std::snprintf(expectedId, sizeof(expectedId), "%08X", Platform::CurrentThreadId());
  EXPECT_EQ(Render("(#T)", kLogWarn, 0, ""), std::string("(") + expectedId + ")\n");
  EXPECT_TRUE(HasShape(Render("(#T)", kLogWarn, 0, ""), "(FFFFFFFF)\n"));
  const std::string uptime = Render("#H", kLogWarn, 0, "");
  EXPECT_TRUE(HasShape(uptime, "999999.999\n")) << uptime;
}

TEST(LoggingLineFormatTest, LevelNamesAndTimeTexts) {
  EXPECT_STREQ(Logger::LevelName(kLogOkay), "  OKAY");
  EXPECT_STREQ(Logger::LevelName(kLogWarn), "  WARN");
  EXPECT_STREQ(Logger::LevelName(kLogError), " ERROR");
  EXPECT_STREQ(Logger::LevelName(kLogAlways), "ALWAYS");
  EXPECT_EQ(std::string(Logger::LevelName(static_cast<LogLevel>(7))).size(), 6u);
  EXPECT_EQ(std::string(Logger::LevelName(static_cast<LogLevel>(-1))).size(), 6u);

  EXPECT_EQ(Logger::FormatTime(kTime), "2026-03-04T05:06:07.008");
  EXPECT_EQ(Logger::FormatFileTime(kTime), "2026-03-04T05-06-07");
  const Platform::LocalTime late = {1999, 12, 31, 23, 59, 59, 999};
  EXPECT_EQ(Logger::FormatTime(late), "1999-12-31T23:59:59.999");
  EXPECT_EQ(Logger::FormatFileTime(late), "1999-12-31T23-59-59");
  EXPECT_TRUE(HasShape(Logger::FormatTime(Logger::CurrentTime()), "9999-99-99T99:99:99.999"));
}

}  // namespace
}  // namespace Kest
