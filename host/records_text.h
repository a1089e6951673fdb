// Text forms of what the host saw, for people (the `info` report) and for
// tools (one JSON object per line, as `run` prints them).
#ifndef QOR_HOST_RECORDS_TEXT_H
#define QOR_HOST_RECORDS_TEXT_H

#include <string>

#include "host/api_table.h"
#include "host/host.h"
#include "host/value.h"

namespace QorHost {

// A readable description of an API table: functions with method, path,
// result and arguments (type, location, optional); types with fields or
// enumerators; events with payload types. Lines end in "\n".
std::string DescribeApi(const ApiTableInfo &api);

// The functions of an API table for tools: {"functions": [{name, method
// ("ANY" for any), path, result, description, threadSafe, endpoint, arguments:
// [{name, type, location, optional, description}]}]}, types as DescribeApi
// writes them.
Value ApiToValue(const ApiTableInfo &api);

// "OKAY", "WARN", "ERROR", "ALWAYS", else "LEVEL<n>".
std::string LogLevelName(int32_t level);

// {"type":"event","name":...,"word":...,"publisher":...,"payload":...}
Value EventToValue(const EventRecord &record);
// {"type":"log","level":"OKAY","message":...}
Value LogToValue(const LogRecord &record);
// {"type":"request","method":...,"target":...,"status":...,"error":...}
Value RequestToValue(const RequestRecord &record);
// {"type":"response","status":...,"value":...,"error":...,...}; `step` is
// the scenario step number (0: none).
Value ResponseToValue(const Response &response, size_t step);

} // namespace QorHost

#endif
