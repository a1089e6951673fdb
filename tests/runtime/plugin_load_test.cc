// The load sequence, the record it fills, the built-in registrations and the
// three callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "binding/function_descriptor.h"
#include "binding/type_registry.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "platform/allocation.h"
#include "runtime/plugin_base.h"
#include "runtime/plugin_log_target.h"
#include "runtime/plugin_records.h"
#include "runtime/telemetry_sender.h"
#include "runtime_test_support.h"

namespace Kest {
namespace {

// Builds a host record whose bytes all start as 0xCD and then sets only the three version fields.
// Any field the load sequence fails to write keeps that fill pattern, so the null and pointer
// checks below catch fields left unwritten.
QorPluginHostRecord HostRecord(uint32_t major, uint32_t minor, uint32_t patch) {
  QorPluginHostRecord record;
  std::memset(&record, 0xCD, sizeof(record));
  record.versionMajor = major;
  record.versionMinor = minor;
  record.versionPatch = patch;
  return record;
}

// Host version triple that drives the table-driven loops over compatible and incompatible hosts.
struct Version {
  uint32_t major, minor, patch;
};

// For each compatible host version, loading must fill the record with version 18.0.0, the
// callbacks, the plugin as context, the short name and the API table. The plugin must keep the
// host's own version, derive its names and log groups, and register endpoints. Initialise must not
// have run yet.
TEST(RuntimeLoadTest, CompatibleHostGetsAFilledRecord) {
  // The cases cover a patch increase and a minor increase within major 18. The death test below
  // covers the versions on either side of that range.
  const Version hosts[] = {{18, 0, 0}, {18, 0, 5}, {18, 3, 0}};
  for (const Version& v : hosts) {
    bool destroyed = false;
    // The plugin sets destroyed from its destructor, so the test can see that the shutdown
    // callback deletes it.
    TestPlugin* plugin = new TestPlugin(&destroyed);
    QorPluginHostRecord record = HostRecord(v.major, v.minor, v.patch);
    LoadPlugin(plugin, &record, "qor-platform-config");

    // The record goes back to the host as 18.0.0 whichever compatible version came in. For
    // example, host 18.3.0 still reads 18.0.0 after the load.
    EXPECT_EQ(record.versionMajor, 18u);
    EXPECT_EQ(record.versionMinor, 0u);
    EXPECT_EQ(record.versionPatch, 0u);
    ASSERT_EQ(record.callbacks, plugin->Callbacks());
    EXPECT_NE(record.callbacks->initialise, nullptr);
    EXPECT_NE(record.callbacks->shutdown, nullptr);
    EXPECT_NE(record.callbacks->getMemoryStatistics, nullptr);
    // Every callback receives this context, which is the plugin object itself.
    EXPECT_EQ(record.context, static_cast<void*>(plugin));
    ASSERT_NE(record.shortName, nullptr);
    EXPECT_STREQ(record.shortName, "qor-platform-config");
    ASSERT_NE(record.apiTable, nullptr);
    EXPECT_EQ(record.apiTable, plugin->ApiTableRecord());

    // The host's version is stored in the plugin before the record's version fields are
    // overwritten. Otherwise the plugin would see 18.0.0 for every host.
    EXPECT_EQ(plugin->HostVersion().major, v.major);
    EXPECT_EQ(plugin->HostVersion().minor, v.minor);
    EXPECT_EQ(plugin->HostVersion().patch, v.patch);
    // Both names come from the short name given to LoadPlugin. The full name adds a fixed prefix,
    // and the second log group is "Plugin " followed by the short name.
    EXPECT_EQ(plugin->Name().fullName, "wxb-be-qor-platform-config");
    EXPECT_EQ(plugin->Name().type.name, "backend");
    EXPECT_EQ(plugin->LogGroups(), (std::vector<std::string>{"Plugins", "Plugin qor-platform-config"}));
    // Endpoint registration runs exactly once during the load, and the binding registry is already
    // attached when it runs.
    EXPECT_EQ(plugin->registerEndpointsCalls, 1);
    EXPECT_TRUE(plugin->registryAttachedAtRegister);
    // Nothing of Initialise has happened yet.
    EXPECT_EQ(plugin->startCalls, 0);
    // A zero handle and a null host context mean Initialise, which stores both, has not been
    // called.
    EXPECT_EQ(plugin->PluginHandle(), 0u);
    EXPECT_EQ(plugin->HostContext(), nullptr);

    // Shutdown is called without any Initialise and must still delete the plugin. Without this
    // call, every iteration would leak its plugin.
    record.callbacks->shutdown(record.context);
    EXPECT_TRUE(destroyed);
  }
}

// A null plugin makes LoadPlugin return 0 and leave the record byte-for-byte as the caller filled
// it.
TEST(RuntimeLoadTest, NullPluginLeavesTheRecordAlone) {
  QorPluginHostRecord record = HostRecord(18, 0, 0);
  // Copy taken before the call; memcmp afterwards shows that no byte, padding included, was
  // written.
  QorPluginHostRecord before = record;
  EXPECT_EQ(LoadPlugin(nullptr, &record, "qor-platform-config"), 0u);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

using RuntimeLoadDeathTest = ::testing::Test;

// How abort() ends a process: SIGABRT on POSIX, exit code 3 from the Windows
// C runtime.
#ifdef _WIN32
::testing::ExitedWithCode AbortExit() { return ::testing::ExitedWithCode(3); }
#else
::testing::KilledBySignal AbortExit() { return ::testing::KilledBySignal(SIGABRT); }
#endif

// A host below 18.0 or at major 19 makes the load report a failed assertion and then abort. The
// child's output must contain both substrings.
TEST_F(RuntimeLoadDeathTest, IncompatibleHostReportsThenAborts) {
  // The threadsafe style re-runs the test binary for each death statement instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Version hosts[] = {{17, 9, 9}, {19, 0, 0}};
  for (const Version& v : hosts) {
    // The plugin is created inside the statement, so it exists only in the child process. The
    // streamed version names the failing case in the message.
    EXPECT_EXIT(
        {
          TestPlugin* plugin = new TestPlugin();
          QorPluginHostRecord record = HostRecord(v.major, v.minor, v.patch);
          LoadPlugin(plugin, &record, "qor-platform-config");
        },
        AbortExit(),
        ::testing::AllOf(::testing::HasSubstr("Assertion failed!"),
                         ::testing::HasSubstr("Expression: ALE-EECF0606")))
        << v.major << "." << v.minor << "." << v.patch;
  }
}

// Each runtime type must be found by name and by its fixed id, resolve to the same descriptor both
// ways, and live in namespace "vclient". Its enumerators or fields must match the listed names in
// the listed order.
TEST(RuntimeLoadTest, RegistersTheRuntimeTypesWithFixedIds) {
  PluginHarness harness(false);
  const BindingRegistry& registry = harness.plugin->Registry();
  // One expected type: its name, its fixed id, whether it is an enum, and its member names in the
  // order the registry yields them.
  struct TypeCase {
    const char* name;
    uint32_t typeId;
    bool isEnum;
    std::vector<std::string> members;
  };
  const TypeCase cases[] = {
      {"PluginManagerState", 0xF4E3B901u, true, {"NotReady", "PluginsInitialized"}},
      {"PluginManagerResource", 0xFA58397Cu, false, {"state"}},
      {"PluginResourceEventType", 0xDC24D2ADu, true, {"Create", "Delete", "Update"}},
      {"PluginResourceEvent", 0xA54F35FDu, false, {"uri", "eventType", "data"}},
      {"PluginLcdsEvent", 0x739F2EF4u, false, {"clientId", "subtopic", "typeName", "body"}},
      {"PluginLcdsResponse", 0xF4476A4Fu, false, {"typeName", "body"}},
      {"PluginServiceProxyResponse", 0x2C5E7588u, false,
       {"uuid", "serviceName", "methodName", "payload", "status", "error"}},
  };
  for (const TypeCase& c : cases) {
    const BindingTypeDescriptor* type = registry.FindTypeByName(c.name);
    ASSERT_NE(type, nullptr) << c.name;
    EXPECT_EQ(type->typeId, c.typeId) << c.name;
    EXPECT_EQ(registry.FindType(c.typeId), type) << c.name;
    EXPECT_EQ(type->isEnum, c.isEnum) << c.name;
    EXPECT_EQ(type->nameSpace, "vclient") << c.name;
    std::vector<std::string> members;
    // Enums keep enumerators and records keep fields in different containers, so the names are
    // gathered from whichever the type uses.
    if (c.isEnum) {
      // Enumerators are iterated as key/value pairs keyed by name. The expected lists are in name
      // order: Create, Delete, Update.
      for (const auto& enumerator : type->enumerators) members.push_back(enumerator.first);
    } else {
      for (const auto& field : type->fields) members.push_back(field.name);
    }
    EXPECT_EQ(members, c.members) << c.name;
  }
  const BindingTypeDescriptor* eventType = registry.FindTypeByName("PluginResourceEventType");
  // Values do not follow name order. Update is 1 and Delete is 2, so in value order the
  // enumerators run Create, Update, Delete.
  EXPECT_EQ(eventType->enumerators.at("Create").value, 0);
  EXPECT_EQ(eventType->enumerators.at("Update").value, 1);
  EXPECT_EQ(eventType->enumerators.at("Delete").value, 2);
  EXPECT_EQ(registry.FindTypeByName("PluginManagerState")->enumerators.at("PluginsInitialized").value, 1);

  // The runtime's types come after the binding layer's own built-ins.
  std::vector<const BindingTypeDescriptor*> types = registry.Types();
  // The first registered type is in "$builtin", which shows the binding layer's built-ins were
  // registered before the runtime's types.
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front()->nameSpace, "$builtin");
}

// Filtered to namespace "vclient", the registry must hold exactly the five runtime events in
// registration order. Each must have its payload type resolved to a descriptor and carry its
// description text.
TEST(RuntimeLoadTest, RegistersTheRuntimeEventsInOrder) {
  PluginHarness harness(false);
  struct EventCase {
    const char* name;
    const char* payload;
    const char* description;
  };
  const EventCase expected[] = {
      {"OnJsonApiEvent", "PluginResourceEvent", "Fired when a resource is changed."},
      {"OnLcdsEvent", "PluginLcdsEvent", "Fired when a message is received over the LCDS connection."},
      {"OnServiceProxyUuidEvent", "PluginServiceProxyResponse",
       "Fired when a uuid-based service proxy message is received."},
      {"OnServiceProxyMethodEvent", "PluginServiceProxyResponse",
       "Fired when a method-based service proxy message is received."},
      {"OnServiceProxyAsyncEvent", "PluginServiceProxyResponse",
       "Fired when an async service proxy message is received."},
  };
  std::vector<const BindingEventDescriptor*> events;
  for (const BindingEventDescriptor* event : harness.plugin->Registry().Events()) {
    // Events in other namespaces are skipped, so the size check counts only the runtime's own
    // events.
    if (event->nameSpace == "vclient") events.push_back(event);
  }
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]->name, expected[i].name);
    // A null descriptor means the payload type name was not resolved against the registered types.
    ASSERT_NE(events[i]->payloadType.descriptor, nullptr) << expected[i].name;
    EXPECT_EQ(events[i]->payloadType.descriptor->name, expected[i].payload);
    EXPECT_EQ(events[i]->description, expected[i].description);
  }
  // The API table describes them to the host.
  const QorApiTable* table = harness.record.apiTable;
  std::vector<std::string> described;
  // The API table chains event descriptions through next until null. Every expected name must
  // appear there, in any order.
  for (const QorHostEventDescription* e = table->events; e != nullptr; e = e->next) described.push_back(e->name);
  for (const EventCase& c : expected) {
    EXPECT_NE(std::find(described.begin(), described.end(), c.name), described.end()) << c.name;
  }
}

