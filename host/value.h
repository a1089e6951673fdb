// Value: the reference host's own small value tree (null, bool, numbers,
// text, bytes, arrays, objects). It is what the host stores for served
// resources, records for published events and reads from JSON or YAML.
// It is deliberately independent of anything inside the plug-in.
#ifndef QOR_HOST_VALUE_H
#define QOR_HOST_VALUE_H

#include <cstdint>
#include <string>
#include <vector>

namespace QorHost {

struct Member;

// A tree owned by its root. Not synchronised: one thread at a time per tree.
class Value {
public:
    enum class Kind { kNull, kBool, kSigned, kUnsigned, kFloat, kString, kBlob, kArray, kObject };

    Value() = default;
    static Value Bool(bool b);
    static Value Signed(int64_t i);
    static Value Unsigned(uint64_t u);
    static Value Float(double d);
    static Value String(std::string text);
    static Value Blob(std::vector<uint8_t> bytes);
    static Value Array(std::vector<Value> items = {});
    static Value Object();

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::kNull; }
    bool is_number() const { return kind_ == Kind::kSigned || kind_ == Kind::kUnsigned || kind_ == Kind::kFloat; }

    bool as_bool() const { return bool_; }
    int64_t as_signed() const { return signed_; }
    uint64_t as_unsigned() const { return unsigned_; }
    double as_float() const { return float_; }
    // Text of a string; the raw bytes of a blob.
    const std::string &as_string() const { return text_; }

    // Arrays.
    const std::vector<Value> &items() const { return items_; }
    std::vector<Value> &items() { return items_; }
    Value &Push(Value v);

    // Objects keep their members in insertion order; names are unique.
    const std::vector<Member> &members() const { return members_; }
    std::vector<Member> &members() { return members_; }
    // Replaces an existing member of that name, else appends. Turns a null
    // value into an object first.
    Value &Set(const std::string &name, Value v);
    const Value *Find(const std::string &name) const;
    Value *Find(const std::string &name);
    bool Erase(const std::string &name);

    // JSON-like equality: numbers compare by value whatever their kind
    // (5 signed equals 5 unsigned equals 5.0), object members compare
    // regardless of order, strings and blobs by bytes.
    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

    // Name of a kind, for messages: "null", "bool", "signed", ...
    static const char *KindName(Kind kind);

private:
    Kind kind_ = Kind::kNull;
    bool bool_ = false;
    int64_t signed_ = 0;
    uint64_t unsigned_ = 0;
    double float_ = 0.0;
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

struct Member {
    std::string name;
    Value value;
};

} // namespace QorHost

#endif
