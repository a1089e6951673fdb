// What the OS layer reads from a POSIX system.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace Kest {
namespace Platform {
namespace {

TEST(PlatformPosixTest, ExecutablePathNamesThisTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.find_last_of('/') + 1), "qor_platform_tests") << path;
}

TEST(PlatformPosixTest, SystemFunctionLookup) {
  // The event-tracing library does not exist here.
  EXPECT_EQ(FindSystemFunction("Advapi32.dll", "EventRegister"), nullptr);
  EXPECT_EQ(FindSystemFunction("libc.so.6", nullptr), nullptr);
  EXPECT_EQ(FindSystemFunction("libc.so.6", "no_such_symbol_anywhere_qor"), nullptr);
  EXPECT_NE(FindSystemFunction("libc.so.6", "strlen"), nullptr);
  DebuggerOutput("ignored");  // there is no debugger sink: harmless
}

}  // namespace
}  // namespace Platform
}  // namespace Kest
