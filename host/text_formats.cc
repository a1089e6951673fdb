#include "host/text_formats.h"

#include <yaml.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "rapidjson/error/en.h"
#include "rapidjson/prettywriter.h"
#include "rapidjson/reader.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

namespace QorHost {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// SAX handler that builds a Value; containers are kept on a stack.
class JsonBuilder {
public:
    bool Null() { return Add(Value()); }
    bool Bool(bool b) { return Add(Value::Bool(b)); }
    bool Int(int i) { return Add(Value::Signed(i)); }
    bool Uint(unsigned u) { return Add(Value::Signed(static_cast<int64_t>(u))); }
    bool Int64(int64_t i) { return Add(Value::Signed(i)); }
    bool Uint64(uint64_t u) {
        if (u <= static_cast<uint64_t>(INT64_MAX)) return Add(Value::Signed(static_cast<int64_t>(u)));
        return Add(Value::Unsigned(u));
    }
    bool Double(double d) { return Add(Value::Float(d)); }
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return false; }
    bool String(const char *s, rapidjson::SizeType n, bool) { return Add(Value::String(std::string(s, n))); }
    bool StartObject() {
        stack_.push_back(Frame{Value::Object(), std::string()});
        return true;
    }
    bool Key(const char *s, rapidjson::SizeType n, bool) {
        stack_.back().key.assign(s, n);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() {
        stack_.push_back(Frame{Value::Array(), std::string()});
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    Value &root() { return root_; }

private:
    struct Frame {
        Value value;
        std::string key;
    };

    bool Add(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
        } else if (stack_.back().value.kind() == Value::Kind::kObject) {
            stack_.back().value.Set(stack_.back().key, std::move(v));
        } else {
            stack_.back().value.Push(std::move(v));
        }
        return true;
    }

    bool Close() {
        Value v = std::move(stack_.back().value);
        stack_.pop_back();
        return Add(std::move(v));
    }

    std::vector<Frame> stack_;
    Value root_;
};

template <typename Writer>
void Write(const Value &v, Writer *w) {
    switch (v.kind()) {
    case Value::Kind::kNull: w->Null(); break;
    case Value::Kind::kBool: w->Bool(v.as_bool()); break;
    case Value::Kind::kSigned: w->Int64(v.as_signed()); break;
    case Value::Kind::kUnsigned: w->Uint64(v.as_unsigned()); break;
    case Value::Kind::kFloat:
        if (std::isfinite(v.as_float())) {
            w->Double(v.as_float());
        } else {
            w->Null();
        }
        break;
    case Value::Kind::kString:
        w->String(v.as_string().data(), static_cast<rapidjson::SizeType>(v.as_string().size()));
        break;
    case Value::Kind::kBlob: {
        std::string text = Base64Encode(v.as_string());
        w->String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        break;
    }
    case Value::Kind::kArray:
        w->StartArray();
        for (const Value &item : v.items()) Write(item, w);
        w->EndArray();
        break;
    case Value::Kind::kObject:
        w->StartObject();
        for (const Member &m : v.members()) {
            w->Key(m.name.data(), static_cast<rapidjson::SizeType>(m.name.size()));
            Write(m.value, w);
        }
        w->EndObject();
        break;
    }
}

// ---- YAML

bool IsInteger(const std::string &s, Value *out) {
    if (s.empty()) return false;
    const char *begin = s.c_str();
    char *end = nullptr;
    errno = 0;
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    bool octal = s.size() > 2 && s[0] == '0' && s[1] == 'o';
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool ok = std::isdigit(static_cast<unsigned char>(c)) || (i == 0 && (c == '-' || c == '+')) ||
                  (hex && (i == 1 || std::isxdigit(static_cast<unsigned char>(c)))) || (octal && i == 1);
        if (!ok) return false;
    }
    if (octal) {
        unsigned long long u = std::strtoull(begin + 2, &end, 8);
        if (errno != 0 || *end != '\0') return false;
        *out = Value::Signed(static_cast<int64_t>(u));
        return true;
    }
    if (s[0] != '-') {
        unsigned long long u = std::strtoull(begin, &end, hex ? 16 : 10);
        if (errno != 0 || *end != '\0') return false;
        *out = u <= static_cast<unsigned long long>(INT64_MAX) ? Value::Signed(static_cast<int64_t>(u))
                                                               : Value::Unsigned(u);
        return true;
    }
    long long i = std::strtoll(begin, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = Value::Signed(i);
    return true;
}

bool IsFloat(const std::string &s, Value *out) {
    if (s == ".inf" || s == "+.inf" || s == ".Inf" || s == "+.Inf") {
        *out = Value::Float(HUGE_VAL);
        return true;
    }
    if (s == "-.inf" || s == "-.Inf") {
        *out = Value::Float(-HUGE_VAL);
        return true;
    }
    if (s == ".nan" || s == ".NaN") {
        *out = Value::Float(NAN);
        return true;
    }
    bool digit = false;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') {
            return false;
        }
    }
    if (!digit) return false;
    char *end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (*end != '\0') return false;
    *out = Value::Float(d);
    return true;
}

