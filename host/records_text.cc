/*
 * Renders API tables and host records in two forms: a readable multi-line report and Value objects
 * for machine output. A local helper builds type text from a type code, an element code and a type
 * name, and both forms use it, so a function's result reads the same in each. Each record
 * converter builds one object tagged by its "type" member and leaves out optional members that are
 * empty or unset.
 */
#include "host/records_text.h"

#include "host/http_method.h"

namespace QorHost {

namespace {

// Unknown codes print as "?" and the number. Container codes add the element in angle brackets,
// taken from typeName when given and else from the element code; enum and struct codes add the
// type name after a space; every other code is its name alone.
std::string TypeText(uint32_t code, uint32_t elementCode, const std::string &typeName) {
    std::string name = TypeCodeName(code);
    if (name.empty()) name = "?" + std::to_string(code);
    switch (code) {
    case 15:  // vector
    case 19:  // map
    {
        std::string element = typeName.empty() ? std::string(TypeCodeName(elementCode)) : typeName;
        return name + "<" + element + ">";
    }
    case 16:  // enum
    case 17:  // struct
        return name + " " + typeName;
    default: return name;
    }
}

// Returns "" for no tags, else the tags after a leading space, such as " [a, b]", so callers can
// append it unconditionally.
std::string Tags(const std::vector<std::string> &tags) {
    if (tags.empty()) return std::string();
    std::string out = " [";
    for (size_t i = 0; i < tags.size(); ++i) out += (i ? ", " : "") + tags[i];
    return out + "]";
}

} // namespace

std::string DescribeApi(const ApiTableInfo &api) {
    std::string out;
    out += "Functions (" + std::to_string(api.functions.size()) + "):\n";
    for (const FunctionInfo &f : api.functions) {
        // Method code 0 means any method and prints as ANY; other codes go through MethodText
        // together with the method's text.
        std::string method = f.method == 0 ? "ANY" : MethodText(f.method, f.methodText);
        out += "  " + method + " " + (f.path.empty() ? "(no path)" : f.path) + "  " + f.name + " -> " +
               TypeText(f.resultTypeCode, f.resultElementTypeCode, f.resultTypeName) +
               (f.threadSafe ? ", thread-safe" : "") + (f.hasEndpoint ? "" : ", no endpoint") + Tags(f.tags) + "\n";
        if (!f.description.empty()) out += "      " + f.description + "\n";
        for (const ArgumentInfo &a : f.arguments) {
            out += "      " + a.name + ": " + TypeText(a.typeCode, a.elementTypeCode, a.typeName) + " (" +
                   ArgumentLocationName(a.location) + (a.optional ? ", optional" : "") + ")" +
                   (a.description.empty() ? "" : " - " + a.description) + "\n";
        }
    }
    out += "Types (" + std::to_string(api.types.size()) + "):\n";
    for (const TypeInfo &t : api.types) {
        // A type counts as an enum only with enumerators and no fields; one with neither is listed
        // as a struct.
        bool isEnum = t.fields.empty() && !t.enumerators.empty();
        out += std::string("  ") + (isEnum ? "enum " : "struct ") + t.name + " (" + t.nameSpace + ", " +
               std::to_string(t.size) + " bytes)" + Tags(t.tags) + (t.description.empty() ? "" : ": " + t.description) +
               "\n";
        for (const FieldInfo &f : t.fields) {
            out += "      " + f.name + ": " + TypeText(f.typeCode, f.elementTypeCode, f.typeName) + " @" +
                   std::to_string(f.offset) + (f.optional ? " (optional)" : "") + "\n";
        }
        for (const EnumeratorInfo &e : t.enumerators) {
            out += "      " + e.name + " = " + std::to_string(e.value) + "\n";
        }
    }
    out += "Events (" + std::to_string(api.events.size()) + "):\n";
    for (const EventInfo &e : api.events) {
        out += "  " + e.name + " (" + e.payloadTypeName + ")" + Tags(e.tags) +
               (e.description.empty() ? "" : ": " + e.description) + "\n";
    }
    for (const std::string &w : api.warnings) out += "Warning: " + w + "\n";
    return out;
}

Value ApiToValue(const ApiTableInfo &api) {
    // Only functions are converted; the table's types, events and warnings are not part of this
    // object.
    Value functions = Value::Array();
    for (const FunctionInfo &f : api.functions) {
        Value arguments = Value::Array();
        for (const ArgumentInfo &a : f.arguments) {
            Value argument = Value::Object();
            argument.Set("name", Value::String(a.name));
            argument.Set("type", Value::String(TypeText(a.typeCode, a.elementTypeCode, a.typeName)));
            argument.Set("location", Value::String(ArgumentLocationName(a.location)));
            argument.Set("optional", Value::Bool(a.optional));
            argument.Set("description", Value::String(a.description));
            arguments.Push(argument);
        }
        Value function = Value::Object();
        function.Set("name", Value::String(f.name));
        function.Set("method", Value::String(f.method == 0 ? "ANY" : MethodText(f.method, f.methodText)));
        function.Set("path", Value::String(f.path));
        function.Set("result", Value::String(TypeText(f.resultTypeCode, f.resultElementTypeCode, f.resultTypeName)));
        function.Set("description", Value::String(f.description));
        function.Set("threadSafe", Value::Bool(f.threadSafe));
        function.Set("endpoint", Value::Bool(f.hasEndpoint));
        function.Set("arguments", arguments);
        functions.Push(function);
    }
    Value v = Value::Object();
    v.Set("functions", functions);
    return v;
}

std::string LogLevelName(int32_t level) {
    switch (level) {
    case 0: return "OKAY";
    case 1: return "WARN";
    case 2: return "ERROR";
    case 3: return "ALWAYS";
    // Levels outside 0 to 3 still get a name, for example 7 becomes "LEVEL7".
    default: return "LEVEL" + std::to_string(level);
    }
}

Value EventToValue(const EventRecord &record) {
    Value v = Value::Object();
    v.Set("type", Value::String("event"));
    v.Set("name", Value::String(record.name));
    v.Set("word", Value::Unsigned(record.word));
    v.Set("publisher", Value::Unsigned(record.publisher));
    v.Set("payload", record.payload);
    // The payload member is set even when its conversion failed; payloadError is added beside it
    // with the failure text.
    if (!record.payloadConversion.ok()) v.Set("payloadError", Value::String(record.payloadConversion.message()));
    return v;
}

Value LogToValue(const LogRecord &record) {
    Value v = Value::Object();
    v.Set("type", Value::String("log"));
    v.Set("level", Value::String(LogLevelName(record.level)));
    v.Set("message", Value::String(record.message));
    return v;
}

Value RequestToValue(const RequestRecord &record) {
    Value v = Value::Object();
    v.Set("type", Value::String("request"));
    v.Set("method", Value::String(MethodText(record.method, record.methodText)));
    v.Set("target", Value::String(record.target));
    v.Set("status", Value::Unsigned(record.status));
    // An empty error means none, so the member is left out.
    if (!record.error.empty()) v.Set("error", Value::String(record.error));
    return v;
}

Value ResponseToValue(const Response &response, size_t step) {
    Value v = Value::Object();
    v.Set("type", Value::String("response"));
    // Step 0 stands for no scenario step, so no step member is written.
    if (step != 0) v.Set("step", Value::Unsigned(step));
    v.Set("status", Value::Unsigned(response.EffectiveStatus()));
    if (response.failed) v.Set("error", Value::String(response.error));
    // A streamed response carries its raw text in body, any other its Value in value, never both.
    if (response.streamed) {
        v.Set("body", Value::String(response.streamBody));
    } else {
        v.Set("value", response.value);
    }
    if (!response.contentType.empty()) v.Set("contentType", Value::String(response.contentType));
    if (!response.headers.empty()) {
        Value headers = Value::Object();
        for (const Header &h : response.headers) headers.Set(h.name, Value::String(h.value));
        v.Set("headers", headers);
    }
    if (!response.function.empty()) v.Set("function", Value::String(response.function));
    return v;
}

} // namespace QorHost
