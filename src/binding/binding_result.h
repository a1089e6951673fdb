// BindingResult: the outcome of a producer (conversion, reader) as a value.
//
// Success: ok is true and `property` holds the produced value. Failure: ok is
// false and `property` is a structure whose single member "error" is the
// message string.
#ifndef QOR_BINDING_BINDING_RESULT_H
#define QOR_BINDING_BINDING_RESULT_H

#include <string>
#include <string_view>

#include "binding/binding_property.h"

namespace Kest {

// Locking: none; a result belongs to one thread at a time.
struct BindingResult {
  static constexpr std::string_view kErrorMember = "error";

  BindingProperty property;
  bool ok = true;

  // Replaces the property with {"error": message} and sets ok to false. Callers
  // that keep the first failure test ok before calling.
  void SetError(std::string_view message) {
    const std::string text(message);  // the message may point into the property
    property.Clear();
    property.MemberRef(kErrorMember).SetString(text);
    ok = false;
  }
  // "" when ok; otherwise the "error" member's text when it is a string, else "".
  // Valid until the property changes.
  std::string_view ErrorText() const {
    if (ok) return std::string_view();
    return property.Member(kErrorMember).AsString();
  }
};

}  // namespace Kest

#endif  // QOR_BINDING_BINDING_RESULT_H
