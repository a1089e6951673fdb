// Every fixed text of the configuration plug-in: resource paths, LCDS class
// names, namespace and member names, user-facing messages and log lines.
// Other hosts and plug-ins match these byte for byte.
#ifndef QOR_PLATFORM_CONFIG_CONFIG_TEXTS_H
#define QOR_PLATFORM_CONFIG_CONFIG_TEXTS_H

namespace Kest {
namespace ConfigText {

// The plug-in's short name.
constexpr char kShortName[] = "qor-platform-config";

// Resource paths and templates (positional placeholders).
constexpr char kNamespacesPath[] = "/qor-platform-config/v1/namespaces";
constexpr char kNamespacePathTemplate[] = "/qor-platform-config/v1/namespaces/{ns}";
constexpr char kNamespaceKeyPathTemplate[] = "/qor-platform-config/v1/namespaces/{ns}/{key}";
constexpr char kReadinessPath[] = "/qor-platform-config/v1/initial-configuration-complete";
constexpr char kLoginDataPacketPath[] = "/qor-login/v1/login-data-packet";

// LCDS classes and the record type bound to the first.
constexpr char kDynamicConfigClass[] =
    "com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification";
constexpr char kClientSystemStatesClass[] =
    "com.kestworks.platform.systemstate.ClientSystemStatesNotification";
constexpr char kDynamicConfigTypeName[] = "ClientDynamicConfig";
constexpr char kConfigsField[] = "configs";
constexpr char kDeltaField[] = "delta";
constexpr char kCompressedField[] = "compressed";

// Namespaces filled from login data, and the packet member they come from.
constexpr char kClientSystemStatesNamespace[] = "ClientSystemStates";
constexpr char kLoginDataPacketNamespace[] = "LoginDataPacket";
constexpr char kClientSystemStatesMember[] = "clientSystemStates";

// Members of the login data packet that never reach "LoginDataPacket".
constexpr const char* kExcludedLoginMembers[] = {
    "allSummonerData",
    "bingeData",
    "bingeIsPlayerInBingePreventionWindow",
    "bingeMinutesRemaining",
    "bingePreventionSystemEnabledForClient",
    "clientSystemStates",
    "reconnectInfo",
    "summonerCatalog",
};

// Prefix of a top-level payload member whose keys override another namespace.
constexpr char kOverridePrefix[] = "UlmOverride";

// Handler errors (positional placeholders).
constexpr char kNamespaceNotFound[] = "Could not find the namespace \"%1\"";
constexpr char kKeyNotFound[] = "Could not find the key \"%1\":\"%2\"";

// Log lines (printf placeholders).
constexpr char kLogDecompressFailed[] =
    "Failed to decompress ClientDynamicConfig payload, zlib returned %d";
constexpr char kLogVerboseFlags[] = "Verbose Dynamic Config: delta = %s, compressed = %s";
constexpr char kLogVerbosePayload[] = "Verbose Dynamic Config (base64): %s";
constexpr char kLogDeserializeFailed[] = "Failed to deserialize dynamic client config: %s";
// Failures the notification path survives with the store unchanged (an
// allocation failure, a container's length limit).
constexpr char kLogUpdateFailed[] = "Failed to update the configuration store, it is unchanged: %s";
constexpr char kLogApplyFailed[] = "Failed to read dynamic client config, the store is unchanged: %s";
constexpr char kLogAnnounceFailed[] = "Failed to announce configuration changes: %s";
constexpr char kLogLoginDataFailed[] = "Failed to apply login data, the store is unchanged: %s";
constexpr char kLogTopLevelNotStructure[] =
    "Top level element of dynamic client config data was not a structure.";
constexpr char kLogNamespaceNotStructure[] =
    "Namespace element \"%s\" of dynamic client config data was not a structure.";
constexpr char kLogNamespaceCreated[] = "Namespace created: %s";
constexpr char kLogNamespaceUpdated[] = "Namespace updated: %s";
constexpr char kLogNamespaceDeleted[] = "Namespace deleted: %s";
constexpr char kLogNamespacesUpdated[] = "Namespaces updated";
constexpr char kLogNothingUpdated[] = "Received update, but no keys were updated";
constexpr char kLogInitialConfigurationComplete[] = "Initial configuration complete";
constexpr char kLogHandleClientSystemStates[] = "PlatformConfigPlugin::HandleClientSystemStates()";
constexpr char kLogHandleClientSystemStatesInternal[] =
    "PlatformConfigPlugin::HandleClientSystemStatesInternal()";
constexpr char kLogHandleLoginDataPacket[] = "PlatformConfigPlugin::HandleLoginDataPacket()";

// Trace-only messages (handed to the trace hook, which writes nothing).
constexpr char kTraceKeyCreated[] = "Key created: %s";
constexpr char kTraceKeyUpdated[] = "Key updated: %s";
constexpr char kTraceKeyDeleted[] = "Key deleted: %s";

// The verbose payload dump is cut into pieces of at most this many characters.
constexpr unsigned kVerbosePieceLength = 2048;

}  // namespace ConfigText
}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_CONFIG_TEXTS_H
