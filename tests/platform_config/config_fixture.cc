#include "config_fixture.h"

#include <stdexcept>

#include "serialization/json.h"

namespace Kest {
namespace Testing {

const std::string kNs = "/qor-platform-config/v1/namespaces";
const std::string kReady = "/qor-platform-config/v1/initial-configuration-complete";

BindingProperty Json(const std::string& text) {
  BindingResult result = ReadJson(text);
  if (!result.ok) throw std::invalid_argument("bad test JSON: " + text);
  return std::move(result.property);
}

std::string ToJson(const BindingProperty& value) { return WriteJson(value); }

CapturingLogTarget::CapturingLogTarget() = default;

CapturingLogTarget::~CapturingLogTarget() { Detach(); }

bool CapturingLogTarget::Write(const LogRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::to_string(record.level) + ":" + std::to_string(record.categories) + ":" +
                   record.message);
  return true;
}

std::vector<std::string> CapturingLogTarget::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void CapturingLogTarget::ClearLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

namespace {

const char* TypeName(PluginResourceEventType type) {
  switch (type) {
    case PluginResourceEventType::Create:
      return "Create";
    case PluginResourceEventType::Update:
      return "Update";
    case PluginResourceEventType::Delete:
      return "Delete";
  }
  return "?";
}

}  // namespace

ConfigFixture::ConfigFixture()
    : store_([this](PluginResourceEventType type, const std::string& uri, const BindingProperty* data) {
        std::string line = std::string(TypeName(type)) + " " + uri;
        if (data != nullptr) line += " " + (data->IsEmpty() ? std::string("null") : ToJson(*data));
        std::lock_guard<std::mutex> lock(eventsMutex_);
        events_.push_back(line);
      }) {
  Logger::SetMinimumLevel(kLogOkay);
  Logger::SetSuppressedCategories(0);
  log_.Configure(kLogOkay, 0, 0, "#M");
  // Keep the console quiet; the capture target sees everything.
  if (Logger::StdErrTarget() != nullptr) Logger::StdErrTarget()->Detach();
  if (Logger::DebuggerTarget() != nullptr) Logger::DebuggerTarget()->Detach();
  store_.Prepare();
}

ConfigFixture::~ConfigFixture() { log_.Detach(); }

std::vector<std::string> ConfigFixture::Events() const {
  std::lock_guard<std::mutex> lock(eventsMutex_);
  return events_;
}

void ConfigFixture::ClearRecords() {
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.clear();
  }
  log_.ClearLines();
}

std::string ConfigFixture::StoreJson() const { return ToJson(store_.GetNamespaces().value()); }

void ConfigFixture::SetStore(const std::string& json) {
  BindingProperty wanted = Json(json);
  store_.Replace(ConfigSource::kDynamicConfiguration, {}, [&](const BindingProperty&, BindingProperty& next) {
    next.CopyFrom(wanted);
    return false;
  });
}

}  // namespace Testing
}  // namespace Kest
