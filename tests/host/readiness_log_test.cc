#include "host/readiness_log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace QorHost {
namespace {

// Log lines of the configuration plug-in, as it writes them.
const char kConfigStart[] = "Verbose Dynamic Config: delta = false, compressed = true";
const char kConfigPayload[] = "Verbose Dynamic Config (base64): e30=";
const char kLoginStart[] = "PlatformConfigPlugin::HandleLoginDataPacket()";
const char kStatesStart[] = "PlatformConfigPlugin::HandleClientSystemStates()";
const char kInternal[] = "PlatformConfigPlugin::HandleClientSystemStatesInternal()";
const char kChanged[] = "Namespaces updated";
const char kUnchanged[] = "Received update, but no keys were updated";
const char kParseFailed[] = "Failed to deserialize dynamic client config: Error: Invalid value. at offset 0.";
const char kNotStructure[] = "Top level element of dynamic client config data was not a structure.";
const char kComplete[] = "Initial configuration complete";

TEST(ReadinessFromLog, FlagsFollowTheUpdatesThatReachedTheirEnd) {
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        bool configuration;
        bool loginData;
    } cases[] = {
        {"nothing yet", {}, false, false},
        {"a configuration that changed the store", {kConfigStart, kConfigPayload, kChanged}, true, false},
        {"a configuration that changed nothing still counts", {kConfigStart, kConfigPayload, kUnchanged}, true, false},
        {"a configuration that did not parse", {kConfigStart, kConfigPayload, kParseFailed}, false, false},
        {"a top level that is no structure", {kConfigStart, kNotStructure}, false, false},
        {"a failed configuration's state does not pass to the login data's closing line",
         {kConfigStart, kParseFailed, kLoginStart, kInternal, kChanged}, false, true},
        {"login data", {kLoginStart, kInternal, kChanged}, false, true},
        {"client system states", {kStatesStart, kInternal, kUnchanged}, false, true},
        {"a closing line with no update before it (a change from elsewhere)", {kChanged}, false, false},
        {"both, then readiness", {kLoginStart, kInternal, kChanged, kConfigStart, kChanged, kComplete}, true, true},
        {"readiness alone sets both", {kComplete}, true, true},
        {"a later failed configuration clears nothing", {kConfigStart, kChanged, kConfigStart, kParseFailed}, true,
         false},
    };
    for (const Case &c : cases) {
        ReadinessFromLog readiness;
        for (const std::string &line : c.lines) readiness.Observe(line);
        EXPECT_EQ(readiness.configurationArrived(), c.configuration) << c.what;
        EXPECT_EQ(readiness.loginDataArrived(), c.loginData) << c.what;
    }
}

} // namespace
} // namespace QorHost
