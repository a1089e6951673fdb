// The request to stop `qor-host serve` from outside the process: SIGINT or
// SIGTERM on POSIX; Ctrl-C, Ctrl-Break, or the console closing (also log-off
// and system shut-down) on Windows. One StopRequest at a time per process.
#ifndef QOR_HOST_STOP_REQUEST_H
#define QOR_HOST_STOP_REQUEST_H

#include "host/status.h"

namespace QorHost {

// Install() starts catching the requests; Wait() blocks until one arrives or
// Cancel() is called (from any thread); the destructor restores the default
// handling. On Windows, closing the console ends the process as soon as the
// handler returns, so the handler for that event waits until the destructor
// runs (or the system's own time limit ends it): whatever the caller does
// between Wait() returning and destroying the object, such as shutting the
// plug-in down, still happens.
class StopRequest {
public:
    StopRequest() = default;
    ~StopRequest();
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;

    Status Install();
    void Wait();
    void Cancel();

private:
    bool installed_ = false;
};

} // namespace QorHost

#endif
