// Where a function parameter may be bound from, one code per parameter.
#ifndef QOR_DISPATCH_ARGUMENT_LOCATION_H
#define QOR_DISPATCH_ARGUMENT_LOCATION_H

#include <cstdint>

namespace Kest {

enum ArgumentLocation : uint32_t {
  kArgumentAnywhere = 0,  // no restriction
  kArgumentQuery = 1,
  kArgumentPath = 2,      // a route placeholder
  kArgumentHost = 3,      // described to the host only; dispatch binds nothing from it
  kArgumentHeader = 4,
  kArgumentBody = 5,
};

// The code as the host receives it: 1..5 unchanged, anything else 0.
inline uint32_t ExportedArgumentLocation(uint32_t location) {
  return (location >= kArgumentQuery && location <= kArgumentBody) ? location
                                                                   : static_cast<uint32_t>(kArgumentAnywhere);
}

}  // namespace Kest

#endif  // QOR_DISPATCH_ARGUMENT_LOCATION_H
