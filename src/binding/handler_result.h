// What an endpoint handler returns: either a value or an error made of an
// HTTP status and a message. A handler writes `return value;` or
// `return NotFound("...");` / `return ErrorResult(500, "...");`.
#ifndef QOR_BINDING_HANDLER_RESULT_H
#define QOR_BINDING_HANDLER_RESULT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Kest {

// The error side of a handler result.
struct HandlerError {
  uint32_t status = 500;
  std::string message;
};

constexpr uint32_t kStatusNotFound = 404;
constexpr const char kNotFoundMessage[] = "Not found";

// An error with the given HTTP status and message.
inline HandlerError ErrorResult(uint32_t status, std::string message) {
  return HandlerError{status, std::move(message)};
}

// A 404 error; an empty message becomes "Not found".
inline HandlerError NotFound(std::string message = std::string()) {
  if (message.empty()) message = kNotFoundMessage;
  return HandlerError{kStatusNotFound, std::move(message)};
}

// A value of T or a HandlerError. Not synchronised; a result belongs to the
// call that produced it.
template <class T>
class HandlerResult {
 public:
  HandlerResult(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  HandlerResult(HandlerError error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  // Require ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  // Require !ok().
  const HandlerError& error() const { return error_; }
  uint32_t status() const { return error_.status; }
  const std::string& message() const { return error_.message; }

 private:
  std::optional<T> value_;
  HandlerError error_;
};

// Success without a value, or an error.
template <>
class HandlerResult<void> {
 public:
  HandlerResult() : ok_(true) {}
  HandlerResult(HandlerError error) : ok_(false), error_(std::move(error)) {}  // NOLINT

  bool ok() const { return ok_; }
  const HandlerError& error() const { return error_; }
  uint32_t status() const { return error_.status; }
  const std::string& message() const { return error_.message; }

 private:
  bool ok_;
  HandlerError error_;
};

}  // namespace Kest

#endif  // QOR_BINDING_HANDLER_RESULT_H