// Endpoints the plugin registers during load must appear both as registry functions named after
// their paths and as API-table entries the host can call.
TEST(RuntimeLoadTest, EndpointsRegisteredByThePluginAreServedThroughTheApiTable) {
  const char kPath[] = "/qor-platform-config/v1/things/{id}";
  // The lambda registers two GET endpoints. One binds the {id} path segment to Echo's parameter;
  // the other takes no parameters and always returns true.
  PluginHarness harness(true, [&kPath](TestPlugin& plugin) {
    plugin.RegisterGet(kPath, &TestPlugin::Echo, {"id"});
    std::function<HandlerResult<bool>()> ready = []() { return HandlerResult<bool>(true); };
    plugin.RegisterGet("/qor-platform-config/v1/ready", ready);
  });
  // The function name is built from the method and the path. For example,
  // "/qor-platform-config/v1/things/{id}" becomes "GetQorPlatformConfigV1ThingsById": each segment
  // is capitalised, hyphens are dropped, and {id} turns into "ById".
  const BindingFunctionDescriptor* function =
      harness.plugin->Registry().FindFunction("GetQorPlatformConfigV1ThingsById");
  ASSERT_NE(function, nullptr);
  // Each function is tagged with the plugin's log groups.
  EXPECT_EQ(function->tags, harness.plugin->LogGroups());
  EXPECT_EQ(function->path, kPath);
  // 2 is the method code for GET, the same value the request below carries to the endpoint.
  EXPECT_EQ(function->method, 2u);
  ASSERT_NE(harness.plugin->Registry().FindFunction("GetQorPlatformConfigV1Ready"), nullptr);

  const QorApiTable* table = harness.record.apiTable;
  const QorApiFunctionEntry* entry = nullptr;
  // Entries are chained through description.next, which points at a description, so it is cast
  // back to the entry type. When names repeat, the loop keeps the last match.
  for (const QorApiFunctionEntry* e = table->functions; e != nullptr;
       e = reinterpret_cast<const QorApiFunctionEntry*>(e->description.next)) {
    if (std::string(e->description.name) == "GetQorPlatformConfigV1ThingsById") entry = e;
  }
  ASSERT_NE(entry, nullptr);

  struct Case {
    const char* target;
    uint32_t status;
    const char* text;
  };
  // "abc" is echoed as "echo:abc". "missing" makes the handler fail with status 404 and an error
  // text.
  const Case cases[] = {
      {"/qor-platform-config/v1/things/abc", 0, "echo:abc"},
      {"/qor-platform-config/v1/things/missing", 404, nullptr},
  };
  for (const Case& c : cases) {
    QorHostRequest request;
    // Request and response are zeroed, so every field the test leaves unset reads as zero or null
    // to the endpoint.
    std::memset(&request, 0, sizeof(request));
    request.method = 2;
    request.target = c.target;
    // The entry's own cookie is passed back in the request, as the host does when it calls the
    // endpoint.
    request.endpointCookie = entry->description.cookie;
    QorHostResponse response;
    std::memset(&response, 0, sizeof(response));
    entry->endpoint(&response, &request);
    // The response is packed: copy fields out before comparing them.
    const char* errorText = response.errorText;
    const uint32_t status = response.status;
    const uint32_t resultType = response.result.type;
    const char* resultText = response.result.payload.string.text;
    if (c.text != nullptr) {
      EXPECT_EQ(errorText, nullptr) << c.target;
      // The string may be either borrowed or owned by the response. Both value types are accepted.
      ASSERT_TRUE(resultType == QOR_HOST_VALUE_STRING || resultType == QOR_HOST_VALUE_OWNED_STRING);
      EXPECT_STREQ(resultText, c.text);
    } else {
      EXPECT_EQ(status, c.status) << c.target;
      EXPECT_NE(errorText, nullptr) << c.target;
    }
    // A release function is required on success and failure alike. Calling it frees whatever the
    // endpoint allocated into the response.
    QorResponseReleaseFn release = response.release;
    ASSERT_NE(release, nullptr);
    release(&response);
  }
}

