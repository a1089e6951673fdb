// The built module's life through the reference host: repeated load and
// unload leave the process as it was, and a host that breaks the calling
// rules (a job run twice, calls after Shutdown, a response released twice)
// gets no-ops, never memory errors (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <malloc.h>
#elif defined(_WIN32)
#include <windows.h>
#include <winternl.h>
#endif

#include "config_host_fixture.h"
#include "host/host_value_bridge.h"
#include "host/text_formats.h"

namespace ConfigE2e {
namespace {

// ------------------------------------------------------------ unload cycles

#if defined(__linux__) || defined(_WIN32)

#if defined(__linux__)

const char kModuleFileName[] = "wxb-be-qor-platform-config";

// What a life of the module could leave behind in the process.
struct Footprint {
  size_t heapBytes;    // in use, as malloc counts it
  size_t mappings;     // lines of /proc/self/maps
  size_t descriptors;  // entries of /proc/self/fd
  bool moduleMapped;
};

// A lost block (16 bytes at least) per cycle adds more than this; a one-off
// allocation made by some library on the way does not.
constexpr size_t kHeapBytesPerCycle = 8;

Footprint Measure() {
  Footprint footprint{mallinfo2().uordblks, 0, 0, false};
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    ++footprint.mappings;
    if (line.find(kModuleFileName) != std::string::npos) footprint.moduleMapped = true;
  }
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++footprint.descriptors;
    closedir(fds);
  }
  return footprint;
}

void PrepareProcess() {}

void ExpectNothingLeft(const Footprint& before, const Footprint& after) {
  EXPECT_LE(after.mappings, before.mappings);
  EXPECT_LE(after.descriptors, before.descriptors);
}

#else  // _WIN32

const wchar_t kModuleFileName[] = L"wxb-be-qor-platform-config.dll";
const wchar_t kTracingLibrary[] = L"advapi32.dll";

// What a life of the DLL could leave behind in the process. Wine reports no
// handle count and no private bytes (GetProcessHandleCount and
// PROCESS_MEMORY_COUNTERS_EX read 0 there), so they are counted by hand.
struct Footprint {
  size_t heapBytes;        // busy blocks of every heap of the process
  size_t handles;          // handle values that name an open object
  size_t freeTlsSlots;     // TLS indexes TlsAlloc still hands out
  unsigned tracingLoads;   // the loader's reference count of advapi32.dll
  bool moduleMapped;
};

constexpr size_t kHeapBytesPerCycle = 16;

size_t HeapBusyBytes() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  size_t busy = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
}

size_t OpenHandles() {
  size_t open = 0;
  DWORD flags = 0;
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
  }
  return open;
}

size_t FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) taken.push_back(slot);
  for (DWORD slot : taken) TlsFree(slot);
  return taken.size();
}

// The loader keeps a reference count in each module's entry (the 16 bits
// after its flags word); 0 when the module is not loaded.
unsigned LoaderReferences(const wchar_t* name) {
  HMODULE module = GetModuleHandleW(name);
  if (module == nullptr) return 0;
  using FindEntry = LONG(NTAPI*)(void* address, LDR_DATA_TABLE_ENTRY** entry);
  static const auto find = reinterpret_cast<FindEntry>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrFindEntryForAddress")));
  LDR_DATA_TABLE_ENTRY* entry = nullptr;
  if (find == nullptr || find(module, &entry) != 0 || entry == nullptr) return 0;
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry->Reserved5[1]) & 0xFFFF);
}

Footprint Measure() {
  Footprint footprint;
  footprint.heapBytes = HeapBusyBytes();
  footprint.handles = OpenHandles();
  footprint.freeTlsSlots = FreeTlsSlots();
  footprint.tracingLoads = LoaderReferences(kTracingLibrary);
  footprint.moduleMapped = GetModuleHandleW(kModuleFileName) != nullptr;
  return footprint;
}

// In a Windows process advapi32.dll is loaded by the system's own DLLs and
// stays; a bare test program under Wine does not have it, and every load and
// unload of it there strands 168 bytes in Wine's loader. Holding it loaded
// keeps that cost out of the module's figures; its reference count is still
// checked.
void PrepareProcess() { LoadLibraryW(kTracingLibrary); }

