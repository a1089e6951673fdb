// Conversion between native data and BindingProperty.
//
// Every conversion from a BindingProperty writes into a caller-supplied
// BindingResult that starts ok and may carry many conversions in turn (all
// fields of a struct, all elements of a vector). The first failure sets ok to
// false and stores its message; later conversions on the same result read
// nothing and report nothing, so the first message is the one the caller sees.
// The destination may be partly written after a failure.
//
// A label names the value being assigned in messages: the top-level caller
// picks it (a parameter name, for example); struct members use the field's
// registered name; vector elements and map values use the label of the vector
// or map itself.
//
// Native storage per type code: bool, int8_t..uint64_t, float, double,
// std::string (12), BindingProperty (13), std::vector<uint8_t> (14),
// std::vector<T> (15), enums of 1/2/4/8 bytes (16), registered structs (17),
// std::unordered_map<std::string, T> (19). Vectors and maps of primitive
// element codes (1 to 14) are handled here; vectors and maps of enums, structs
// and other composites are converted by the field converters of
// "binding/native_types.h".
//
// All functions are reentrant; the registry is read under its own lock.
#ifndef QOR_BINDING_CONVERSION_H
#define QOR_BINDING_CONVERSION_H

#include <cstdint>
#include <string_view>

#include "binding/binding_property.h"
#include "binding/binding_result.h"
#include "binding/type_registry.h"

namespace Kest {

// Message templates of the conversions ("%1".."%3" are positional).
namespace ConversionMessage {
constexpr const char kRequired[] = "A value for '%1' is required.";
constexpr const char kOutOfRange[] = "Value %1 for '%2' of type %3 is out of range";
constexpr const char kIncorrectFormat[] = "Value %1 for '%2' of type %3 is in an incorrect format";
constexpr const char kNumberInvalidType[] =
    "Couldn't assign value to '%1' of type %2 because the input is of an invalid type %3.";
constexpr const char kBoolIncorrectFormat[] =
    "Value %1 for '%2' of type bool is in an incorrect format. Options are \"true\", \"false\", \"1\", \"0\".";
constexpr const char kBoolInvalidType[] =
    "Couldn't assign value to '%1' of type bool because the input is of an invalid type %2.";
constexpr const char kEnumInvalidValue[] = "%1 is not a valid %2 enumeration value for '%3'.";
constexpr const char kEnumInvalidType[] =
    "Couldn't assign value to '%1' of enum type because the input is of an invalid type %2.";
constexpr const char kEnumWithoutName[] = "%1 is not a valid enumeration value for '%2'.";
constexpr const char kNotAString[] = "Couldn't assign value to '%1' because the input is not a string.";
constexpr const char kInvalidBase64[] =
    "Couldn't assign string value to '%1' of type blob because the input has invalid base64 characters.";
constexpr const char kNotABlob[] = "Couldn't assign value to '%1' of type blob because the input is not a blob.";
constexpr const char kNotACollection[] =
    "Couldn't assign value to '%1' of type vector because the input not a collection.";
constexpr const char kMapNotAStructure[] =
    "Couldn't assign value to '%1' of type map because the input not a structure.";
constexpr const char kUnregisteredStruct[] =
    "Couldn't assign value to '%1' because the input is an unregistered structure or not a structure at all.";
constexpr const char kStructNotAStructure[] =
    "Couldn't assign value to '%1' of type %2 because the input not a structure.";
constexpr const char kMissingField[] =
    "Couldn't assign value to '%1' of type %2 because the input structure doesn't have required field '%3'.";
constexpr const char kUnregisteredNative[] = "Couldn't convert native value because it's an unregistered structure.";
constexpr const char kIncompatibleHostType[] =
    "Couldn't assign value to '%1' of type object because the input is of an incompatible type '%2'.";
constexpr const char kHostValueTooDeep[] =
    "Couldn't assign value to '%1' of type object because the input nests deeper than %2 levels.";
}  // namespace ConversionMessage

// Records `message` as the failure of `result` unless it already failed.
void ReportFailure(BindingResult& result, const std::string& message);

// Assigns `input` to the native object at `destination`, whose storage matches
// `type` (see above). Requires a destination of that native type. Struct and
// enum targets need type.descriptor (null means "not registered"). The
// registry, when given, names enum values assigned to strings.
void FromProperty(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
                  const BindingTypeRef& type, const BindingRegistry* registry);

// Produces the BindingProperty of the native object at `source` into
// result.property; result.ok is set to true first and cleared on failure
// (unregistered struct, failing field converter).
void ToProperty(BindingResult& result, const void* source, const BindingTypeRef& type,
                const BindingRegistry* registry);

// Like ToProperty, but writes into `destination` (which may be a member or
// element inside another tree) and leaves result.ok untouched on success.
void ProduceInto(BindingResult& result, BindingProperty& destination, const void* source,
                 const BindingTypeRef& type, const BindingRegistry* registry);

// True when a produced value counts as empty for omit-when-empty fields:
// empty, false, zero numbers (NaN is not zero), enum 0, or size 0.
bool IsOmittableValue(const BindingProperty& value);

}  // namespace Kest

#endif  // QOR_BINDING_CONVERSION_H