// Initialise is run with Start succeeding and then failing. Its result mirrors Start's, but the
// host context, short name, telemetry sender and the three service proxy subscriptions are set up
// either way.
TEST(RuntimeInitialiseTest, StoresTheHostAndRegistersServiceProxyHandlers) {
  for (bool startResult : {true, false}) {
    PluginHarness harness(false);
    harness.plugin->startResult = startResult;
    // The assertions inside onStart check the plugin's state at the moment Start runs, not after
    // Initialise returns.
    harness.plugin->onStart = [](TestPlugin& plugin) {
      // Start runs last: the handle and short name are already in place.
      EXPECT_EQ(plugin.PluginHandle(), FakeHost::kPluginHandle);
      EXPECT_TRUE(plugin.HasEventHandler("OnServiceProxyAsyncEvent"));
    };
    harness.Initialise();
    // initialiseResult is 1 when Start returns true and 0 when it returns false.
    EXPECT_EQ(harness.initialiseResult, startResult ? 1 : 0);
    EXPECT_EQ(harness.plugin->startCalls, 1);
    EXPECT_EQ(harness.plugin->HostContext(), harness.host.Context());
    EXPECT_EQ(harness.plugin->ShortName(), "qor-platform-config");
    EXPECT_NE(harness.plugin->Telemetry(), nullptr);

    const char* expected[] = {"OnServiceProxyUuidEvent", "OnServiceProxyMethodEvent", "OnServiceProxyAsyncEvent"};
    // Exactly the three service proxy events are subscribed, in this order. Each uses flag 1, the
    // plugin's handle, the plugin as context and a non-null trampoline.
    ASSERT_EQ(harness.host.subscriptions.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const FakeHost::Subscription& s = harness.host.subscriptions[i];
      EXPECT_EQ(s.name, expected[i]);
      EXPECT_EQ(s.flag, 1u);
      EXPECT_EQ(s.pluginHandle, FakeHost::kPluginHandle);
      // The stored context is compared after converting the plugin to PluginEventCore*, the type
      // the subscription stores.
      EXPECT_EQ(s.context, static_cast<PluginEventCore*>(harness.plugin));
      EXPECT_NE(s.trampoline, nullptr);
    }
  }
}

