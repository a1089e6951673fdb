// What the OS layer does on Windows, checked against the system's own calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace Kest {
namespace Platform {
namespace {

TEST(PlatformWin32Test, BlocksAreCommittedReadWritePagesOfTheirOwn) {
  constexpr size_t kBlockBytes = 64 * 1024;
  void* block = ReserveBlock(kBlockBytes);
  ASSERT_NE(block, nullptr);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(block, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.AllocationBase, block);  // a reservation of its own, not heap memory
  EXPECT_EQ(info.BaseAddress, block);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_GE(info.RegionSize, kBlockBytes);
  ReleaseBlock(block, kBlockBytes);
  ASSERT_EQ(VirtualQuery(block, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

TEST(PlatformWin32Test, LocalTimeIsTheSystemsLocalTime) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  const LocalTime now = CurrentLocalTime();
  SYSTEMTIME after;
  GetLocalTime(&after);
  // Equal to one of the two readings around it, unless a minute turned.
  if (before.wMinute == after.wMinute) {
    EXPECT_EQ(now.year, before.wYear);
    EXPECT_EQ(now.month, before.wMonth);
    EXPECT_EQ(now.day, before.wDay);
    EXPECT_EQ(now.hour, before.wHour);
    EXPECT_EQ(now.minute, before.wMinute);
    EXPECT_GE(now.second * 1000 + now.millisecond, before.wSecond * 1000 + before.wMilliseconds);
    EXPECT_LE(now.second * 1000 + now.millisecond, after.wSecond * 1000 + after.wMilliseconds);
  }
}

TEST(PlatformWin32Test, PerformanceCounterIsTheSystemCounter) {
  LARGE_INTEGER frequency;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(PerformanceFrequency(), static_cast<uint64_t>(frequency.QuadPart));
  LARGE_INTEGER before;
  LARGE_INTEGER after;
  QueryPerformanceCounter(&before);
  const uint64_t now = PerformanceCounter();
  QueryPerformanceCounter(&after);
  EXPECT_GE(now, static_cast<uint64_t>(before.QuadPart));
  EXPECT_LE(now, static_cast<uint64_t>(after.QuadPart));
}

TEST(PlatformWin32Test, ThreadIdIsTheSystemThreadId) {
  EXPECT_EQ(CurrentThreadId(), static_cast<uint32_t>(GetCurrentThreadId()));
}

TEST(PlatformWin32Test, ExecutablePathIsThisProgramsModulePath) {
  const std::string path = ExecutablePath();
  char expected[MAX_PATH + 1] = {0};
  ASSERT_GT(GetModuleFileNameA(nullptr, expected, MAX_PATH), 0u);
  EXPECT_EQ(path, expected);
  EXPECT_EQ(path.substr(path.find_last_of('\\') + 1), "qor_platform_tests.exe") << path;
}

// OutputDebugStringA hands its text to the debugger by raising
// DBG_PRINTEXCEPTION_C; a vectored handler sees it first, debugger or not.
std::string* g_debuggerText = nullptr;

LONG CALLBACK SeeDebuggerOutput(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2 &&
      g_debuggerText != nullptr) {
    const size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    // The length counts the terminating NUL.
    g_debuggerText->append(text, length > 0 ? length - 1 : 0);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(PlatformWin32Test, DebuggerOutputGoesToOutputDebugString) {
  std::string seen;
  g_debuggerText = &seen;
  void* handler = AddVectoredExceptionHandler(1, &SeeDebuggerOutput);
  ASSERT_NE(handler, nullptr);
  DebuggerOutput("qor debugger line\n");
  DebuggerOutput(nullptr);
  RemoveVectoredExceptionHandler(handler);
  g_debuggerText = nullptr;
  EXPECT_EQ(seen, "qor debugger line\n");
}

TEST(PlatformWin32Test, SystemFunctionLookupFindsEventTracing) {
  // Advapi32.dll carries the event-tracing functions; the lookup returns the
  // very functions the loader resolves.
  void* found = FindSystemFunction("Advapi32.dll", "EventRegister");
  ASSERT_NE(found, nullptr);
  HMODULE advapi = GetModuleHandleA("Advapi32.dll");
  ASSERT_NE(advapi, nullptr);  // the lookup left it loaded
  EXPECT_EQ(found, reinterpret_cast<void*>(GetProcAddress(advapi, "EventRegister")));
  EXPECT_NE(FindSystemFunction("Advapi32.dll", "EventWrite"), nullptr);
  EXPECT_NE(FindSystemFunction("Advapi32.dll", "EventUnregister"), nullptr);
  EXPECT_EQ(FindSystemFunction("Advapi32.dll", "QorNoSuchFunction"), nullptr);
  EXPECT_EQ(FindSystemFunction("Advapi32.dll", nullptr), nullptr);
}

}  // namespace
}  // namespace Platform
}  // namespace Kest
