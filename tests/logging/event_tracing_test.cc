#include "logging/event_tracing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace Kest {
namespace {

TEST(LoggingEventTracingTest, EnableCallbackSetsEventBits) {
  const EventDescriptor events[] = {
      {1, 0, 0, 0, 0, 0, 0},       // any level, no keyword
      {2, 0, 0, 4, 0, 0, 0x1},     // verbose, keyword 1
      {3, 0, 0, 2, 0, 0, 0x6},     // error, keywords 2|4
      {4, 0, 0, 5, 0, 0, 0x8},     // level 5, keyword 8
  };
  const struct {
    const char* name;
    uint32_t code;
    uint8_t level;
    uint64_t any;
    uint64_t all;
    uint32_t bits;
    bool enabled;
  } cases[] = {
      {"level 0 passes every level", kEventControlEnable, 0, ~uint64_t{0}, 0, 0xF, true},
      {"level 4 stops level 5", kEventControlEnable, 4, ~uint64_t{0}, 0, 0x7, true},
      {"level 2 keeps errors", kEventControlEnable, 2, ~uint64_t{0}, 0, 0x5, true},
      {"any keyword must share a bit", kEventControlEnable, 0, 0x2, 0, 0x5, true},
      {"all keywords must be contained", kEventControlEnable, 0, 0xF, 0x6, 0x5, true},
      {"all keywords fail for every keyword event", kEventControlEnable, 0, 0xF, 0x10, 0x1, true},
      {"no any keyword leaves keyword-free events", kEventControlEnable, 0, 0, 0, 0x1, true},
      {"disable clears", kEventControlDisable, 4, 0xF, 0, 0x0, false},
  };
  for (const auto& c : cases) {
    EventEnableState state;
    ApplyEnableControl(state, events, 4, kEventControlEnable, 1, 1, 1);  // something to overwrite
    ApplyEnableControl(state, events, 4, c.code, c.level, c.any, c.all);
    EXPECT_EQ(state.eventBits.load(), c.bits) << c.name;
    EXPECT_EQ(state.enabled.load(), c.enabled) << c.name;
    EXPECT_EQ(state.level.load(), c.enabled ? c.level : 0u) << c.name;
    EXPECT_EQ(state.matchAnyKeyword.load(), c.enabled ? c.any : 0u) << c.name;
    EXPECT_EQ(state.matchAllKeyword.load(), c.enabled ? c.all : 0u) << c.name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(IsEventEnabled(state, i), ((c.bits >> i) & 1) != 0) << c.name << " event " << i;
    }
  }

  // Any other control code changes nothing.
  EventEnableState state;
  ApplyEnableControl(state, events, 4, kEventControlEnable, 2, 0xF, 0);
  ApplyEnableControl(state, events, 4, 2, 0, 0, 0);
  EXPECT_TRUE(state.enabled.load());
  EXPECT_EQ(state.eventBits.load(), 0x5u);
  EXPECT_FALSE(IsEventEnabled(state, kMaxProviderEvents));
}

// A stand-in for the system's event-tracing functions.
struct FakeTracing {
  std::vector<std::string> calls;
  std::vector<EventGuid> registered;
  bool enableThreadNameProvider = false;
  uint32_t failingProviders = 0;  // bit i: registering the i-th provider id in the table fails
  uint64_t nextHandle = 100;
  uint32_t writtenThreadId = 0;
  std::string writtenName;
  EventDescriptor writtenDescriptor = {};
  uint32_t writtenCount = 0;
};
FakeTracing* g_fake = nullptr;

std::string HandleText(uint64_t handle) { return std::to_string(handle); }

uint32_t QOR_SYSTEM_CALL FakeRegister(const EventGuid* id, EventEnableCallback callback, void* context,
                                      uint64_t* handle) {
  g_fake->registered.push_back(*id);
  for (size_t i = 0; i < kEventProviderCount; ++i) {
    if (((g_fake->failingProviders >> i) & 1) != 0 && std::memcmp(id, &EventProviderId(i), sizeof(EventGuid)) == 0) {
      g_fake->calls.push_back("register failed " + std::to_string(i));
      *handle = 0;
      return 87;  // invalid parameter
    }
  }
  *handle = g_fake->nextHandle++;
  g_fake->calls.push_back("register " + HandleText(*handle));
  // A session that is already listening enables the provider during registration.
  if (g_fake->enableThreadNameProvider &&
      std::memcmp(id, &EventProviderId(kThreadNameProvider), sizeof(EventGuid)) == 0) {
    callback(id, kEventControlEnable, 0, ~uint64_t{0}, 0, nullptr, context);
  }
  return 0;
}

