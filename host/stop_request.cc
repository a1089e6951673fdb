#include "host/stop_request.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace QorHost {

#ifdef _WIN32
namespace {

HANDLE g_requested = nullptr;  // manual reset: a request arrived, or Cancel()
HANDLE g_released = nullptr;   // manual reset: the StopRequest is gone

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD type) {
    SetEvent(g_requested);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(g_released, INFINITE);
    }
    return TRUE;
}

} // namespace

Status StopRequest::Install() {
    // Kept for the life of the process: a close event's handler may still be
    // waiting on them while the process ends.
    if (g_requested == nullptr) g_requested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_released == nullptr) g_released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_requested == nullptr || g_released == nullptr) return Status::Error("Cannot create the stop events");
    ResetEvent(g_requested);
    ResetEvent(g_released);
    if (!SetConsoleCtrlHandler(&OnConsoleEvent, TRUE)) return Status::Error("Cannot watch the console's events");
    installed_ = true;
    return Status::Ok();
}

void StopRequest::Wait() { WaitForSingleObject(g_requested, INFINITE); }

void StopRequest::Cancel() { SetEvent(g_requested); }

StopRequest::~StopRequest() {
    if (!installed_) return;
    SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
    SetEvent(g_released);
}
#else
namespace {

int g_pipe[2] = {-1, -1};  // a self-pipe: the signal handler writes a byte

void OnSignal(int) {
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(g_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

} // namespace

Status StopRequest::Install() {
    if (pipe(g_pipe) != 0) return Status::Error("Cannot create a pipe: " + std::string(std::strerror(errno)));
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A client that goes away mid-response must not end the process.
    signal(SIGPIPE, SIG_IGN);
    installed_ = true;
    return Status::Ok();
}

void StopRequest::Wait() {
    char byte;
    while (read(g_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

void StopRequest::Cancel() { OnSignal(0); }

StopRequest::~StopRequest() {
    if (!installed_) return;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
#endif

} // namespace QorHost