// The first plugin to initialise attaches its own PluginLogTarget, bound to the host API. It
// detaches the stderr, stdout and debugger targets, sets the global minimum level and suppressed
// categories, and gives its target no category filters.
TEST(RuntimeInitialiseTest, HandsLoggingToTheHost) {
  PluginHarness harness;
  PluginLogTarget* target = harness.plugin->OwnedLogTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(Logger::FindAttachedTarget("PluginLogTarget"), target);
  EXPECT_EQ(target->Api(), harness.host.Api());
  EXPECT_FALSE(Logger::StdErrTarget()->IsAttached());
  EXPECT_FALSE(Logger::StdOutTarget()->IsAttached());
  EXPECT_FALSE(Logger::DebuggerTarget()->IsAttached());
  EXPECT_EQ(Logger::MinimumLevel(), kLogOkay);
  EXPECT_EQ(Logger::SuppressedCategories(), kCategoryXtr);
  EXPECT_EQ(target->Level(), kLogOkay);
  EXPECT_EQ(target->IncludeCategories(), 0u);
  EXPECT_EQ(target->ExcludeCategories(), 0u);
  EXPECT_EQ(target->LineFormat(), "#D| #L| #G| #M");

  struct LineCase {
    LogLevel level;
    uint64_t categories;
    const char* text;
    bool delivered;
  };
  // A line carrying the suppressed extra category never reaches the host, even at the always
  // level. The last case shows that one suppressed bit drops a line even when its other category
  // would be delivered.
  const LineCase lines[] = {
      {kLogOkay, 0, "plain okay line", true},
      {kLogAlways, kCategoryDbg, "always debug", true},
      {kLogError, kCategoryGen | kCategoryLoc, "error general", true},
      {kLogAlways, kCategoryXtr, "extra is suppressed", false},
      {kLogOkay, kCategoryDbg | kCategoryXtr, "any extra bit is suppressed", false},
  };
  std::vector<std::pair<int32_t, std::string>> expected;
  for (const LineCase& line : lines) {
    Log(line.level, line.categories, "%s", line.text);
    // The host records each delivered line as its level and raw message text; the target's line
    // format is not applied to what is compared.
    if (line.delivered) expected.emplace_back(line.level, line.text);
  }
  EXPECT_EQ(harness.host.logLines, expected);
}

