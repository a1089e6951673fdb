// The texts dispatch writes into responses. "%1".. are positional placeholders.
#ifndef QOR_DISPATCH_DISPATCH_MESSAGES_H
#define QOR_DISPATCH_DISPATCH_MESSAGES_H

#include <cstdint>

namespace Kest {
namespace DispatchMessage {

constexpr const char kInvalidFunction[] = "Invalid function";
constexpr uint32_t kInvalidFunctionStatus = 404;

constexpr const char kUnknownArgument[] = "Unknown argument '%1' for '%2'.";
constexpr const char kInvalidLocation[] = "Argument '%1' for '%2' was specified in an invalid location.";
constexpr const char kExpectedValue[] = "Expected value for argument '%1'.";
constexpr const char kIndexFormat[] = "Index %1 is in an incorrect format";
constexpr const char kIndexRange[] = "Index %1 is out of range";
constexpr const char kUnsupportedBodyType[] = "Unsupported body content type";
// The spelling is what clients have always received.
constexpr const char kExtraMsgPackData[] = "Extra MessgePack data found in body";
constexpr const char kMsgPackValue[] = "Couldn't deserialize MessagePack value for parameter '%1' of '%2': %3";
constexpr const char kJsonValue[] = "Couldn't deserialize JSON value for parameter '%1' of '%2': %3";
constexpr const char kYamlValue[] = "Couldn't deserialize YAML value for parameter '%1' of '%2': %3";

// A call that failed with an exception (exhausted memory); never crosses to the host.
constexpr const char kInternalError[] = "Internal error: %1";
constexpr uint32_t kInternalErrorStatus = 500;

}  // namespace DispatchMessage

namespace ContentType {
constexpr const char kMsgPack[] = "application/x-msgpack";
constexpr const char kJson[] = "application/json";
constexpr const char kJsonApi[] = "application/vnd.api+json";
constexpr const char kYamlBody[] = "application/x-yaml";
constexpr const char kYamlValue[] = "text/x-yaml";
constexpr const char kOctetStream[] = "application/octet-stream";
}  // namespace ContentType

}  // namespace Kest

#endif  // QOR_DISPATCH_DISPATCH_MESSAGES_H
