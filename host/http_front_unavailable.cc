// `qor-host serve` where no HTTP library is built in (the Windows host): the
// command exists, says why it cannot serve, and fails.
#include <cstdio>

#include "host/http_front.h"

namespace QorHost {

const char *ServeHelp() {
    return "usage: qor-host serve PLUGIN [--port N] [--host-version X.Y.Z] [--scenario FILE] [--pretty]\n"
           "  not available in this build: it has no HTTP server (use run, or the Linux host)\n";
}

int Serve(const ServeOptions &) {
    std::fprintf(stderr, "qor-host: serve is not available in this build: it has no HTTP server\n");
    return 1;
}

} // namespace QorHost
