// `qor-host serve`: a plug-in on a loopback HTTP port.
//
// Every request outside the host's own prefix goes through Host::Request,
// that is, through the plug-in's API table; a value result is rendered as
// JSON (indented with --pretty or an "X-Pretty: 1" request header), a
// streamed body is passed through, and an error becomes the HTTP status with
// the body {"error": message, "status": code}. The one exception is GET /,
// the inspector page (host/inspector/, compiled in).
//
// The host's own endpoints, under "/qor-host/v1/":
//   GET    help            the host endpoints, as JSON
//   POST   lcds            body: {class, body, clientId, subtopic, configs,
//                          compress, delta} as in a scenario's lcds step
//   PUT    login-data      body: the login data packet (JSON)
//   DELETE login-data
//   PUT    resources/PATH  body: the resource at /PATH (JSON)
//   DELETE resources/PATH
//   POST   run-jobs        ?advance=SECONDS
//   GET    events          Server-Sent Events of published events, each
//                          with its sequence number and publication time
//                          (milliseconds since 1970); ?prefix=P keeps events
//                          whose name starts with P, ?replay=1 first sends
//                          those already published, marked "replayed"
//   GET    recorded        {events: [...], logs: [...]}
//   GET    api             the plug-in's functions (ApiToValue)
//   GET    state           the plug-in's name, path and version, and the
//                          readiness flags read from its log lines
//   GET    inspector/NAME  the page's files
// The writing endpoints (lcds, login-data, resources, run-jobs) answer with
// an object whose "logs" holds the plug-in's log lines written during the
// call.
// Scheduled jobs run when the loop turns: after each request and on a timer.
// SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break or the console closing)
// stop the server and shut the plug-in down cleanly.
#ifndef QOR_HOST_HTTP_FRONT_H
#define QOR_HOST_HTTP_FRONT_H

#include <string>

#include "host/plugin_module.h"

namespace QorHost {

struct ServeOptions {
    std::string pluginPath;
    HostVersion version;
    int port = 0;  // 0: any free port
    std::string scenarioPath;
    bool pretty = false;
};

// Runs until a signal arrives; returns the process exit status. Prints
// "Listening on http://127.0.0.1:PORT/" on stdout once requests are served,
// then a line with the inspector page's URL.
int Serve(const ServeOptions &options);

const char *ServeHelp();

} // namespace QorHost

#endif