// A second plugin finds a PluginLogTarget already attached. It owns none, leaves the global level
// and suppressed categories as they were changed here, and still initialises successfully.
TEST(RuntimeInitialiseTest, LeavesAnExistingPluginLogTargetAlone) {
  PluginHarness first;
  PluginLogTarget* existing = first.plugin->OwnedLogTarget();
  ASSERT_NE(existing, nullptr);
  // The global settings are changed between the two harnesses, so an overwrite by the second
  // Initialise would show.
  Logger::SetMinimumLevel(kLogWarn);
  Logger::SetSuppressedCategories(kCategoryNet);

  PluginHarness second;
  EXPECT_EQ(second.plugin->OwnedLogTarget(), nullptr);
  EXPECT_EQ(Logger::FindAttachedTarget("PluginLogTarget"), existing);
  EXPECT_EQ(Logger::MinimumLevel(), kLogWarn);
  EXPECT_EQ(Logger::SuppressedCategories(), kCategoryNet);
  EXPECT_EQ(second.initialiseResult, 1);
}

// Shutdown must destroy the plugin and remove every host subscription it made, each under the
// plugin's handle. The logger reference the plugin took must also be released.
TEST(RuntimeShutdownTest, StopsThenDestroysAndReleasesLogging) {
  int32_t referencesBefore = Logger::ReferenceCount();
  {
    PluginHarness harness;
    // Each live plugin holds one logger reference.
    EXPECT_EQ(Logger::ReferenceCount(), referencesBefore + 1);
    // Adds a resource subscription next to the three service proxy ones, so removal is checked for
    // both kinds.
    harness.plugin->Subscribe("/qor-login/v1/wallet");
    std::vector<std::string> registered;
    for (const auto& s : harness.host.subscriptions) registered.push_back(s.name);

    harness.Shutdown();
    EXPECT_TRUE(harness.destroyed);
    std::vector<std::string> removed;
    for (const auto& u : harness.host.unsubscriptions) {
      removed.push_back(u.first);
      EXPECT_EQ(u.second, FakeHost::kPluginHandle);
    }
    // The removal order is not checked, so both lists are sorted before they are compared.
    std::sort(registered.begin(), registered.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, registered);
  }
  // Once the harness leaves scope the count is back to its starting value, so the reference was
  // released exactly once.
  EXPECT_EQ(Logger::ReferenceCount(), referencesBefore);
}