Value ResolvePlain(const std::string &s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value();
    if (s == "true" || s == "True" || s == "TRUE") return Value::Bool(true);
    if (s == "false" || s == "False" || s == "FALSE") return Value::Bool(false);
    Value v;
    if (IsInteger(s, &v) || IsFloat(s, &v)) return v;
    return Value::String(s);
}

class YamlReader {
public:
    explicit YamlReader(const std::string &text) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    }
    ~YamlReader() { yaml_parser_delete(&parser_); }

    Status Read(Value *out) {
        // Stream start, document start (or an empty stream).
        for (;;) {
            yaml_event_t event;
            if (!Next(&event)) return error_;
            yaml_event_type_t type = event.type;
            yaml_event_delete(&event);
            if (type == YAML_STREAM_END_EVENT) {
                *out = Value();
                return Status::Ok();
            }
            if (type == YAML_DOCUMENT_START_EVENT) break;
        }
        yaml_event_t event;
        if (!Next(&event)) return error_;
        Status s = Node(&event, out);
        return s;
    }

private:
    bool Next(yaml_event_t *event) {
        if (!yaml_parser_parse(&parser_, event)) {
            std::ostringstream msg;
            msg << "YAML error at line " << parser_.problem_mark.line + 1 << ", column "
                << parser_.problem_mark.column + 1 << ": " << (parser_.problem ? parser_.problem : "parse error");
            error_ = Status::Error(msg.str());
            return false;
        }
        return true;
    }

    static std::string Anchor(const yaml_char_t *a) {
        return a == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(a));
    }

    // Consumes `event` (already parsed) and the events of its node.
    Status Node(yaml_event_t *event, Value *out) {
        switch (event->type) {
        case YAML_ALIAS_EVENT: {
            std::string name = Anchor(event->data.alias.anchor);
            yaml_event_delete(event);
            auto it = anchors_.find(name);
            if (it == anchors_.end()) return Status::Error("YAML error: unknown alias *" + name);
            *out = it->second;
            return Status::Ok();
        }
        case YAML_SCALAR_EVENT: {
            std::string text(reinterpret_cast<const char *>(event->data.scalar.value), event->data.scalar.length);
            bool plain = event->data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
            std::string anchor = Anchor(event->data.scalar.anchor);
            yaml_event_delete(event);
            *out = plain ? ResolvePlain(text) : Value::String(text);
            if (!anchor.empty()) anchors_[anchor] = *out;
            return Status::Ok();
        }
        case YAML_SEQUENCE_START_EVENT: {
            std::string anchor = Anchor(event->data.sequence_start.anchor);
            yaml_event_delete(event);
            Value array = Value::Array();
            for (;;) {
                yaml_event_t next;
                if (!Next(&next)) return error_;
                if (next.type == YAML_SEQUENCE_END_EVENT) {
                    yaml_event_delete(&next);
                    break;
                }
                Value item;
                Status s = Node(&next, &item);
                if (!s.ok()) return s;
                array.Push(std::move(item));
            }
            *out = std::move(array);
            if (!anchor.empty()) anchors_[anchor] = *out;
            return Status::Ok();
        }
        case YAML_MAPPING_START_EVENT: {
            std::string anchor = Anchor(event->data.mapping_start.anchor);
            yaml_event_delete(event);
            Value object = Value::Object();
            for (;;) {
                yaml_event_t next;
                if (!Next(&next)) return error_;
                if (next.type == YAML_MAPPING_END_EVENT) {
                    yaml_event_delete(&next);
                    break;
                }
                Value key;
                Status s = Node(&next, &key);
                if (!s.ok()) return s;
                std::string name;
                switch (key.kind()) {
                case Value::Kind::kString: name = key.as_string(); break;
                case Value::Kind::kNull: name = ""; break;
                case Value::Kind::kObject:
                case Value::Kind::kArray: return Status::Error("YAML error: only scalar mapping keys are supported");
                default: name = ToJson(key); break;
                }
                yaml_event_t valueEvent;
                if (!Next(&valueEvent)) return error_;
                Value v;
                s = Node(&valueEvent, &v);
                if (!s.ok()) return s;
                object.Set(name, std::move(v));
            }
            *out = std::move(object);
            if (!anchor.empty()) anchors_[anchor] = *out;
            return Status::Ok();
        }
        default:
            yaml_event_delete(event);
            return Status::Error("YAML error: unexpected event");
        }
    }

    yaml_parser_t parser_;
    Status error_;
    std::map<std::string, Value> anchors_;
};

} // namespace

