// Conversion between the host's Value and the QorHostValue record that
// crosses the boundary.
//
// Ownership: a QorHostValue built by ToHostValue belongs to the host. Every
// buffer in it (owned strings and blobs, collection and structure arrays,
// entry names) comes from malloc, and only FreeHostValue may release it. A
// QorHostValue received from the plug-in is only read (FromHostValue copies
// it) and never freed here.
#ifndef QOR_HOST_HOST_VALUE_BRIDGE_H
#define QOR_HOST_HOST_VALUE_BRIDGE_H

#include <string>

#include "host/status.h"
#include "host/value.h"
#include "qor/plugin_api.h"

namespace QorHost {

// Builds an owned record: strings become owned strings (type 6), blobs owned
// blobs (8), arrays collections (9), objects structures (10) whose entries
// own their names. Null becomes type 0.
QorHostValue ToHostValue(const Value &value);

// Releases everything ToHostValue allocated and resets the record to type 0.
// Calling it on a type-0 record does nothing.
void FreeHostValue(QorHostValue *value);

// Copies a record of any type 0 to 10 into *out. A type code above 10
// anywhere in the tree fails with a message naming the code; *out is then
// left null.
Status FromHostValue(const QorHostValue &value, Value *out);

// Display name of a record's type code ("owned string", "structure", ...).
const char *HostValueTypeName(uint32_t type);

} // namespace QorHost

#endif
