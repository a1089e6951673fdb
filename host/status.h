// Status: the outcome of a host-side operation that can fail. Failures carry
// a message meant for a person ("Could not open plug-in ...").
#ifndef QOR_HOST_STATUS_H
#define QOR_HOST_STATUS_H

#include <string>
#include <utility>

namespace QorHost {

// Plain value type; no locking, safe to copy between threads.
class Status {
public:
    Status() = default;
    static Status Ok() { return Status(); }
    static Status Error(std::string message) { return Status(std::move(message)); }

    bool ok() const { return ok_; }
    const std::string &message() const { return message_; }

private:
    explicit Status(std::string message) : ok_(false), message_(std::move(message)) {}

    bool ok_ = true;
    std::string message_;
};

} // namespace QorHost

#endif
