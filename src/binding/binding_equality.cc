// Structural equality of two values (BindingProperty::Equals).
#include "binding/binding_property.h"
#include "binding/value_walk.h"

namespace Kest {

// Walks two trees side by side and stops at the first difference.
class BindingProperty::EqualityWalk : public WalkVisitor {
 public:
  // Two values at the same place; for members, their names as well (null
  // for elements and the roots).
  struct Pair {
    const BindingProperty* left;
    const BindingProperty* right;
    const BindingString* leftName;
    const BindingString* rightName;
  };
  struct Cursor {
    const BindingProperty* left;
    const BindingProperty* right;
    // Collections: the next pair of `count`. Structures (count 0, as for an
    // empty collection): the pairs still to compare.
    uint32_t index;
    uint32_t count;
    BindingMemberMap::const_iterator a;  // structures
    BindingMemberMap::const_iterator b;
  };

  WalkStep Enter(const Pair& pair, Cursor& cursor) {
    if (pair.leftName != pair.rightName && pair.leftName->View() != pair.rightName->View()) return WalkStep::kStop;
    const BindingProperty& left = *pair.left;
    const BindingProperty& right = *pair.right;
    if (&left == &right) return WalkStep::kLeaf;
    if (left.kind_ != right.kind_) return WalkStep::kStop;
    switch (left.kind_) {
      case BindingPropertyKind::Empty:
        return WalkStep::kLeaf;
      case BindingPropertyKind::Bool:
        return Verdict(left.payload_.boolean == right.payload_.boolean);
      case BindingPropertyKind::Signed:
      case BindingPropertyKind::Unsigned:
        return Verdict(left.payload_.unsignedValue == right.payload_.unsignedValue);
      case BindingPropertyKind::Float:
        return Verdict(left.payload_.floatValue == right.payload_.floatValue);
      case BindingPropertyKind::String: {
        const BindingString* a = left.payload_.string;
        const BindingString* b = right.payload_.string;
        return Verdict(a == b || (a->hash == b->hash && a->View() == b->View()));
      }
      case BindingPropertyKind::Blob:
        return Verdict(*left.payload_.blob == *right.payload_.blob);
      case BindingPropertyKind::Enum:
        return Verdict(EnumsEqual(*left.payload_.enumValue, *right.payload_.enumValue));
      case BindingPropertyKind::Collection: {
        const uint32_t count = left.payload_.collection->size;
        if (count != right.payload_.collection->size) return WalkStep::kStop;
        cursor = Cursor{&left, &right, 0, count, BindingMemberMap::const_iterator(),
                        BindingMemberMap::const_iterator()};
        return WalkStep::kDescend;
      }
      case BindingPropertyKind::Structure: {
        const BindingMemberMap& a = left.payload_.structure->members;
        const BindingMemberMap& b = right.payload_.structure->members;
        if (a.size() != b.size()) return WalkStep::kStop;
        cursor = Cursor{&left, &right, static_cast<uint32_t>(a.size()), 0, a.begin(), b.begin()};
        return WalkStep::kDescend;
      }
    }
    return WalkStep::kLeaf;
  }

  bool Next(Cursor& cursor, Pair& child) {
    if (cursor.count != 0) {
      if (cursor.index == cursor.count) return false;
      child = Pair{&cursor.left->payload_.collection->elements[cursor.index],
                   &cursor.right->payload_.collection->elements[cursor.index], nullptr, nullptr};
      ++cursor.index;
      return true;
    }
    if (cursor.index == 0) return false;
    --cursor.index;
    child = Pair{&cursor.a->second, &cursor.b->second, cursor.a->first, cursor.b->first};
    ++cursor.a;
    ++cursor.b;
    return true;
  }

 private:
  static WalkStep Verdict(bool equal) { return equal ? WalkStep::kLeaf : WalkStep::kStop; }

  static bool EnumsEqual(const BindingEnumValue& a, const BindingEnumValue& b) {
    if (a.value != b.value) return false;
    return a.type == b.type || (a.type != nullptr && b.type != nullptr && a.type->typeId == b.type->typeId);
  }
};

bool BindingProperty::Equals(const BindingProperty& other) const {
  EqualityWalk walk;
  return WalkDepthFirst<EqualityWalk::Cursor>(EqualityWalk::Pair{this, &other, nullptr, nullptr}, walk);
}

}  // namespace Kest
