// YAML text to the dynamic value (there is no YAML writer).
//
// The reader pulls libyaml's events and builds the value with ValueBuilder.
// Both keep nesting on heap stacks, so no document grows the call stack. The
// reader refuses nesting deeper than kMaxYamlDepth: libyaml's scanner spends
// time proportional to the flow nesting depth on every token, so a small body
// of 100,000 "[" would otherwise cost seconds of CPU.
//
// Reentrant: each call owns its parser and touches only its arguments.
#ifndef QOR_SERIALIZATION_YAML_H
#define QOR_SERIALIZATION_YAML_H

#include <cstddef>
#include <string_view>

#include "binding/binding_result.h"
#include "binding/nesting_limit.h"

namespace Kest {

namespace YamlMessage {
constexpr const char kMultiDocument[] = "Multi-document YAML is not supported.";
constexpr const char kInvalidKey[] = "Invalid mapping key. Only string scalar keys are allowed. At line: %1 col: %2";
constexpr const char kSequenceKey[] = "Unexpected start of sequence. At line: %1 col: %2";
constexpr const char kMappingKey[] = "Unexpected start of mapping. At line: %1 col: %2";
constexpr const char kUnsupportedTag[] = "Unsupported YAML tag '%1'.";
constexpr const char kDuplicateAnchor[] = "Duplicate occurrence of anchor \"%1\". At line: %2 col: %3";
constexpr const char kCyclicAlias[] = "Cannot deserialize cyclic aliases. Alias \"%1\". At line: %2 col: %3";
constexpr const char kUndefinedAlias[] = "Undefined alias encountered: \"%1\". At line: %2 col: %3";
constexpr const char kParserError[] = "YAML parser error: %1. At line: %2 col: %3";
constexpr const char kTooDeep[] = "YAML nesting deeper than %1 levels is not supported. At line: %2 col: %3";
constexpr const char kAliasesTooLarge[] = "YAML aliases expand to more than %1 values. At line: %2 col: %3";
// Label and type names of the number messages of tagged scalars.
constexpr const char kNumberLabel[] = "yaml";
constexpr const char kSignedTypeName[] = "int64_t";
constexpr const char kUnsignedTypeName[] = "uint64_t";
constexpr const char kDoubleTypeName[] = "double";
}  // namespace YamlMessage

// Deepest nesting of sequences and mappings the reader accepts: the one limit
// of every reader of outside input.
constexpr size_t kMaxYamlDepth = kMaxNestingDepth;
// Most values (scalars and containers) that all aliases of one document may
// copy together. Aliases of aliases multiply: a few hundred bytes of nested
// aliases would otherwise expand to billions of values.
constexpr size_t kMaxYamlAliasValues = 1000000;

// Reads one YAML document of `length` bytes (UTF-8; need not be
// NUL-terminated). Empty input, or a document that is only a null, gives ok
// and an empty value.
//
// Untagged plain, literal and folded scalars resolve in this order: a null
// word ("", "~", "null", "Null", "NULL") leaves the value empty; a text that
// strtod reads whole, other than positive infinity, is a number - float when
// it has a fractional part or lies outside the 64-bit integer range, else
// unsigned when not below zero and signed when negative (decimal integer
// texts are read exactly, not through a double); a true/false word ("y",
// "yes", "on", ... in lower, capitalised and upper case) gives a bool;
// anything else is a string. Quoted scalars are always strings. The tags
// !!str, !!int, !!float and !!bool force a kind (number texts that do not
// read fail with the conversion messages, labelled "yaml"); any other scalar
// tag is refused. Tags on sequences and mappings are ignored.
//
// Mapping keys must be untagged or !!str scalars (an alias of a string scalar
// also serves). Anchors and aliases copy values; a repeated anchor, an alias
// of an enclosing node and an unknown alias fail. A second document fails, as
// do nesting deeper than kMaxYamlDepth (kTooDeep) and aliases that copy more
// than kMaxYamlAliasValues values in all (kAliasesTooLarge).
// Failures carry one of the YamlMessage texts: positions of the reader's own
// messages are counted from 1, those of kParserError are libyaml's problem
// position, counted from 0.
BindingResult ReadYaml(const char* text, size_t length);

// Convenience form of the above.
inline BindingResult ReadYaml(std::string_view text) { return ReadYaml(text.data(), text.size()); }

}  // namespace Kest

#endif  // QOR_SERIALIZATION_YAML_H
