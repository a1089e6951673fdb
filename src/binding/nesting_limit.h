// The deepest nesting of containers that any reader of outside input accepts
// (JSON, YAML, MessagePack, host value trees, JSON held in strings). Deeper
// input is refused with an error that names the limit, as soon as the reader
// reaches it, so the work and memory spent on hostile input stay proportional
// to what was read. Values built by code may nest deeper; every walk over a
// value is iterative.
#ifndef QOR_BINDING_NESTING_LIMIT_H
#define QOR_BINDING_NESTING_LIMIT_H

#include <cstddef>

namespace Kest {

constexpr size_t kMaxNestingDepth = 1000;

}  // namespace Kest

#endif  // QOR_BINDING_NESTING_LIMIT_H
