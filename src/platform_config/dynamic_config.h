// Server-pushed dynamic configuration: the message record and its application
// to the namespace store.
#ifndef QOR_PLATFORM_CONFIG_DYNAMIC_CONFIG_H
#define QOR_PLATFORM_CONFIG_DYNAMIC_CONFIG_H

#include <cstddef>
#include <string>

#include "platform_config/inflate.h"
#include "platform_config/namespace_store.h"

namespace Kest {

// The body of a dynamic configuration notification. Fields keep this order
// and layout: the type registry describes them by offset.
struct ClientDynamicConfig {
  // JSON text, or when `compressed`, base64 text of a gzip stream of it.
  std::string configs;
  // true: merge into the store; false: replace it.
  bool delta = false;
  bool compressed = false;
};

// Applies one notification to `store`:
//  - a compressed payload is base64-decoded (up to the first character outside
//    the alphabet) and inflated (output capped at `inflateLimit`); on failure
//    an ERROR line names the zlib status and the undecoded text is parsed
//    instead, which normally fails;
//  - the flags and the payload (base64, in pieces of at most 2048 characters)
//    are logged;
//  - the text (up to its first NUL) is parsed as JSON; a parse error is
//    logged and leaves the store untouched;
//  - a full update keeps only "ClientSystemStates" and "LoginDataPacket"
//    (present afterwards, as the empty value when they were missing); a top
//    level that is not a structure is logged and stops here, unannounced;
//  - every top-level structure member is written into the namespace it names,
//    key by key; "UlmOverride<ns>" members write into <ns> and win over <ns>'s
//    own keys; a string value "[...]" that parses as JSON to a non-empty value
//    is stored parsed; other members are logged and skipped;
//  - the change is announced and the dynamic configuration marked as arrived.
void ApplyDynamicConfig(NamespaceStore& store, ClientDynamicConfig config,
                        size_t inflateLimit = kDefaultInflateLimit);

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_DYNAMIC_CONFIG_H
