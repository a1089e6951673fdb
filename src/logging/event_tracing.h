// System event-tracing providers registered while the library is loaded.
//
// Four providers are registered in a fixed order, each with an enable-state
// record that the system's enable callback updates (on any thread, at any
// time). The only event written is the thread-name event of provider 2, once at
// registration when it is enabled. Where the system offers no event tracing
// (Linux), the look-ups fail and nothing is registered or written.
#ifndef QOR_LOGGING_EVENT_TRACING_H
#define QOR_LOGGING_EVENT_TRACING_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace Kest {

// The system's record layouts (GUID, event descriptor, event data descriptor).
struct EventGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

struct EventDescriptor {
  uint16_t id;
  uint8_t version;
  uint8_t channel;
  uint8_t level;
  uint8_t opcode;
  uint16_t task;
  uint64_t keyword;
};

struct EventDataDescriptor {
  uint64_t pointer;
  uint32_t size;
  uint32_t reserved;
};

// Control codes passed to the enable callback.
constexpr uint32_t kEventControlDisable = 0;
constexpr uint32_t kEventControlEnable = 1;

// The most events one provider carries.
constexpr size_t kMaxProviderEvents = 32;

// Enable state of one provider. Locks: none; every member is atomic because
// the enable callback may write it on a system thread while others read it.
// Readers test one event bit at a time.
struct EventEnableState {
  std::atomic<bool> enabled{false};
  std::atomic<uint32_t> level{0};
  std::atomic<uint64_t> matchAnyKeyword{0};
  std::atomic<uint64_t> matchAllKeyword{0};
  std::atomic<uint32_t> eventBits{0};  // bit i: event i is enabled
};

// Applies an enable-callback control code to `state`:
//   enable: store level and keywords, mark enabled, and set the bit of each
//     event that passes: (level is 0 or the event's level is not above it) and
//     (the event's keyword is 0, or it shares a bit with matchAny and contains
//     every bit of matchAll); clear the bits of the others;
//   disable: clear level, keywords, the enabled flag and every event bit;
//   any other code: no change.
// Events beyond kMaxProviderEvents are ignored.
void ApplyEnableControl(EventEnableState& state, const EventDescriptor* events, size_t eventCount,
                        uint32_t controlCode, uint8_t level, uint64_t matchAnyKeyword,
                        uint64_t matchAllKeyword);

bool IsEventEnabled(const EventEnableState& state, size_t eventIndex);

// The system entry points, as looked up at run time.
using EventEnableCallback = void(QOR_SYSTEM_CALL*)(const EventGuid* sourceId, uint32_t controlCode,
                                                   uint8_t level, uint64_t matchAnyKeyword,
                                                   uint64_t matchAllKeyword, void* filterData,
                                                   void* context);
using EventRegisterFunction = uint32_t(QOR_SYSTEM_CALL*)(const EventGuid* providerId,
                                                         EventEnableCallback callback, void* context,
                                                         uint64_t* handle);
using EventWriteFunction = uint32_t(QOR_SYSTEM_CALL*)(uint64_t handle,
                                                      const EventDescriptor* descriptor,
                                                      uint32_t dataCount,
                                                      EventDataDescriptor* data);
using EventUnregisterFunction = uint32_t(QOR_SYSTEM_CALL*)(uint64_t handle);

// Any member may be null: calls through a missing function do nothing
// (registration leaves the handle 0, a write returns 0).
struct EventTracingFunctions {
  EventRegisterFunction eventRegister;
  EventWriteFunction eventWrite;
  EventUnregisterFunction eventUnregister;
};

constexpr size_t kEventProviderCount = 4;
constexpr size_t kThreadNameProvider = 1;  // index of provider 2
constexpr const char kEventTracingLibrary[] = "Advapi32.dll";
constexpr const char kMainThreadName[] = "Main thread";
constexpr const char kNullThreadName[] = "NULL";

// The thread-name event: id 103, version 0, channel 0, level 0, opcode 14,
// task 2, keyword 0x1. Payload: thread id (uint32) and the NUL-terminated name.
extern const EventDescriptor kThreadNameEvent;

// Looks the three functions up in "Advapi32.dll" (all null where absent).
EventTracingFunctions LookUpEventTracingFunctions();

// Registers the four providers in order through `functions` (a provider with a
// non-zero handle is not registered again), then writes the thread-name event
// with the calling thread's id and "Main thread" when it is enabled.
// Called once per load of the library, before any plug-in object exists.
void RegisterEventProviders(const EventTracingFunctions& functions);
// Unregisters in reverse order each provider with a non-zero handle, resets
// its handle to 0 and clears its enable state. Called at library unload.
void UnregisterEventProviders(const EventTracingFunctions& functions);

// The two above with the system's functions: RegisterEventTracing looks them
// up (LookUpEventTracingFunctions()) and keeps them, and UnregisterEventTracing
// uses the kept ones, so it loads no library (it runs while the library
// unloads). Unregistering without a registration does nothing.
void RegisterEventTracing();
void UnregisterEventTracing();

// Writes the thread-name event through provider 2 when that event is enabled;
// a null name is sent as "NULL". Returns the write's status (0 when nothing was
// written).
uint32_t WriteThreadNameEvent(const EventTracingFunctions& functions, uint32_t threadId,
                              const char* name);

// Read access to the process-wide providers (index 0 to 3, in table order).
const EventGuid& EventProviderId(size_t provider);
uint64_t EventProviderHandle(size_t provider);
const EventEnableState& EventProviderState(size_t provider);

}  // namespace Kest

#endif  // QOR_LOGGING_EVENT_TRACING_H
