// A host that ends its process while two of its threads are inside requests
// to the plug-in, as a desktop client may when the user quits. Loads the
// module, delivers a configuration, starts the readers, waits until both are
// requesting, then ends the process with the exit code given (ExitProcess on
// Windows, exit elsewhere) without shutting the plug-in down.
//
//   process_exit_program MODULE EXIT_CODE
//
// Exits with 2 when the setup fails. The test that runs it expects EXIT_CODE,
// promptly, every time: nothing of the module may run at the process-exit
// detach (the readers were stopped wherever they were, holding whatever locks
// they held).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "host/host.h"
#include "host/value.h"

namespace {

const char kConfigClass[] = "com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification";
const char kKeyPath[] = "/qor-platform-config/v1/namespaces/Exit/k";

[[noreturn]] void EndProcess(int code) {
#ifdef _WIN32
  ExitProcess(static_cast<UINT>(code));
#else
  std::exit(code);
#endif
}

void Reader(QorHost::Host* host, std::atomic<int>* requesting) {
  bool counted = false;
  for (;;) {
    QorHost::HttpRequest request;
    request.target = kKeyPath;
    QorHost::Response response = host->Request(request);
    if (response.failed) {
      std::fprintf(stderr, "GET %s: %s\n", kKeyPath, response.error.c_str());
      EndProcess(2);
    }
    if (!counted) {
      counted = true;
      requesting->fetch_add(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODULE EXIT_CODE\n", argv[0]);
    return 2;
  }
  const int exitCode = std::atoi(argv[2]);
  // Never destroyed: the process ends with it alive and its plug-in loaded.
  auto* host = new QorHost::Host();
  QorHost::Plugin* plugin = nullptr;
  QorHost::Status status = host->Load(argv[1], &plugin);
  if (status.ok()) status = host->Initialise(plugin);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    return 2;
  }
  QorHost::Value body = QorHost::Value::Object();
  body.Set("configs", QorHost::Value::String(R"({"Exit":{"k":1}})"));
  body.Set("delta", QorHost::Value::Bool(false));
  body.Set("compressed", QorHost::Value::Bool(false));
  host->DeliverLcds(kConfigClass, body);
  host->RunPendingJobs();

  std::atomic<int> requesting{0};
  for (int i = 0; i < 2; ++i) std::thread(Reader, host, &requesting).detach();
  while (requesting.load() < 2) std::this_thread::yield();
  EndProcess(exitCode);
}
