// A namespace store whose published events and log lines are recorded, so
// tests can compare the exact streams.
#ifndef QOR_TESTS_PLATFORM_CONFIG_CONFIG_FIXTURE_H
#define QOR_TESTS_PLATFORM_CONFIG_CONFIG_FIXTURE_H

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "binding/binding_property.h"
#include "logging/logger.h"
#include "platform_config/namespace_store.h"

namespace Kest {
namespace Testing {

// "/qor-platform-config/v1/namespaces"
extern const std::string kNs;
// "/qor-platform-config/v1/initial-configuration-complete"
extern const std::string kReady;

// Parses JSON text that the test knows to be valid.
BindingProperty Json(const std::string& text);
// Compact JSON of a value ("" for the empty value).
std::string ToJson(const BindingProperty& value);

// Records every message at every level: "<level>:<categories>:<message>".
class CapturingLogTarget : public LogTarget {
 public:
  CapturingLogTarget();
  ~CapturingLogTarget() override;
  const char* ClassName() const override { return "CapturingLogTarget"; }
  bool Write(const LogRecord& record) override;
  std::vector<std::string> Lines() const;
  void ClearLines();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ConfigFixture : public ::testing::Test {
 protected:
  ConfigFixture();
  ~ConfigFixture() override;

  // Events as "<Create|Update|Delete> <uri>[ <data as compact JSON>]"; Delete
  // events carry no data part, and empty data shows as "null".
  std::vector<std::string> Events() const;
  std::vector<std::string> LogLines() const { return log_.Lines(); }
  // Forgets the events and log lines recorded so far.
  void ClearRecords();
  // Compact JSON of the whole store.
  std::string StoreJson() const;
  // Replaces the whole store without announcing anything.
  void SetStore(const std::string& json);

  ScopedLoggerReference logging_;
  CapturingLogTarget log_;
  mutable std::mutex eventsMutex_;
  std::vector<std::string> events_;
  NamespaceStore store_;
};

}  // namespace Testing
}  // namespace Kest

#endif  // QOR_TESTS_PLATFORM_CONFIG_CONFIG_FIXTURE_H