// The memory statistics callback must report the same counters as Memory::ReadStatistics and write
// zeros into its reserved bytes.
TEST(RuntimeMemoryStatisticsTest, CountersFollowAllocationsAndPaddingIsZero) {
  PluginHarness harness;
  auto read = [&harness]() {
    QorMemoryStatistics out;
    // The 0xAB fill makes any reserved byte the callback leaves unwritten show up as non-zero.
    std::memset(&out, 0xAB, sizeof(out));
    harness.record.callbacks->getMemoryStatistics(harness.record.context, &out);
    for (uint8_t byte : out.reserved) EXPECT_EQ(byte, 0);
    return out;
  };
  QorMemoryStatistics before = read();
  void* block = Memory::Allocate(100);
  QorMemoryStatistics allocated = read();
  Memory::Free(block);
  QorMemoryStatistics freed = read();

  EXPECT_EQ(allocated.totalAllocations, before.totalAllocations + 1);
  // EXPECT_GE allows the byte total to grow by more than the 100 requested, so any overhead the
  // allocator counts does not fail the test.
  EXPECT_GE(allocated.totalBytesAllocated, before.totalBytesAllocated + 100);
  EXPECT_EQ(allocated.totalFrees, before.totalFrees);
  EXPECT_EQ(freed.totalFrees, allocated.totalFrees + 1);
  // The free removes exactly the bytes the allocation added, whatever overhead was counted with
  // them.
  EXPECT_EQ(freed.totalBytesFreed - allocated.totalBytesFreed,
            allocated.totalBytesAllocated - before.totalBytesAllocated);
  // The peak can never be below the bytes live at the moment of reading.
  EXPECT_GE(allocated.peakLiveBytes, allocated.totalBytesAllocated - allocated.totalBytesFreed);
  EXPECT_LE(freed.totalBytesFreed, freed.totalBytesAllocated);

  Memory::Statistics direct = Memory::ReadStatistics();
  EXPECT_EQ(direct.totalAllocations, freed.totalAllocations);
  EXPECT_EQ(direct.totalFrees, freed.totalFrees);
}

}  // namespace
}  // namespace Kest
