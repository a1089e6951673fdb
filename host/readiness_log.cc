/*
 * Follows which update the configuration plug-in is running from its log lines and sets that
 * update's readiness flag when one of the closing lines follows.
 */
#include "host/readiness_log.h"

namespace QorHost {

namespace {

// The plug-in's log lines, byte for byte.
constexpr char kConfigurationStarts[] = "Verbose Dynamic Config: ";
constexpr char kLoginDataStarts[] = "PlatformConfigPlugin::HandleLoginDataPacket()";
constexpr char kSystemStatesStart[] = "PlatformConfigPlugin::HandleClientSystemStates()";
constexpr char kChanged[] = "Namespaces updated";
constexpr char kUnchanged[] = "Received update, but no keys were updated";
constexpr char kComplete[] = "Initial configuration complete";

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

void ReadinessFromLog::Observe(const std::string &message) {
    if (StartsWith(message, kConfigurationStarts)) {
        running_ = Update::kConfiguration;
    } else if (message == kLoginDataStarts || message == kSystemStatesStart) {
        running_ = Update::kLoginData;
    } else if (message == kChanged || message == kUnchanged) {
        // Sets only the flag of the update that announced itself, then forgets it, so a second
        // closing line without a new start changes nothing.
        if (running_ == Update::kConfiguration) configuration_ = true;
        if (running_ == Update::kLoginData) loginData_ = true;
        running_ = Update::kNone;
    } else if (message == kComplete) {
        configuration_ = loginData_ = true;
    }
}

} // namespace QorHost
