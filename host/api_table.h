// A host-side copy of a plug-in's API table, read once after the handshake:
// functions with their endpoint data, types with fields or enumerators, and
// events. Reading walks the contiguous arrays by count; the chained `next`
// words are checked against the arrays and a mismatch becomes a warning.
#ifndef QOR_HOST_API_TABLE_H
#define QOR_HOST_API_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/status.h"
#include "qor/plugin_api.h"

namespace QorHost {

struct ArgumentInfo {
    std::string name;
    std::string description;
    uint32_t typeCode = 0;
    uint32_t elementTypeCode = 0;
    std::string typeName;
    bool optional = false;
    uint32_t location = QOR_ARGUMENT_ANYWHERE;
};

struct FunctionInfo {
    std::string name;
    std::string nameSpace;
    std::string description;
    std::string help;
    uint32_t resultTypeCode = 0;
    uint32_t resultElementTypeCode = 0;
    std::string resultTypeName;
    bool threadSafe = false;
    std::string asyncTypeName;
    std::vector<std::string> tags;
    std::vector<ArgumentInfo> arguments;
    // Endpoint data.
    std::string path;
    uint32_t method = QOR_HTTP_NONE;
    std::string methodText;
    bool hasEndpoint = false;
    // The entry in the plug-in's table, used to call the endpoint; valid
    // while the plug-in is loaded.
    const QorApiFunctionEntry *entry = nullptr;
};

struct FieldInfo {
    std::string name;
    std::string description;
    uint32_t offset = 0;
    uint32_t typeCode = 0;
    uint32_t elementTypeCode = 0;
    std::string typeName;
    bool optional = false;
};

struct EnumeratorInfo {
    std::string name;
    std::string description;
    int32_t value = 0;
};

struct TypeInfo {
    std::string name;
    std::string nameSpace;
    uint32_t size = 0;
    std::string description;
    std::vector<std::string> tags;
    std::vector<FieldInfo> fields;
    std::vector<EnumeratorInfo> enumerators;
};

struct EventInfo {
    std::string name;
    std::string nameSpace;
    std::string payloadTypeName;
    std::string description;
    std::vector<std::string> tags;
};

struct ApiTableInfo {
    std::vector<FunctionInfo> functions;
    std::vector<TypeInfo> types;
    std::vector<EventInfo> events;
    // Inconsistencies that did not stop reading (broken chain links).
    std::vector<std::string> warnings;
};

// Reads `table` (may be null: an empty description). Fails when a count
// is set with a null array.
Status ReadApiTable(const QorApiTable *table, ApiTableInfo *out);

// "bool", "int8", ..., "map" for codes 1 to 19, else "".
const char *TypeCodeName(uint32_t code);
// "anywhere", "query", "path", "host", "header", "body", else "".
const char *ArgumentLocationName(uint32_t location);

} // namespace QorHost

#endif