void ExpectNothingLeft(const Footprint& before, const Footprint& after) {
  EXPECT_LE(after.handles, before.handles);
  EXPECT_GE(after.freeTlsSlots, before.freeTlsSlots);
  EXPECT_LE(after.tracingLoads, before.tracingLoads);
}

#endif

// Load, Initialise, a compressed configuration notification, a request,
// Shutdown, unload (the host's destructor closes the library).
::testing::AssertionResult RunOneLife(const std::string& configs) {
  QorHost::Host host;
  QorHost::Plugin* plugin = nullptr;
  QorHost::Status status = host.Load(QOR_CONFIG_MODULE, &plugin);
  if (!status.ok()) return ::testing::AssertionFailure() << status.message();
  status = host.Initialise(plugin);
  if (!status.ok()) return ::testing::AssertionFailure() << status.message();
  host.DeliverLcds(kConfigClass, ConfigBody(configs, false, true));
  host.RunPendingJobs();
  QorHost::HttpRequest request;
  request.target = kNs + "/Cycle/k";
  QorHost::Response response = host.Request(request);
  if (response.failed || QorHost::ToJson(response.value) != "1") {
    return ::testing::AssertionFailure() << "GET " << request.target << ": " << response.error;
  }
  host.Shutdown(plugin);
  return ::testing::AssertionSuccess();
}

TEST(ConfigE2eLifecycleTest, LoadUnloadCyclesLeaveTheProcessAsItWas) {
#if defined(QOR_TEST_UNDER_SANITIZER)
  GTEST_SKIP() << "The sanitizers' allocators keep freed memory in quarantine and map shadow memory on purpose, "
                  "so heap and mapping counts do not show leaks there (their own leak check does).";
#endif
  std::string configs;
  ASSERT_TRUE(QorHost::GzipBase64(R"({"Cycle":{"k":1}})", &configs).ok());
  // The first lives build what a process keeps once (the dynamic loader's
  // tables, the host's and the C library's lazily built state).
  constexpr int kWarmUp = 10;
  constexpr int kCycles = 1000;
  PrepareProcess();
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(RunOneLife(configs)) << "warm-up " << i;
  const Footprint before = Measure();
  ASSERT_FALSE(before.moduleMapped) << "the host did not unload the module";
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(RunOneLife(configs)) << "cycle " << i;
  const Footprint after = Measure();

  EXPECT_FALSE(after.moduleMapped);
  // The figures, for the record (README).
  std::printf("%d lives: heap %+lld bytes in all\n", kCycles,
              static_cast<long long>(after.heapBytes) - static_cast<long long>(before.heapBytes));
  const size_t tolerance = kCycles * kHeapBytesPerCycle;
  EXPECT_LE(after.heapBytes, before.heapBytes + tolerance)
      << (after.heapBytes - before.heapBytes) / kCycles << " bytes per cycle";
  ExpectNothingLeft(before, after);
}

#endif  // __linux__ || _WIN32

// ------------------------------------------------------------ host mistakes

const std::string kIgnoredJob =
    "2:Ignored a scheduled callback: its job already ran or its plug-in was shut down";

// Records every scheduled callback of the plug-in (callback and argument), then
// hands it to the host's own entry, so that a test can replay it as a faulty
// host would.
struct ScheduledCall {
  QorScheduledFn callback;
  void* argument;
};
std::vector<ScheduledCall> g_scheduled;
decltype(QorHostApi::scheduleCallback) g_hostSchedule = nullptr;

uint32_t QOR_CALL RecordScheduled(QorHostApi* api, const char* name, QorScheduledFn callback, void* argument,
                                  double delaySeconds, uint32_t zero) {
  g_scheduled.push_back(ScheduledCall{callback, argument});
  return g_hostSchedule(api, name, callback, argument, delaySeconds, zero);
}

class ConfigE2eHostMistakeTest : public ConfigHostTest {
 protected:
  void SetUp() override {
    ConfigHostTest::SetUp();
    if (HasFatalFailure()) return;
    g_scheduled.clear();
    QorHostApi* api = host_->ApiFor(plugin_);
    g_hostSchedule = api->scheduleCallback;
    api->scheduleCallback = &RecordScheduled;
    Start();
  }

