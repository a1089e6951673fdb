// Test helpers shared by the value, conversion and reader tests: build
// BindingProperty inputs and expected values tersely, and describe values with
// their kinds, so that a failing comparison shows signed/unsigned/float apart.
#ifndef QOR_TESTS_SUPPORT_TEST_VALUES_H
#define QOR_TESTS_SUPPORT_TEST_VALUES_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/binding_property.h"

namespace Kest {
namespace testing_values {

inline BindingProperty Empty() { return BindingProperty(); }
inline BindingProperty Bool(bool value) {
  BindingProperty p;
  p.SetBool(value);
  return p;
}
inline BindingProperty Signed(int64_t value) {
  BindingProperty p;
  p.SetSigned(value);
  return p;
}
inline BindingProperty Unsigned(uint64_t value) {
  BindingProperty p;
  p.SetUnsigned(value);
  return p;
}
inline BindingProperty Float(double value) {
  BindingProperty p;
  p.SetFloat(value);
  return p;
}
inline BindingProperty Str(std::string_view text) {
  BindingProperty p;
  p.SetString(text);
  return p;
}
inline BindingProperty Blob(std::vector<uint8_t> bytes) {
  BindingProperty p;
  p.SetBlob(bytes.data(), bytes.size());
  return p;
}
inline BindingProperty Enum(int32_t value, const StaticType* type) {
  BindingProperty p;
  p.SetEnum(value, type);
  return p;
}
inline BindingProperty Coll(std::initializer_list<BindingProperty> elements) {
  BindingProperty p;
  p.MakeCollection();
  size_t index = 0;
  for (const BindingProperty& element : elements) p.Element(index++).CopyFrom(element);
  return p;
}
inline BindingProperty Struct(std::initializer_list<std::pair<std::string_view, BindingProperty>> members) {
  BindingProperty p;
  p.MakeStructure();
  for (const auto& member : members) p.MemberRef(member.first).CopyFrom(member.second);
  return p;
}

// "u5", "s-5", "f1.5", "\"text\"", "b64:AQID", "[...]", "{a: ...}", "empty".
// Recursive: for the small values of tests only.
inline std::string Describe(const BindingProperty& value) {
  switch (value.Kind()) {
    case BindingPropertyKind::Empty: return "empty";
    case BindingPropertyKind::Bool: return value.AsBool() ? "true" : "false";
    case BindingPropertyKind::Signed: return "s" + std::to_string(value.AsSigned());
    case BindingPropertyKind::Unsigned: return "u" + std::to_string(value.AsUnsigned());
    case BindingPropertyKind::Float: {
      char text[40];
      std::snprintf(text, sizeof text, "f%.17g", value.AsFloat());
      return text;
    }
    case BindingPropertyKind::String: return "\"" + std::string(value.AsString()) + "\"";
    case BindingPropertyKind::Blob: return "blob:" + value.ToText();
    case BindingPropertyKind::Enum: return "enum" + value.ToText();
    case BindingPropertyKind::Collection: {
      std::string text = "[";
      for (size_t i = 0; i < value.Size(); ++i) text += (i ? ", " : "") + Describe(value.At(i));
      return text + "]";
    }
    case BindingPropertyKind::Structure: {
      std::string text = "{";
      bool first = true;
      for (const auto& member : value.Members()) {
        text += (first ? "" : ", ") + std::string(member.name) + ": " + Describe(member.value);
        first = false;
      }
      return text + "}";
    }
  }
  return "?";
}

}  // namespace testing_values
}  // namespace Kest

#endif  // QOR_TESTS_SUPPORT_TEST_VALUES_H
