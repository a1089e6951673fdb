#include "host/api_table.h"

namespace QorHost {

namespace {

std::string Text(const char *p) { return p == nullptr ? std::string() : std::string(p); }

std::vector<std::string> Tags(const char *const *tags, uint32_t count) {
    std::vector<std::string> out;
    if (tags == nullptr) return out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(Text(tags[i]));
    return out;
}

template <typename Record>
const void *Link(const Record &r) {
    return r.next;
}
const void *Link(const QorApiFunctionEntry &r) { return r.description.next; }

// The array's records must also be chained in array order, the last one
// holding a null link.
// A broken chain is reported as a warning: the arrays are still readable.
template <typename Record>
Status CheckChain(const Record *array, uint32_t count, const std::string &what, std::vector<std::string> *warnings) {
    if (count != 0 && array == nullptr) return Status::Error(what + ": count set but array missing");
    for (uint32_t i = 0; i < count; ++i) {
        const void *expected = i + 1 < count ? static_cast<const void *>(&array[i + 1]) : nullptr;
        if (Link(array[i]) != expected) {
            warnings->push_back(what + ": the link of record " + std::to_string(i) +
                                (expected ? " does not point to the next record" : " (the last) is not null"));
            break;
        }
    }
    return Status::Ok();
}

Status ReadFunction(const QorApiFunctionEntry &entry, FunctionInfo *out, std::vector<std::string> *warnings) {
    const QorHostFunctionDescription &d = entry.description;
    out->name = Text(d.name);
    out->nameSpace = Text(d.nameSpace);
    out->description = Text(d.description);
    out->help = Text(d.help);
    out->resultTypeCode = d.resultTypeCode;
    out->resultElementTypeCode = d.resultElementTypeCode;
    out->resultTypeName = Text(d.resultTypeName);
    out->threadSafe = d.threadSafe != 0;
    out->asyncTypeName = Text(d.asyncTypeName);
    out->tags = Tags(d.tags, d.tagCount);
    Status s = CheckChain(d.arguments, d.argumentCount, "arguments of " + out->name, warnings);
    if (!s.ok()) return s;
    const QorArgumentLocationEntry *location = entry.locations;
    for (uint32_t i = 0; i < d.argumentCount; ++i) {
        const QorHostArgumentDescription &a = d.arguments[i];
        ArgumentInfo info;
        info.name = Text(a.name);
        info.description = Text(a.description);
        info.typeCode = a.typeCode;
        info.elementTypeCode = a.elementTypeCode;
        info.typeName = Text(a.typeName);
        info.optional = a.optional != 0;
        if (location != nullptr) {
            info.location = location->location;
            location = location->next;
        }
        out->arguments.push_back(std::move(info));
    }
    out->path = Text(entry.path);
    out->method = entry.method;
    out->methodText = Text(entry.methodText);
    out->hasEndpoint = entry.endpoint != nullptr;
    out->entry = &entry;
    return Status::Ok();
}

} // namespace

Status ReadApiTable(const QorApiTable *table, ApiTableInfo *out) {
    *out = ApiTableInfo();
    if (table == nullptr) return Status::Ok();
    Status s = CheckChain(table->functions, table->functionCount, "functions", &out->warnings);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < table->functionCount; ++i) {
        FunctionInfo f;
        s = ReadFunction(table->functions[i], &f, &out->warnings);
        if (!s.ok()) return s;
        out->functions.push_back(std::move(f));
    }
    s = CheckChain(table->types, table->typeCount, "types", &out->warnings);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < table->typeCount; ++i) {
        const QorHostTypeDescription &t = table->types[i];
        TypeInfo info;
        info.name = Text(t.name);
        info.nameSpace = Text(t.nameSpace);
        info.size = t.size;
        info.description = Text(t.description);
        info.tags = Tags(t.tags, t.tagCount);
        if (t.fields != nullptr) {
            s = CheckChain(t.fields, t.memberCount, "fields of " + info.name, &out->warnings);
            if (!s.ok()) return s;
            for (uint32_t k = 0; k < t.memberCount; ++k) {
                const QorHostFieldDescription &f = t.fields[k];
                info.fields.push_back(FieldInfo{Text(f.name), Text(f.description), f.offset, f.typeCode,
                                                f.elementTypeCode, Text(f.typeName), f.optional != 0});
            }
        } else if (t.enumerators != nullptr) {
            s = CheckChain(t.enumerators, t.memberCount, "enumerators of " + info.name, &out->warnings);
            if (!s.ok()) return s;
            for (uint32_t k = 0; k < t.memberCount; ++k) {
                const QorHostEnumeratorDescription &e = t.enumerators[k];
                info.enumerators.push_back(EnumeratorInfo{Text(e.name), Text(e.description), e.value});
            }
        }
        out->types.push_back(std::move(info));
    }
    s = CheckChain(table->events, table->eventCount, "events", &out->warnings);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < table->eventCount; ++i) {
        const QorHostEventDescription &e = table->events[i];
        out->events.push_back(EventInfo{Text(e.name), Text(e.nameSpace), Text(e.payloadTypeName),
                                        Text(e.description), Tags(e.tags, e.tagCount)});
    }
    return Status::Ok();
}

const char *TypeCodeName(uint32_t code) {
    static const char *const kNames[] = {"",       "bool",   "int8",   "uint8", "int16",  "uint16", "int32",
                                         "uint32", "int64",  "uint64", "float", "double", "string", "object",
                                         "blob",   "vector", "enum",   "struct", "callback", "map"};
    return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "";
}

const char *ArgumentLocationName(uint32_t location) {
    switch (location) {
    case QOR_ARGUMENT_ANYWHERE: return "anywhere";
    case QOR_ARGUMENT_QUERY: return "query";
    case QOR_ARGUMENT_PATH: return "path";
    case QOR_ARGUMENT_HOST: return "host";
    case QOR_ARGUMENT_HEADER: return "header";
    case QOR_ARGUMENT_BODY: return "body";
    default: return "";
    }
}

} // namespace QorHost
