#include "host/host_value_bridge.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace QorHost {

namespace {

void *Allocate(size_t size) {
    void *p = std::calloc(size == 0 ? 1 : size, 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

char *CopyText(const std::string &text) {
    char *p = static_cast<char *>(Allocate(text.size() + 1));
    std::memcpy(p, text.data(), text.size());
    return p;
}

void Fill(const Value &value, QorHostValue *out) {
    std::memset(out, 0, sizeof(*out));
    switch (value.kind()) {
    case Value::Kind::kNull: out->type = QOR_HOST_VALUE_NONE; break;
    case Value::Kind::kBool:
        out->type = QOR_HOST_VALUE_BOOL;
        out->payload.boolean = value.as_bool() ? 1 : 0;
        break;
    case Value::Kind::kSigned:
        out->type = QOR_HOST_VALUE_SIGNED;
        out->payload.i64 = value.as_signed();
        break;
    case Value::Kind::kUnsigned:
        out->type = QOR_HOST_VALUE_UNSIGNED;
        out->payload.u64 = value.as_unsigned();
        break;
    case Value::Kind::kFloat:
        out->type = QOR_HOST_VALUE_FLOAT;
        out->payload.f64 = value.as_float();
        break;
    case Value::Kind::kString:
        out->type = QOR_HOST_VALUE_OWNED_STRING;
        out->payload.string.text = CopyText(value.as_string());
        out->payload.string.length = static_cast<uint32_t>(value.as_string().size());
        break;
    case Value::Kind::kBlob: {
        const std::string &bytes = value.as_string();
        uint8_t *data = static_cast<uint8_t *>(Allocate(bytes.size()));
        std::memcpy(data, bytes.data(), bytes.size());
        out->type = QOR_HOST_VALUE_OWNED_BLOB;
        out->payload.blob.data = data;
        out->payload.blob.size = static_cast<uint32_t>(bytes.size());
        break;
    }
    case Value::Kind::kArray: {
        const auto &items = value.items();
        auto *array = static_cast<QorHostValue *>(Allocate(items.size() * sizeof(QorHostValue)));
        out->type = QOR_HOST_VALUE_COLLECTION;
        out->payload.collection.items = array;
        out->payload.collection.count = 0;
        for (const Value &item : items) {
            // Count grows with each filled element so that a failed
            // allocation part-way still frees exactly what was built.
            Fill(item, &array[out->payload.collection.count]);
            ++out->payload.collection.count;
        }
        break;
    }
    case Value::Kind::kObject: {
        const auto &members = value.members();
        auto *entries =
            static_cast<QorHostStructureEntry *>(Allocate(members.size() * sizeof(QorHostStructureEntry)));
        out->type = QOR_HOST_VALUE_STRUCTURE;
        out->payload.structure.entries = entries;
        out->payload.structure.count = 0;
        for (const Member &m : members) {
            QorHostStructureEntry &e = entries[out->payload.structure.count];
            e.name = CopyText(m.name);
            e.ownsName = 1;
            ++out->payload.structure.count;
            QorHostValue filled;
            Fill(m.value, &filled);
            std::memcpy(&e.value, &filled, sizeof(filled));
        }
        break;
    }
    }
}

} // namespace

QorHostValue ToHostValue(const Value &value) {
    QorHostValue out;
    try {
        Fill(value, &out);
    } catch (const std::bad_alloc &) {
        FreeHostValue(&out);
        throw;
    }
    return out;
}

void FreeHostValue(QorHostValue *value) {
    if (value == nullptr) return;
    switch (value->type) {
    case QOR_HOST_VALUE_OWNED_STRING: std::free(const_cast<char *>(value->payload.string.text)); break;
    case QOR_HOST_VALUE_OWNED_BLOB: std::free(const_cast<uint8_t *>(value->payload.blob.data)); break;
    case QOR_HOST_VALUE_COLLECTION: {
        QorHostValue *items = value->payload.collection.items;
        for (uint32_t i = 0; i < value->payload.collection.count; ++i) FreeHostValue(&items[i]);
        std::free(items);
        break;
    }
    case QOR_HOST_VALUE_STRUCTURE: {
        QorHostStructureEntry *entries = value->payload.structure.entries;
        for (uint32_t i = 0; i < value->payload.structure.count; ++i) {
            if (entries[i].ownsName) std::free(const_cast<char *>(entries[i].name));
            QorHostValue member;
            std::memcpy(&member, &entries[i].value, sizeof(member));
            FreeHostValue(&member);
        }
        std::free(entries);
        break;
    }
    default: break;
    }
    std::memset(value, 0, sizeof(*value));
}

namespace {

Status Read(const QorHostValue &in, Value *out) {
    switch (in.type) {
    case QOR_HOST_VALUE_NONE: *out = Value(); return Status::Ok();
    case QOR_HOST_VALUE_BOOL: *out = Value::Bool(in.payload.boolean != 0); return Status::Ok();
    case QOR_HOST_VALUE_SIGNED: *out = Value::Signed(in.payload.i64); return Status::Ok();
    case QOR_HOST_VALUE_UNSIGNED: *out = Value::Unsigned(in.payload.u64); return Status::Ok();
    case QOR_HOST_VALUE_FLOAT: *out = Value::Float(in.payload.f64); return Status::Ok();
    case QOR_HOST_VALUE_STRING:
    case QOR_HOST_VALUE_OWNED_STRING: {
        const char *text = in.payload.string.text;
        *out = Value::String(text == nullptr ? std::string() : std::string(text));
        return Status::Ok();
    }
    case QOR_HOST_VALUE_BLOB:
    case QOR_HOST_VALUE_OWNED_BLOB: {
        const uint8_t *data = in.payload.blob.data;
        uint32_t size = in.payload.blob.size;
        if (data == nullptr && size != 0) return Status::Error("blob with a null data pointer");
        *out = Value::Blob(size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size));
        return Status::Ok();
    }
    case QOR_HOST_VALUE_COLLECTION: {
        const QorHostValue *items = in.payload.collection.items;
        uint32_t count = in.payload.collection.count;
        if (items == nullptr && count != 0) return Status::Error("collection with a null item array");
        Value array = Value::Array();
        array.items().reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Value item;
            Status s = Read(items[i], &item);
            if (!s.ok()) return s;
            array.Push(std::move(item));
        }
        *out = std::move(array);
        return Status::Ok();
    }
    case QOR_HOST_VALUE_STRUCTURE: {
        const QorHostStructureEntry *entries = in.payload.structure.entries;
        uint32_t count = in.payload.structure.count;
        if (entries == nullptr && count != 0) return Status::Error("structure with a null entry array");
        Value object = Value::Object();
        for (uint32_t i = 0; i < count; ++i) {
            QorHostValue member;
            std::memcpy(&member, &entries[i].value, sizeof(member));
            const char *name = entries[i].name;
            Value v;
            Status s = Read(member, &v);
            if (!s.ok()) return s;
            object.Set(name == nullptr ? std::string() : std::string(name), std::move(v));
        }
        *out = std::move(object);
        return Status::Ok();
    }
    default: return Status::Error("host value of unknown type code " + std::to_string(in.type));
    }
}

} // namespace

Status FromHostValue(const QorHostValue &value, Value *out) {
    Value result;
    Status s = Read(value, &result);
    *out = s.ok() ? std::move(result) : Value();
    return s;
}

const char *HostValueTypeName(uint32_t type) {
    switch (type) {
    case QOR_HOST_VALUE_NONE: return "none";
    case QOR_HOST_VALUE_BOOL: return "bool";
    case QOR_HOST_VALUE_SIGNED: return "signed";
    case QOR_HOST_VALUE_UNSIGNED: return "unsigned";
    case QOR_HOST_VALUE_FLOAT: return "float";
    case QOR_HOST_VALUE_STRING: return "string";
    case QOR_HOST_VALUE_OWNED_STRING: return "owned string";
    case QOR_HOST_VALUE_BLOB: return "blob";
    case QOR_HOST_VALUE_OWNED_BLOB: return "owned blob";
    case QOR_HOST_VALUE_COLLECTION: return "collection";
    case QOR_HOST_VALUE_STRUCTURE: return "structure";
    default: return "";
    }
}

} // namespace QorHost