Status ParseJson(const std::string &text, Value *out) {
    JsonBuilder builder;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    rapidjson::ParseResult result = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, builder);
    if (!result) {
        return Status::Error(std::string("JSON error at offset ") + std::to_string(result.Offset()) + ": " +
                             rapidjson::GetParseError_En(result.Code()));
    }
    size_t end = stream.Tell();
    while (end < text.size() && std::strchr(" \t\r\n", text[end]) != nullptr && text[end] != '\0') ++end;
    if (end != text.size()) {
        return Status::Error("JSON error at offset " + std::to_string(end) + ": The document root must not be followed by other values.");
    }
    *out = std::move(builder.root());
    return Status::Ok();
}

std::string ToJson(const Value &value, bool pretty) {
    rapidjson::StringBuffer buffer;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 4);
        Write(value, &writer);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        Write(value, &writer);
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

Status ParseYaml(const std::string &text, Value *out) {
    YamlReader reader(text);
    Value v;
    Status s = reader.Read(&v);
    if (!s.ok()) return s;
    *out = std::move(v);
    return Status::Ok();
}

std::string Base64Encode(const std::string &bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned b0 = at(i), b1 = at(i + 1), b2 = at(i + 2);
        out += kBase64Alphabet[b0 >> 2];
        out += kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += kBase64Alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out += kBase64Alphabet[b2 & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned b0 = at(i);
        out += kBase64Alphabet[b0 >> 2];
        out += kBase64Alphabet[(b0 & 3) << 4];
        out += "==";
    } else if (rest == 2) {
        unsigned b0 = at(i), b1 = at(i + 1);
        out += kBase64Alphabet[b0 >> 2];
        out += kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += kBase64Alphabet[(b1 & 15) << 2];
        out += '=';
    }
    return out;
}

Status Gzip(const std::string &text, std::string *out) {
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    // Window bits 15 + 16: a gzip wrapper rather than zlib's own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return Status::Error("gzip: deflateInit2 failed");
    }
    // The header names no operating system (zlib would write the one it was
    // built for), so the same text compresses to the same bytes on every host.
    gz_header header;
    std::memset(&header, 0, sizeof(header));
    header.os = 255;
    deflateSetHeader(&z, &header);
    std::string result;
    result.resize(deflateBound(&z, static_cast<uLong>(text.size())) + 32);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(&result[0]);
    z.avail_out = static_cast<uInt>(result.size());
    int rc = deflate(&z, Z_FINISH);
    size_t produced = result.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return Status::Error("gzip: deflate failed with " + std::to_string(rc));
    result.resize(produced);
    *out = std::move(result);
    return Status::Ok();
}

Status GzipBase64(const std::string &text, std::string *out) {
    std::string compressed;
    Status s = Gzip(text, &compressed);
    if (!s.ok()) return s;
    *out = Base64Encode(compressed);
    return Status::Ok();
}

Status ReadFile(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::Error("Cannot read file " + path + ": " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return Status::Error("Cannot read file " + path);
    *out = buffer.str();
    return Status::Ok();
}

Status ParseDocument(const std::string &text, const std::string &pathHint, Value *out) {
    auto ends_with = [&](const char *suffix) {
        size_t n = std::strlen(suffix);
        return pathHint.size() >= n && pathHint.compare(pathHint.size() - n, n, suffix) == 0;
    };
    size_t first = text.find_first_not_of(" \t\r\n");
    bool json = ends_with(".json") ||
                (!ends_with(".yaml") && !ends_with(".yml") && first != std::string::npos &&
                 (text[first] == '{' || text[first] == '['));
    return json ? ParseJson(text, out) : ParseYaml(text, out);
}

} // namespace QorHost
