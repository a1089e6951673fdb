// Drives the built plug-in module through the reference host, as the desktop
// client would, and renders what the plug-in publishes and logs as text.
#ifndef QOR_TESTS_E2E_CONFIG_HOST_FIXTURE_H
#define QOR_TESTS_E2E_CONFIG_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/value.h"

// Defined when the program runs under AddressSanitizer or ThreadSanitizer,
// whose allocators keep freed memory and map shadow memory on purpose: heap
// and memory figures say nothing about leaks or bounds there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QOR_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace ConfigE2e {

// Inline, so that they are initialised before any test file's own constants
// built from them.
inline const std::string kNs = "/qor-platform-config/v1/namespaces";
inline const std::string kReady = "/qor-platform-config/v1/initial-configuration-complete";
extern const char kConfigClass[];
extern const char kStatesClass[];
extern const char kLoginPacketPath[];

QorHost::Value Json(const std::string& text);
// The body of a dynamic configuration notification.
QorHost::Value ConfigBody(const std::string& configs, bool delta, bool compressed);

class ConfigHostTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A fresh host with the plug-in loaded (not initialised).
  void Reload();

  // Initialises the plug-in and forgets everything recorded so far.
  void Start();
  // Delivers a dynamic configuration notification and runs the host's jobs.
  void DeliverConfig(const std::string& configs, bool delta, bool compressed = false);
  void DeliverBody(const QorHost::Value& body);
  void DeliverStates(const QorHost::Value& states);
  // GET through the host's router.
  QorHost::Response Get(const std::string& target);

  // The plug-in's resource events (from its "OnJsonApiEvent" copies) as
  // "<type> <uri>[ <data as JSON>]"; Delete events show no data.
  std::vector<std::string> ResourceEvents() const;
  // The plug-in's log lines as "<level>:<message>", without the verbose
  // payload dump.
  std::vector<std::string> LogLines() const;
  // All of the plug-in's log lines.
  std::vector<std::string> AllLogLines() const;

  std::unique_ptr<QorHost::Host> host_;
  QorHost::Plugin* plugin_ = nullptr;
};

}  // namespace ConfigE2e

#endif  // QOR_TESTS_E2E_CONFIG_HOST_FIXTURE_H