uint32_t QOR_SYSTEM_CALL FakeWrite(uint64_t handle, const EventDescriptor* descriptor, uint32_t count,
                                   EventDataDescriptor* data) {
  g_fake->calls.push_back("write " + HandleText(handle));
  g_fake->writtenDescriptor = *descriptor;
  g_fake->writtenCount = count;
  std::memcpy(&g_fake->writtenThreadId, reinterpret_cast<const void*>(static_cast<uintptr_t>(data[0].pointer)),
              sizeof(uint32_t));
  EXPECT_EQ(data[0].size, sizeof(uint32_t));
  const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(data[1].pointer));
  g_fake->writtenName = name;
  EXPECT_EQ(data[1].size, std::strlen(name) + 1);
  return 7;
}

uint32_t QOR_SYSTEM_CALL FakeUnregister(uint64_t handle) {
  g_fake->calls.push_back("unregister " + HandleText(handle));
  return 0;
}

class LoggingEventProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    for (size_t i = 0; i < kEventProviderCount; ++i) ASSERT_EQ(EventProviderHandle(i), 0u);
  }
  void TearDown() override {
    UnregisterEventProviders(functions_);
    g_fake = nullptr;
  }
  FakeTracing fake_;
  const EventTracingFunctions functions_ = {&FakeRegister, &FakeWrite, &FakeUnregister};
};

TEST_F(LoggingEventProvidersTest, RegistersInOrderAndUnregistersInReverse) {
  RegisterEventProviders(functions_);
  RegisterEventProviders(functions_);  // already registered: nothing again
  const char* expectedIds[] = {"2F9EFE86-4AF7-4F37", "EA08C559-95A8-4AA2", "10F6728C-EF92-4BF1",
                               "46DD7F96-60CB-416B"};
  ASSERT_EQ(fake_.registered.size(), kEventProviderCount);
  for (size_t i = 0; i < kEventProviderCount; ++i) {
    char id[32];
    std::snprintf(id, sizeof(id), "%08X-%04X-%04X", fake_.registered[i].data1,
                  fake_.registered[i].data2, fake_.registered[i].data3);
    EXPECT_STREQ(id, expectedIds[i]);
    EXPECT_EQ(std::memcmp(&fake_.registered[i], &EventProviderId(i), sizeof(EventGuid)), 0);
    EXPECT_EQ(EventProviderHandle(i), 100u + i);
  }
  EXPECT_EQ(fake_.registered[3].data4[7], 0xDD);
  EXPECT_FALSE(EventProviderState(kThreadNameProvider).enabled.load());

  UnregisterEventProviders(functions_);
  const std::vector<std::string> expected = {"register 100",   "register 101",   "register 102",
                                             "register 103",   "unregister 103", "unregister 102",
                                             "unregister 101", "unregister 100"};
  EXPECT_EQ(fake_.calls, expected);  // no write: the event was never enabled
  for (size_t i = 0; i < kEventProviderCount; ++i) EXPECT_EQ(EventProviderHandle(i), 0u);
}

TEST_F(LoggingEventProvidersTest, WritesTheThreadNameEventWhenEnabled) {
  fake_.enableThreadNameProvider = true;
  RegisterEventProviders(functions_);
  ASSERT_TRUE(IsEventEnabled(EventProviderState(kThreadNameProvider), 0));
  EXPECT_EQ(fake_.calls.back(), "write 101");
  EXPECT_EQ(fake_.writtenCount, 2u);
  EXPECT_EQ(fake_.writtenThreadId, Platform::CurrentThreadId());
  EXPECT_EQ(fake_.writtenName, "Main thread");
  const EventDescriptor& d = fake_.writtenDescriptor;
  EXPECT_EQ(d.id, 103);
  EXPECT_EQ(d.version, 0);
  EXPECT_EQ(d.channel, 0);
  EXPECT_EQ(d.level, 0);
  EXPECT_EQ(d.opcode, 14);
  EXPECT_EQ(d.task, 2);
  EXPECT_EQ(d.keyword, 0x1u);

  EXPECT_EQ(WriteThreadNameEvent(functions_, 42, nullptr), 7u);
  EXPECT_EQ(fake_.writtenName, "NULL");
  EXPECT_EQ(fake_.writtenThreadId, 42u);

  // Missing functions make calls through them do nothing.
  const EventTracingFunctions noWrite = {&FakeRegister, nullptr, &FakeUnregister};
  EXPECT_EQ(WriteThreadNameEvent(noWrite, 1, "x"), 0u);

  // Unregistering clears the enable state along with the handle.
  UnregisterEventProviders(functions_);
  EXPECT_FALSE(EventProviderState(kThreadNameProvider).enabled.load());
  EXPECT_FALSE(IsEventEnabled(EventProviderState(kThreadNameProvider), 0));
  EXPECT_EQ(WriteThreadNameEvent(functions_, 1, "x"), 0u);
}