  std::vector<std::string> Ignored() const {
    std::vector<std::string> out;
    for (const std::string& line : AllLogLines()) {
      if (line.find("Ignored") != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

TEST_F(ConfigE2eHostMistakeTest, AJobRunTwiceAppliesItsNotificationOnce) {
  DeliverConfig(R"({"A":{"x":1}})", false);
  ASSERT_EQ(g_scheduled.size(), 1u);
  const std::vector<std::string> events = ResourceEvents();
  ASSERT_FALSE(events.empty());
  host_->ClearRecords();

  g_scheduled[0].callback(g_scheduled[0].argument);
  host_->RunPendingJobs();
  EXPECT_TRUE(ResourceEvents().empty());
  EXPECT_EQ(Ignored(), std::vector<std::string>{kIgnoredJob});
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/A").value), R"({"x":1})");
}

TEST_F(ConfigE2eHostMistakeTest, CallsAfterShutdownAreIgnored) {
  // A notification whose job the host has not run yet.
  host_->DeliverLcds(kConfigClass, ConfigBody(R"({"A":{"x":1}})", false, false));
  ASSERT_EQ(g_scheduled.size(), 1u);
  const std::vector<QorHost::Subscription> subscriptions = host_->Subscriptions();
  ASSERT_FALSE(subscriptions.empty());
  struct Endpoint {
    QorEndpointFn call;
    const void* cookie;
    std::string path;
  };
  std::vector<Endpoint> endpoints;
  for (const QorHost::FunctionInfo& function : plugin_->api().functions) {
    endpoints.push_back(Endpoint{function.entry->endpoint, function.entry->description.cookie, function.path});
  }
  ASSERT_EQ(endpoints.size(), 4u);
  // A response the host still holds across Shutdown.
  QorHostRequest request;
  std::memset(&request, 0, sizeof(request));
  request.method = QOR_HTTP_GET;
  request.target = "/qor-platform-config/v1/namespaces";
  QorHostResponse held;
  std::memset(&held, 0, sizeof(held));
  for (const Endpoint& endpoint : endpoints) {
    if (endpoint.path == request.target) {
      request.endpointCookie = endpoint.cookie;
      endpoint.call(&held, &request);
    }
  }
  const char* heldError = held.errorText;
  ASSERT_EQ(heldError, nullptr);

  host_->Shutdown(plugin_);
  host_->ClearRecords();

  g_scheduled[0].callback(g_scheduled[0].argument);
  QorHostValue payload = QorHost::ToHostValue(ConfigBody(R"({"B":{"y":2}})", false, false));
  for (const QorHost::Subscription& subscription : subscriptions) {
    QorHostEvent event;
    std::memset(&event, 0, sizeof(event));
    event.name = subscription.name.c_str();
    std::memcpy(&event.payload, &payload, sizeof(payload));
    event.context = subscription.context;
    subscription.trampoline(&event);
  }
  QorHost::FreeHostValue(&payload);
  for (const Endpoint& endpoint : endpoints) {
    request.target = endpoint.path.c_str();
    request.endpointCookie = endpoint.cookie;
    QorHostResponse response;
    std::memset(&response, 0, sizeof(response));
    endpoint.call(&response, &request);
    const char* error = response.errorText;
    const uint32_t status = response.status;
    EXPECT_STREQ(error, "Invalid function") << endpoint.path;
    EXPECT_EQ(status, 404u) << endpoint.path;
    QorResponseReleaseFn release = response.release;
    ASSERT_NE(release, nullptr);
    release(&response);
  }
  // The held response is released after Shutdown, and then once more.
  QorResponseReleaseFn release = held.release;
  ASSERT_NE(release, nullptr);
  release(&held);
  release(&held);

  // Nothing reached the host but what the module could still say: with the
  // plug-in gone its logging is gone too, so the ignored calls are silent.
  EXPECT_TRUE(host_->Events().empty());
  EXPECT_TRUE(host_->Logs().empty());
  EXPECT_TRUE(host_->Requests().empty());
}

}  // namespace
}  // namespace ConfigE2e
