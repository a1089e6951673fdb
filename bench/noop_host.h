// A host that does as little as a host can, so that timing the built plug-in
// module through its export measures the plug-in and not the host.
//
// It answers what the plug-in needs on its way up (subscriptions are kept so
// that LCDS messages can be delivered; the one read the plug-in makes at start,
// of the login data packet, is answered 404) and otherwise only counts: every
// published event and log line costs one increment, and scheduled jobs are
// queued and run by DeliverConfig. It knows the plug-in only through
// qor/plugin_api.h and the module file, like any host.
#ifndef QOR_BENCH_NOOP_HOST_H
#define QOR_BENCH_NOOP_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "qor/plugin_api.h"

namespace QorBench {

// Single-threaded: one benchmark thread drives it.
class NoOpHost {
 public:
  // Opens the module (once per process; fails loudly when it cannot), calls
  // its export with host version 18.0.0 and initialises the plug-in.
  NoOpHost();
  // Shuts the plug-in down.
  ~NoOpHost();
  NoOpHost(const NoOpHost&) = delete;
  NoOpHost& operator=(const NoOpHost&) = delete;

  // Fires the LCDS event of a dynamic configuration notification whose body
  // is {configs, delta, compressed} at the plug-in's trampoline, then runs
  // the jobs the plug-in scheduled (it handles LCDS messages as jobs),
  // including jobs those jobs schedule.
  void DeliverConfig(const std::string& configs, bool delta, bool compressed);

  // The API table entry whose path template is `pathTemplate`; aborts the
  // program when the plug-in has none.
  const QorApiFunctionEntry& Endpoint(const char* pathTemplate) const;

  // The module's own allocation counters (its memory statistics callback).
  QorMemoryStatistics MemoryStatistics() const;

  uint64_t published = 0;
  uint64_t logLines = 0;

 private:
  struct Subscription {
    std::string name;
    QorEventTrampolineFn trampoline;
    void* context;
  };
  struct Job {
    QorScheduledFn callback;
    void* argument;
  };
  struct ApiBlock {
    QorHostApi table;  // first: the plug-in hands this address back
    NoOpHost* owner;
  };

  static NoOpHost* From(QorHostApi* api) { return reinterpret_cast<ApiBlock*>(api)->owner; }
  static uint32_t QOR_CALL Request(QorHostApi*, QorHostResponse*, const QorHostRequest*);
  static uint32_t QOR_CALL Reserved(QorHostApi*, uint32_t, uint32_t);
  static uint32_t QOR_CALL Publish(QorHostApi*, const QorHostEvent*);
  static uint32_t QOR_CALL Subscribe(QorHostApi*, const char*, uint32_t, QorEventTrampolineFn, void*, uint32_t);
  static uint32_t QOR_CALL Unsubscribe(QorHostApi*, const char*, uint32_t);
  static uint32_t QOR_CALL Schedule(QorHostApi*, const char*, QorScheduledFn, void*, double, uint32_t);
  static uint32_t QOR_CALL Yield(QorHostApi*);
  static uint32_t QOR_CALL YieldBegin(QorHostApi*, const char*, uint32_t);
  static uint32_t QOR_CALL WriteLog(QorHostApi*, int32_t, const char*);

  ApiBlock block_;
  QorHostContext context_;
  QorPluginHostRecord record_;
  std::vector<Subscription> subscriptions_;
  std::vector<Job> jobs_;
};

}  // namespace QorBench

#endif  // QOR_BENCH_NOOP_HOST_H