// A provider the system refused keeps handle 0: it is neither unregistered
// nor written through, and the next registration tries it again alone.
TEST_F(LoggingEventProvidersTest, RefusedProvidersAreRetriedAndNeverUnregistered) {
  fake_.failingProviders = (1u << kThreadNameProvider) | (1u << 3);
  fake_.enableThreadNameProvider = true;
  RegisterEventProviders(functions_);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"register 100", "register failed 1", "register 101",
                                                   "register failed 3"}));
  EXPECT_EQ(EventProviderHandle(0), 100u);
  EXPECT_EQ(EventProviderHandle(kThreadNameProvider), 0u);
  EXPECT_EQ(EventProviderHandle(2), 101u);
  EXPECT_EQ(EventProviderHandle(3), 0u);
  EXPECT_EQ(WriteThreadNameEvent(functions_, 1, "x"), 0u);

  fake_.calls.clear();
  fake_.failingProviders = 1u << 3;
  RegisterEventProviders(functions_);  // the thread-name provider now registers and is enabled at once
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"register 102", "register failed 3", "write 102"}));
  EXPECT_EQ(fake_.writtenName, "Main thread");

  fake_.calls.clear();
  UnregisterEventProviders(functions_);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"unregister 101", "unregister 102", "unregister 100"}));
  for (size_t i = 0; i < kEventProviderCount; ++i) EXPECT_EQ(EventProviderHandle(i), 0u) << i;
}

TEST_F(LoggingEventProvidersTest, MissingFunctionsRegisterNothing) {
  const EventTracingFunctions none = {nullptr, nullptr, nullptr};
  RegisterEventProviders(none);
  for (size_t i = 0; i < kEventProviderCount; ++i) EXPECT_EQ(EventProviderHandle(i), 0u);
  EXPECT_EQ(WriteThreadNameEvent(functions_, 1, "x"), 0u);  // not registered
  UnregisterEventTracing();  // never registered with the system: nothing to do
  EXPECT_TRUE(fake_.calls.empty());
}

#ifdef _WIN32
// Against the system's own functions. Under Wine these are stubs: they accept
// every provider, hand out a handle and never call the enable callback, so
// this cannot show that a tracing session sees the providers or receives the
// thread-name event (the fakes above show what we send). What it does show:
// each name is looked up in the right library and kept in the right slot, the
// calls agree with the system's calling convention and argument layout (a
// mismatch unbalances the stack or leaves the handle unwritten), and the
// handles are kept and dropped around registration.
TEST_F(LoggingEventProvidersTest, RegistersWithTheSystemAndUnregistersThroughTheSameFunctions) {
  const EventTracingFunctions looked = LookUpEventTracingFunctions();
  HMODULE library = LoadLibraryA(kEventTracingLibrary);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(looked.eventRegister),
            reinterpret_cast<void*>(GetProcAddress(library, "EventRegister")));
  EXPECT_EQ(reinterpret_cast<void*>(looked.eventWrite),
            reinterpret_cast<void*>(GetProcAddress(library, "EventWrite")));
  EXPECT_EQ(reinterpret_cast<void*>(looked.eventUnregister),
            reinterpret_cast<void*>(GetProcAddress(library, "EventUnregister")));
  ASSERT_NE(looked.eventRegister, nullptr);
  ASSERT_NE(looked.eventWrite, nullptr);
  ASSERT_NE(looked.eventUnregister, nullptr);
  RegisterEventTracing();
  for (size_t i = 0; i < kEventProviderCount; ++i) EXPECT_NE(EventProviderHandle(i), 0u) << i;
  UnregisterEventTracing();
  for (size_t i = 0; i < kEventProviderCount; ++i) EXPECT_EQ(EventProviderHandle(i), 0u) << i;
  EXPECT_TRUE(fake_.calls.empty());  // the fakes were not involved
}
#else
TEST_F(LoggingEventProvidersTest, SystemWithoutEventTracingRegistersNothing) {
  RegisterEventTracing();
  for (size_t i = 0; i < kEventProviderCount; ++i) EXPECT_EQ(EventProviderHandle(i), 0u);
  const EventTracingFunctions looked = LookUpEventTracingFunctions();
  EXPECT_EQ(looked.eventRegister, nullptr);
  EXPECT_EQ(looked.eventWrite, nullptr);
  EXPECT_EQ(looked.eventUnregister, nullptr);
  UnregisterEventTracing();
  EXPECT_TRUE(fake_.calls.empty());
}
#endif

}  // namespace
}  // namespace Kest
