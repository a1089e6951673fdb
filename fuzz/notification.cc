// Fuzz target: server notifications through the built plug-in module, driven
// by the reference host exactly as the desktop client drives it.
//
// Every input starts from a freshly loaded plug-in: the host loads the module
// by path, calls its export and Initialise, delivers the input's messages,
// runs the scheduled jobs and shuts the plug-in down. The module is opened by
// path, not linked in, so the export, the boundary records and the host's side
// of every call take part.
//
// Input: sections separated by lines "%%". The first line of a section is a
// command; the rest of the section (after that line's "\n") is its payload.
//   config D C   a dynamic configuration notification whose body is
//                {configs: payload, delta: D, compressed: C != 0}; D is 0 or 1.
//                C = 0: the payload is the JSON text; C = 1: the payload is
//                sent as it is (base64 text of gzip data, or not); C = 2: the
//                payload is gzip-compressed and base64-encoded here first;
//                C = 3: the payload (gzip data, or not) is base64-encoded here,
//                so that its bytes reach the inflater unchanged.
//   body CLASS   an LCDS message of CLASS ("config" and "states" name the two
//                classes the plug-in subscribes to; anything else is taken as
//                a class name) whose body is the payload read as JSON, or the
//                payload as a string when it is not JSON.
//   states       a client system states notification; body as for "body".
//   login        the login data packet the host serves becomes the payload
//                (as for "body"); an empty payload deletes it.
//   get TARGET   a GET request routed by the host (payload ignored).
//   run          runs the jobs scheduled so far (also done after the last
//                section).
// Lines that name no command are ignored.
//
// Properties: loading and initialising succeed; every event the plug-in
// publishes is a well-formed record; every response is either an error with
// a message or a value the host can read; after the messages the namespaces
// read as a structure and the readiness flag as a bool.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/host.h"
#include "host/plugin_module.h"
#include "host/text_formats.h"
#include "host/value.h"

namespace {

using QorHost::Value;

constexpr char kConfigClass[] =
    "com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification";
constexpr char kStatesClass[] = "com.kestworks.platform.systemstate.ClientSystemStatesNotification";
constexpr char kLoginDataPath[] = "/qor-login/v1/login-data-packet";
constexpr char kNamespacesPath[] = "/qor-platform-config/v1/namespaces";
constexpr char kReadinessPath[] = "/qor-platform-config/v1/initial-configuration-complete";

Value BodyOf(std::string_view payload) {
  Value value;
  if (QorHost::ParseJson(std::string(payload), &value).ok()) return value;
  return Value::String(std::string(payload));
}

std::string ClassOf(std::string_view name) {
  if (name == "config") return kConfigClass;
  if (name == "states") return kStatesClass;
  return std::string(name);
}

QorHost::Response Get(QorHost::Host& host, std::string target) {
  QorHost::HttpRequest request;
  request.method = "GET";
  request.target = std::move(target);
  QorHost::Response response = host.Request(request);
  QorFuzz::Check(response.failed ? !response.error.empty() : response.valueConversion.ok(),
                 "a response is an error with a message or a readable value");
  return response;
}

void DeliverConfig(QorHost::Host& host, std::string_view flags, std::string_view payload) {
  // "D C"; anything unreadable counts as 0.
  const bool delta = flags.size() >= 1 && flags[0] == '1';
  const char compression = flags.size() >= 3 ? flags[2] : '0';
  std::string configs(payload);
  if (compression == '2') {
    std::string packed;
    QorFuzz::Check(QorHost::GzipBase64(configs, &packed).ok(), "the host compresses any payload");
    configs = std::move(packed);
  } else if (compression == '3') {
    configs = QorHost::Base64Encode(configs);
  }
  Value body = Value::Object();
  body.Set("configs", Value::String(std::move(configs)));
  body.Set("delta", Value::Bool(delta));
  body.Set("compressed", Value::Bool(compression >= '1' && compression <= '3'));
  host.DeliverLcds(kConfigClass, body);
}

void RunSection(QorHost::Host& host, std::string_view section) {
  const std::string_view command = QorFuzz::TakeLine(section);
  const std::string_view payload = section;
  if (QorFuzz::StartsWith(command, "config ")) {
    DeliverConfig(host, command.substr(7), payload);
  } else if (QorFuzz::StartsWith(command, "body ")) {
    host.DeliverLcds(ClassOf(command.substr(5)), BodyOf(payload));
  } else if (command == "states") {
    host.DeliverLcds(kStatesClass, BodyOf(payload));
  } else if (command == "login") {
    if (payload.empty()) {
      host.DeleteResource(kLoginDataPath);
    } else {
      host.SetResource(kLoginDataPath, BodyOf(payload));
    }
  } else if (QorFuzz::StartsWith(command, "get ")) {
    Get(host, std::string(command.substr(4)));
  } else if (command == "run") {
    host.RunPendingJobs();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The host opens and closes the module for every input. Holding it open
  // here keeps it mapped between inputs: no reloading per input, and the
  // coverage counters libFuzzer watches stay where they are.
  static std::unique_ptr<QorHost::PluginModule> pinned;
  QorHost::Status status = QorHost::PluginModule::Open(QOR_FUZZ_MODULE, &pinned);
  QorFuzz::Check(status.ok(), "the plug-in module opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QorHost::Host host;
  QorHost::Plugin* plugin = nullptr;
  QorFuzz::Check(host.Load(QOR_FUZZ_MODULE, &plugin).ok(), "the plug-in loads");
  QorFuzz::Check(host.Initialise(plugin).ok(), "the plug-in initialises");
  host.RunPendingJobs();

  for (std::string_view section : QorFuzz::SplitSections(QorFuzz::AsText(data, size), "%%")) {
    RunSection(host, section);
  }
  host.RunPendingJobs();

  QorHost::Response namespaces = Get(host, kNamespacesPath);
  QorFuzz::Check(!namespaces.failed && namespaces.value.kind() == Value::Kind::kObject,
                 "the namespaces read as a structure");
  QorHost::Response readiness = Get(host, kReadinessPath);
  QorFuzz::Check(!readiness.failed && readiness.value.kind() == Value::Kind::kBool,
                 "the readiness flag reads as a bool");
  for (const QorHost::EventRecord& event : host.Events()) {
    QorFuzz::Check(event.payloadConversion.ok(), "every published event is a well-formed record");
  }
  host.Shutdown(plugin);
  return 0;
}
