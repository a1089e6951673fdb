// Small builders of BindingProperty inputs for the conversion tests.
#ifndef QOR_TESTS_BINDING_CONVERSION_TEST_UTIL_H
#define QOR_TESTS_BINDING_CONVERSION_TEST_UTIL_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "binding/binding_property.h"

namespace Kest {
namespace testing {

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
inline BindingProperty Text(const std::string& value) {
  BindingProperty p;
  p.SetString(value);
  return p;
}
inline BindingProperty Blob(const std::string& bytes) {
  BindingProperty p;
  // The bytes of the string are reinterpreted as uint8_t and their count is taken from size(), so
  // embedded zero bytes stay in the blob.
  p.SetBlob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return p;
}
inline BindingProperty Enum(int32_t value, const StaticType* type) {
  BindingProperty p;
  p.SetEnum(value, type);
  return p;
}
inline BindingProperty List(std::initializer_list<BindingProperty> items) {
  BindingProperty p;
  // The property is made a collection before the loop, so List({}) still calls MakeCollection on a
  // property that then has no items.
  p.MakeCollection();
  // Each item is copied into a newly appended element, so the result keeps the order of the
  // initializer list.
  for (const BindingProperty& item : items) p.Append().CopyFrom(item);
  return p;
}
inline BindingProperty Struct(std::initializer_list<std::pair<const char*, BindingProperty>> members) {
  BindingProperty p;
  p.MakeStructure();
  // Each pair is copied into the member named by its first element, in the order given.
  for (const auto& member : members) p.MemberRef(member.first).CopyFrom(member.second);
  return p;
}

}  // namespace testing
}  // namespace Kest

#endif  // QOR_TESTS_BINDING_CONVERSION_TEST_UTIL_H
