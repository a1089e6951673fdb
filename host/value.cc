/*
 * Builds and compares the host's Value tree. Each factory starts from a null Value and sets only
 * the kind and the one field that kind reads. Arrays live in items_, and objects live in members_
 * as an ordered vector that is searched linearly. Equality treats the three numeric kinds as one,
 * so mixed-kind numbers go through NumbersEqual before the kind check.
 */
#include "host/value.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace QorHost {

Value Value::Bool(bool b) {
    Value v;
    v.kind_ = Kind::kBool;
    v.bool_ = b;
    return v;
}

Value Value::Signed(int64_t i) {
    Value v;
    v.kind_ = Kind::kSigned;
    v.signed_ = i;
    return v;
}

Value Value::Unsigned(uint64_t u) {
    Value v;
    v.kind_ = Kind::kUnsigned;
    v.unsigned_ = u;
    return v;
}

Value Value::Float(double d) {
    Value v;
    v.kind_ = Kind::kFloat;
    v.float_ = d;
    return v;
}

Value Value::String(std::string text) {
    Value v;
    v.kind_ = Kind::kString;
    v.text_ = std::move(text);
    return v;
}

Value Value::Blob(std::vector<uint8_t> bytes) {
    Value v;
    v.kind_ = Kind::kBlob;
    // A blob's bytes are kept in text_, the same field as a string's text, so as_string() and
    // operator== serve both kinds.
    v.text_.assign(bytes.begin(), bytes.end());
    return v;
}

Value Value::Array(std::vector<Value> items) {
    Value v;
    v.kind_ = Kind::kArray;
    v.items_ = std::move(items);
    return v;
}

Value Value::Object() {
    Value v;
    v.kind_ = Kind::kObject;
    return v;
}

// The returned reference stays valid only until items_ grows again.
Value &Value::Push(Value v) {
    if (kind_ == Kind::kNull) kind_ = Kind::kArray;
    items_.push_back(std::move(v));
    return items_.back();
}

// Replacing a member in place keeps its original position. Only a missing name appends, which
// keeps names unique.
Value &Value::Set(const std::string &name, Value v) {
    if (kind_ == Kind::kNull) kind_ = Kind::kObject;
    for (Member &m : members_) {
        if (m.name == name) {
            m.value = std::move(v);
            return m.value;
        }
    }
    members_.push_back(Member{name, std::move(v)});
    return members_.back().value;
}

const Value *Value::Find(const std::string &name) const {
    for (const Member &m : members_) {
        if (m.name == name) return &m.value;
    }
    return nullptr;
}

Value *Value::Find(const std::string &name) {
    for (Member &m : members_) {
        if (m.name == name) return &m.value;
    }
    return nullptr;
}

bool Value::Erase(const std::string &name) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member &m) { return m.name == name; });
    if (it == members_.end()) return false;
    members_.erase(it);
    return true;
}

namespace {

// Compares two numbers of any kinds by mathematical value.
bool NumbersEqual(const Value &a, const Value &b) {
    using K = Value::Kind;
    // If either side is a float, both become doubles. NaN is counted equal to NaN so that a tree
    // compares equal to itself.
    if (a.kind() == K::kFloat || b.kind() == K::kFloat) {
        auto as_double = [](const Value &v) {
            switch (v.kind()) {
            case K::kSigned: return static_cast<double>(v.as_signed());
            case K::kUnsigned: return static_cast<double>(v.as_unsigned());
            default: return v.as_float();
            }
        };
        double x = as_double(a);
        double y = as_double(b);
        if (std::isnan(x) && std::isnan(y)) return true;
        return x == y;
    }
    if (a.kind() == b.kind()) {
        return a.kind() == K::kSigned ? a.as_signed() == b.as_signed() : a.as_unsigned() == b.as_unsigned();
    }
    // Mixed signed and unsigned: the negative check comes first. Without it, Signed(-1) would cast
    // to 18446744073709551615 and equal Unsigned of that value. Signed(5) against Unsigned(5)
    // gives 5 == 5, which is true.
    const Value &s = a.kind() == K::kSigned ? a : b;
    const Value &u = a.kind() == K::kSigned ? b : a;
    return s.as_signed() >= 0 && static_cast<uint64_t>(s.as_signed()) == u.as_unsigned();
}

} // namespace

bool Value::operator==(const Value &other) const {
    if (is_number() && other.is_number()) return NumbersEqual(*this, other);
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::kNull: return true;
    case Kind::kBool: return bool_ == other.bool_;
    case Kind::kString:
    case Kind::kBlob: return text_ == other.text_;
    case Kind::kArray: return items_ == other.items_;
    case Kind::kObject:
        // Names are unique, so matching sizes and finding every member of this object in the other
        // proves equality regardless of order.
        if (members_.size() != other.members_.size()) return false;
        for (const Member &m : members_) {
            const Value *o = other.Find(m.name);
            if (o == nullptr || !(m.value == *o)) return false;
        }
        return true;
    default: return false;  // numbers were handled above
    }
}

const char *Value::KindName(Kind kind) {
    switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kSigned: return "signed";
    case Kind::kUnsigned: return "unsigned";
    case Kind::kFloat: return "float";
    case Kind::kString: return "string";
    case Kind::kBlob: return "blob";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

} // namespace QorHost
