// What a host can tell of the configuration plug-in's two readiness flags
// (the server configuration has arrived; the login data has arrived) without
// looking inside it: only the readiness itself, both flags together, is an
// endpoint. Each flag is set at the end of a successful update of the
// plug-in's store, which always logs one of the change walk's closing lines;
// the handler that ran is known from the line it logs first. So the flags are
// read from the plug-in's log lines, in order:
//   "Verbose Dynamic Config: ..."                    a configuration update starts
//   "PlatformConfigPlugin::HandleLoginDataPacket()"  a login data update starts
//   "PlatformConfigPlugin::HandleClientSystemStates()"
//   "Namespaces updated" or
//   "Received update, but no keys were updated"      the update reached its end:
//                                                    its flag is now set
//   "Initial configuration complete"                 both are set
// A failed update (a parse error, out of memory) never logs a closing line, so
// its flag stays as it was. Not synchronised: the caller feeds lines in order.
#ifndef QOR_HOST_READINESS_LOG_H
#define QOR_HOST_READINESS_LOG_H

#include <string>

namespace QorHost {

class ReadinessFromLog {
public:
    void Observe(const std::string &message);
    bool configurationArrived() const { return configuration_; }
    bool loginDataArrived() const { return loginData_; }

private:
    enum class Update { kNone, kConfiguration, kLoginData };
    Update running_ = Update::kNone;
    bool configuration_ = false;
    bool loginData_ = false;
};

} // namespace QorHost

#endif
