#include "config_host_fixture.h"

#include <stdexcept>

#include "host/text_formats.h"

namespace ConfigE2e {

using QorHost::Value;

const char kConfigClass[] =
    "com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification";
const char kStatesClass[] = "com.kestworks.platform.systemstate.ClientSystemStatesNotification";
const char kLoginPacketPath[] = "/qor-login/v1/login-data-packet";

Value Json(const std::string& text) {
  Value value;
  QorHost::Status status = QorHost::ParseJson(text, &value);
  if (!status.ok()) throw std::invalid_argument(status.message());
  return value;
}

Value ConfigBody(const std::string& configs, bool delta, bool compressed) {
  Value body = Value::Object();
  body.Set("configs", Value::String(configs));
  body.Set("delta", Value::Bool(delta));
  body.Set("compressed", Value::Bool(compressed));
  return body;
}

void ConfigHostTest::SetUp() {
  Reload();
}

void ConfigHostTest::Reload() {
  plugin_ = nullptr;
  host_.reset();
  host_ = std::make_unique<QorHost::Host>();
  QorHost::Status status = host_->Load(QOR_CONFIG_MODULE, &plugin_);
  ASSERT_TRUE(status.ok()) << status.message();
}

void ConfigHostTest::Start() {
  QorHost::Status status = host_->Initialise(plugin_);
  ASSERT_TRUE(status.ok()) << status.message();
  host_->RunPendingJobs();
  host_->ClearRecords();
}

void ConfigHostTest::DeliverBody(const Value& body) {
  host_->DeliverLcds(kConfigClass, body);
  host_->RunPendingJobs();
}

void ConfigHostTest::DeliverConfig(const std::string& configs, bool delta, bool compressed) {
  DeliverBody(ConfigBody(configs, delta, compressed));
}

void ConfigHostTest::DeliverStates(const Value& states) {
  host_->DeliverLcds(kStatesClass, states);
  host_->RunPendingJobs();
}

QorHost::Response ConfigHostTest::Get(const std::string& target) {
  QorHost::HttpRequest request;
  request.method = "GET";
  request.target = target;
  return host_->Request(request);
}

namespace {

std::string EventTypeText(const Value& type) {
  if (type.kind() == Value::Kind::kString) return type.as_string();
  const char* names[] = {"Create", "Update", "Delete"};
  uint64_t code = type.kind() == Value::Kind::kSigned ? static_cast<uint64_t>(type.as_signed()) : type.as_unsigned();
  return code < 3 ? names[code] : "?";
}

}  // namespace

std::vector<std::string> ConfigHostTest::ResourceEvents() const {
  std::vector<std::string> out;
  for (const QorHost::EventRecord& event : host_->Events()) {
    if (event.publisher != plugin_->handle() || event.name != "OnJsonApiEvent") continue;
    const Value* uri = event.payload.Find("uri");
    const Value* type = event.payload.Find("eventType");
    const Value* data = event.payload.Find("data");
    std::string line = (type ? EventTypeText(*type) : "?") + " " + (uri ? uri->as_string() : "?");
    bool isDelete = type != nullptr && EventTypeText(*type) == "Delete";
    if (!isDelete) line += " " + (data ? QorHost::ToJson(*data) : std::string("null"));
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> ConfigHostTest::AllLogLines() const {
  std::vector<std::string> out;
  for (const QorHost::LogRecord& log : host_->Logs()) {
    if (log.plugin != plugin_->handle()) continue;
    out.push_back(std::to_string(log.level) + ":" + log.message);
  }
  return out;
}

std::vector<std::string> ConfigHostTest::LogLines() const {
  std::vector<std::string> out;
  for (const std::string& line : AllLogLines()) {
    if (line.rfind("0:Verbose Dynamic Config", 0) != 0) out.push_back(line);
  }
  return out;
}

}  // namespace ConfigE2e
