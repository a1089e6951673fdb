// Which struct fields and container elements the conversions of
// "binding/conversion.h" handle themselves, and which go through a field's
// own converter (see "binding/native_types.h"). Both directions of the
// conversion decide the same way.
#ifndef QOR_BINDING_FIELD_ROUTING_H
#define QOR_BINDING_FIELD_ROUTING_H

#include <cstdint>

#include "binding/type_registry.h"

namespace Kest {

// Vectors and maps whose elements this file can address directly.
inline bool IsDirectElement(uint32_t code) { return code >= kTypeBool && code <= kTypeBlob; }

inline bool IsDirectType(const BindingTypeRef& type) {
  switch (type.code) {
    case kTypeVector:
    case kTypeMap:
      return IsDirectElement(type.elementCode);
    case kTypeCallback:
    case kTypeNone:
      return false;
    default:
      return type.code <= kTypeMap;
  }
}

// type rules here.
inline bool UsesOwnConverter(const BindingFieldDescriptor& field) {
  return field.converter != nullptr && (field.optional || !IsDirectType(field.type));
}

}  // namespace Kest

#endif  // QOR_BINDING_FIELD_ROUTING_H
