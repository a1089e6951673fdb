// Text of a scalar value (BindingProperty::ToText).
#include <cstdio>
#include <string>

#include "binding/base64.h"
#include "binding/binding_property.h"

namespace Kest {

std::string BindingProperty::ToText() const {
  switch (kind_) {
    case BindingPropertyKind::Bool:
      return payload_.boolean ? "true" : "false";
    case BindingPropertyKind::Signed:
      return std::to_string(static_cast<long long>(payload_.signedValue));
    case BindingPropertyKind::Unsigned:
      return std::to_string(static_cast<unsigned long long>(payload_.unsignedValue));
    case BindingPropertyKind::Float: {
      const int length = std::snprintf(nullptr, 0, "%f", payload_.floatValue);
      if (length <= 0) return std::string();
      std::string text(static_cast<size_t>(length) + 1, '\0');
      std::snprintf(&text[0], text.size(), "%f", payload_.floatValue);
      text.resize(static_cast<size_t>(length));
      return text;
    }
    case BindingPropertyKind::String:
      return std::string(payload_.string->View());
    case BindingPropertyKind::Blob:
      return Base64Encode(payload_.blob->data(), payload_.blob->size());
    case BindingPropertyKind::Enum:
      return std::to_string(payload_.enumValue->value);
    default:
      return std::string();
  }
}

}  // namespace Kest
