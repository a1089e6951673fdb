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
    uint32_t index;                        // collections
    BindingMemberMap::const_iterator a;    // structures
    BindingMemberMap::const_iterator b;
  };

  WalkStep Enter(const Pair& pair, Cursor& cursor) {
    if (pair.leftName != pair.rightName && pair.leftName->View() != pair.rightName->View()) return WalkStep::kStop;
    const BindingProperty& left = *pair.left;
    const BindingProperty& right = *pair.right;
    if (&left == &right) return WalkStep::kLeaf;
    if (left.kind_ != right.kind_) return WalkStep::kStop;
    switch (left.kind_) {
      case BindingPropertyKind::Collection:
        if (left.payload_.collection->size != right.payload_.collection->size) return WalkStep::kStop;
        cursor = Cursor{&left, &right, 0, BindingMemberMap::const_iterator(), BindingMemberMap::const_iterator()};
        return WalkStep::kDescend;
      case BindingPropertyKind::Structure: {
        const BindingMemberMap& a = left.payload_.structure->members;
        const BindingMemberMap& b = right.payload_.structure->members;
        if (a.size() != b.size()) return WalkStep::kStop;
        cursor = Cursor{&left, &right, 0, a.begin(), b.begin()};
        return WalkStep::kDescend;
      }
      default:
        return ScalarsEqual(left, right) ? WalkStep::kLeaf : WalkStep::kStop;
    }
  }

  bool Next(Cursor& cursor, Pair& child) {
    if (cursor.left->kind_ == BindingPropertyKind::Collection) {
      if (cursor.index == cursor.left->payload_.collection->size) return false;
      child = Pair{&cursor.left->payload_.collection->elements[cursor.index],
                   &cursor.right->payload_.collection->elements[cursor.index], nullptr, nullptr};
      ++cursor.index;
      return true;
    }
    if (cursor.a == cursor.left->payload_.structure->members.end()) return false;
    child = Pair{&cursor.a->second, &cursor.b->second, cursor.a->first, cursor.b->first};
    ++cursor.a;
    ++cursor.b;
    return true;
  }

 private:
  // Two values of one kind that is neither collection nor structure.
  static bool ScalarsEqual(const BindingProperty& left, const BindingProperty& right) {
    switch (left.kind_) {
      case BindingPropertyKind::Bool:
        return left.payload_.boolean == right.payload_.boolean;
      case BindingPropertyKind::Signed:
      case BindingPropertyKind::Unsigned:
        return left.payload_.unsignedValue == right.payload_.unsignedValue;
      case BindingPropertyKind::Float:
        return left.payload_.floatValue == right.payload_.floatValue;
      case BindingPropertyKind::String: {
        const BindingString* a = left.payload_.string;
        const BindingString* b = right.payload_.string;
        return a == b || (a->hash == b->hash && a->View() == b->View());
      }
      case BindingPropertyKind::Blob:
        return *left.payload_.blob == *right.payload_.blob;
      case BindingPropertyKind::Enum: {
        const BindingEnumValue& a = *left.payload_.enumValue;
        const BindingEnumValue& b = *right.payload_.enumValue;
        if (a.value != b.value) return false;
        return a.type == b.type || (a.type != nullptr && b.type != nullptr && a.type->typeId == b.type->typeId);
      }
      default:
        return true;
    }
  }
};

bool BindingProperty::Equals(const BindingProperty& other) const {
  EqualityWalk walk;
  return WalkDepthFirst<EqualityWalk::Cursor>(EqualityWalk::Pair{this, &other, nullptr, nullptr}, walk);
}

}  // namespace Kest
