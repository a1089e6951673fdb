// Login data: the client system states and the login data packet, kept as the
// namespaces "ClientSystemStates" and "LoginDataPacket".
#ifndef QOR_PLATFORM_CONFIG_LOGIN_DATA_H
#define QOR_PLATFORM_CONFIG_LOGIN_DATA_H

#include "binding/binding_property.h"
#include "platform_config/namespace_store.h"

namespace Kest {

// A client system states notification: "ClientSystemStates" becomes `states`
// exactly as received (the empty value included); the change is announced and
// the login data marked as arrived.
void ApplyClientSystemStates(NamespaceStore& store, const BindingProperty& states);

// A login data packet (`packet` is the resource event's data; the empty value
// for a Delete): "ClientSystemStates" becomes the packet's "clientSystemStates"
// member (the empty value when absent); every other member except the excluded
// ones is copied into "LoginDataPacket", which is made a structure if needed
// and keeps members earlier packets brought. The change is announced and the
// login data marked as arrived.
void ApplyLoginDataPacket(NamespaceStore& store, const BindingProperty& packet);

// Whether a login data packet member never reaches "LoginDataPacket"
// (exact, case-sensitive names).
bool IsExcludedLoginMember(std::string_view name);

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_LOGIN_DATA_H
