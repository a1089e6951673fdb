#include "logging/event_tracing.h"

#include <cstring>

namespace Kest {
namespace {

constexpr char kEventRegisterName[] = "EventRegister";
constexpr char kEventWriteName[] = "EventWrite";
constexpr char kEventUnregisterName[] = "EventUnregister";

constexpr EventDescriptor kGeneralEvent = {1, 0, 0, 0, 0, 0, 0};
constexpr EventDescriptor kProvider4Events[] = {{1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}};

// Locks: none. handle is written only at library load and unload, which do
// not overlap other calls; state is atomic (see EventEnableState).
struct EventProvider {
  EventGuid id;
  const EventDescriptor* events;
  size_t eventCount;
  uint64_t handle;
  EventEnableState state;
};

EventProvider g_providers[kEventProviderCount] = {
    {{0x2F9EFE86, 0x4AF7, 0x4F37, {0xA4, 0x0F, 0x94, 0xB9, 0x09, 0xA1, 0x57, 0xD6}},
     &kGeneralEvent, 1, 0, {}},
    {{0xEA08C559, 0x95A8, 0x4AA2, {0xAF, 0xA6, 0x18, 0x73, 0x8E, 0xEC, 0x6D, 0x37}},
     &kThreadNameEvent, 1, 0, {}},
    {{0x10F6728C, 0xEF92, 0x4BF1, {0x83, 0x97, 0x49, 0xE6, 0x93, 0xA6, 0xEB, 0x74}},
     &kGeneralEvent, 1, 0, {}},
    {{0x46DD7F96, 0x60CB, 0x416B, {0x80, 0x85, 0xDA, 0x5C, 0xD8, 0xF4, 0x91, 0xDD}},
     kProvider4Events, 2, 0, {}},
};

// The system's functions as RegisterEventTracing found them; all null before.
// Written by RegisterEventTracing and read by UnregisterEventTracing, which the
// caller orders (library load, then unload).
EventTracingFunctions g_systemFunctions = {nullptr, nullptr, nullptr};

bool EventPasses(const EventDescriptor& event, uint8_t level, uint64_t matchAny,
                 uint64_t matchAll) {
  const bool levelPasses = level == 0 || event.level <= level;
  const bool keywordPasses = event.keyword == 0 || ((event.keyword & matchAny) != 0 &&
                                                    (event.keyword & matchAll) == matchAll);
  return levelPasses && keywordPasses;
}

void QOR_SYSTEM_CALL EnableCallback(const EventGuid*, uint32_t controlCode, uint8_t level,
                                    uint64_t matchAnyKeyword, uint64_t matchAllKeyword, void*,
                                    void* context) {
  auto* provider = static_cast<EventProvider*>(context);
  if (provider == nullptr) return;
  ApplyEnableControl(provider->state, provider->events, provider->eventCount, controlCode, level,
                     matchAnyKeyword, matchAllKeyword);
}

}  // namespace

const EventDescriptor kThreadNameEvent = {103, 0, 0, 0, 14, 2, 0x1};

void ApplyEnableControl(EventEnableState& state, const EventDescriptor* events, size_t eventCount,
                        uint32_t controlCode, uint8_t level, uint64_t matchAnyKeyword,
                        uint64_t matchAllKeyword) {
  if (controlCode == kEventControlEnable) {
    state.level.store(level);
    state.matchAnyKeyword.store(matchAnyKeyword);
    state.matchAllKeyword.store(matchAllKeyword);
    state.enabled.store(true);
    uint32_t bits = 0;
    for (size_t i = 0; i < eventCount && i < kMaxProviderEvents; ++i) {
      if (EventPasses(events[i], level, matchAnyKeyword, matchAllKeyword)) bits |= uint32_t{1} << i;
    }
    state.eventBits.store(bits);
  } else if (controlCode == kEventControlDisable) {
    state.level.store(0);
    state.matchAnyKeyword.store(0);
    state.matchAllKeyword.store(0);
    state.enabled.store(false);
    state.eventBits.store(0);
  }
}

bool IsEventEnabled(const EventEnableState& state, size_t eventIndex) {
  if (eventIndex >= kMaxProviderEvents) return false;
  return (state.eventBits.load() & (uint32_t{1} << eventIndex)) != 0;
}

EventTracingFunctions LookUpEventTracingFunctions() {
  EventTracingFunctions functions;
  functions.eventRegister = reinterpret_cast<EventRegisterFunction>(
      Platform::FindSystemFunction(kEventTracingLibrary, kEventRegisterName));
  functions.eventWrite = reinterpret_cast<EventWriteFunction>(
      Platform::FindSystemFunction(kEventTracingLibrary, kEventWriteName));
  functions.eventUnregister = reinterpret_cast<EventUnregisterFunction>(
      Platform::FindSystemFunction(kEventTracingLibrary, kEventUnregisterName));
  return functions;
}

void RegisterEventProviders(const EventTracingFunctions& functions) {
  for (EventProvider& provider : g_providers) {
    if (provider.handle != 0 || functions.eventRegister == nullptr) continue;
    uint64_t handle = 0;
    functions.eventRegister(&provider.id, &EnableCallback, &provider, &handle);
    provider.handle = handle;
  }
  WriteThreadNameEvent(functions, Platform::CurrentThreadId(), kMainThreadName);
}

void UnregisterEventProviders(const EventTracingFunctions& functions) {
  for (size_t i = kEventProviderCount; i-- > 0;) {
    EventProvider& provider = g_providers[i];
    if (provider.handle == 0) continue;
    if (functions.eventUnregister != nullptr) functions.eventUnregister(provider.handle);
    provider.handle = 0;
    // No session can listen through a released handle any more.
    ApplyEnableControl(provider.state, provider.events, provider.eventCount, kEventControlDisable,
                       0, 0, 0);
  }
}

void RegisterEventTracing() {
  g_systemFunctions = LookUpEventTracingFunctions();
  RegisterEventProviders(g_systemFunctions);
}

void UnregisterEventTracing() {
  UnregisterEventProviders(g_systemFunctions);
  // The functions may go away with their library now.
  g_systemFunctions = EventTracingFunctions{nullptr, nullptr, nullptr};
}

uint32_t WriteThreadNameEvent(const EventTracingFunctions& functions, uint32_t threadId,
                              const char* name) {
  const EventProvider& provider = g_providers[kThreadNameProvider];
  if (functions.eventWrite == nullptr || provider.handle == 0 || !IsEventEnabled(provider.state, 0)) {
    return 0;
  }
  const char* text = name == nullptr ? kNullThreadName : name;
  EventDataDescriptor data[2];
  data[0].pointer = reinterpret_cast<uintptr_t>(&threadId);
  data[0].size = sizeof(threadId);
  data[0].reserved = 0;
  data[1].pointer = reinterpret_cast<uintptr_t>(text);
  data[1].size = static_cast<uint32_t>(std::strlen(text) + 1);
  data[1].reserved = 0;
  return functions.eventWrite(provider.handle, &kThreadNameEvent, 2, data);
}

const EventGuid& EventProviderId(size_t provider) {
  return g_providers[provider < kEventProviderCount ? provider : 0].id;
}

uint64_t EventProviderHandle(size_t provider) {
  return provider < kEventProviderCount ? g_providers[provider].handle : 0;
}

const EventEnableState& EventProviderState(size_t provider) {
  return g_providers[provider < kEventProviderCount ? provider : 0].state;
}

}  // namespace Kest
