// Copying and moving whole values: deep copy into a tree, moves between
// roots, and the exchange of content within one arena.
#include <utility>

#include "binding/binding_property.h"
#include "binding/property_walk.h"
#include "binding/value_walk.h"

namespace Kest {

BindingProperty& BindingProperty::InsertMember(const MemberHint& hint, const BindingString* name) {
  return InsertInterned(hint, arena_->Intern(name->View(), name->hash));
}

// Copies a source tree into a target, node by node: each target container is
// given its shape (elements, member names) as it is entered, and its
// children are filled in order afterwards.
class BindingProperty::CopyWalk : public WalkVisitor {
 public:
  struct Pair {
    BindingProperty* target;
    const BindingProperty* source;
  };
  struct Cursor {
    BindingProperty* target;
    const BindingProperty* source;
    uint32_t index;                          // collections
    BindingMemberMap::const_iterator member;  // structures
  };

  WalkStep Enter(const Pair& pair, Cursor& cursor) {
    BindingProperty& target = *pair.target;
    const BindingProperty& source = *pair.source;
    switch (source.kind_) {
      case BindingPropertyKind::Empty:
        target.Clear();
        return WalkStep::kLeaf;
      case BindingPropertyKind::Bool:
      case BindingPropertyKind::Signed:
      case BindingPropertyKind::Unsigned:
      case BindingPropertyKind::Float:
        target.Clear();
        target.kind_ = source.kind_;
        target.payload_ = source.payload_;
        return WalkStep::kLeaf;
      case BindingPropertyKind::String:
        target.SetStringRecord(source.payload_.string);
        return WalkStep::kLeaf;
      case BindingPropertyKind::Blob:
        target.SetBlob(source.payload_.blob->data(), source.payload_.blob->size());
        return WalkStep::kLeaf;
      case BindingPropertyKind::Enum:
        target.SetEnum(source.payload_.enumValue->value, source.payload_.enumValue->type);
        return WalkStep::kLeaf;
      case BindingPropertyKind::Collection: {
        target.Clear();
        target.MakeCollection();
        const size_t count = source.payload_.collection->size;
        if (count == 0) return WalkStep::kLeaf;
        target.Reserve(count);
        target.Element(count - 1);
        cursor = Cursor{&target, &source, 0, BindingMemberMap::const_iterator()};
        return WalkStep::kDescend;
      }
      case BindingPropertyKind::Structure:
        target.Clear();
        target.MakeStructure();
        cursor = Cursor{&target, &source, 0, source.payload_.structure->members.begin()};
        return WalkStep::kDescend;
    }
    return WalkStep::kLeaf;
  }

  bool Next(Cursor& cursor, Pair& child) {
    if (cursor.source->kind_ == BindingPropertyKind::Collection) {
      if (cursor.index == cursor.source->payload_.collection->size) return false;
      child = Pair{&cursor.target->payload_.collection->elements[cursor.index],
                   &cursor.source->payload_.collection->elements[cursor.index]};
      ++cursor.index;
      return true;
    }
    if (cursor.member == cursor.source->payload_.structure->members.end()) return false;
    // Members arrive in order, so each one goes at the end.
    BindingMemberMap& members = cursor.target->payload_.structure->members;
    child = Pair{&cursor.target->InsertMember(MemberHint{members.end()}, cursor.member->first),
                 &cursor.member->second};
    ++cursor.member;
    return true;
  }
};

void BindingProperty::CopyFrom(const BindingProperty& other) {
  if (this == &other) return;
  if (arena_ != nullptr && arena_ == other.arena_) {
    // Same tree: the source may be an ancestor or a descendant of this value,
    // so take a private copy before this value's content is released.
    if (other.kind_ == BindingPropertyKind::String) {
      const BindingString* string = other.payload_.string;
      arena_->AddUse(string);
      SetInternedString(string);
      return;
    }
    if (IsContainerKind(other.kind_) || IsContainerKind(kind_)) {
      const BindingProperty copy(other);
      CopyFromUnrelated(copy);
      return;
    }
  }
  CopyFromUnrelated(other);
}

void BindingProperty::CopyFromUnrelated(const BindingProperty& other) {
  CopyWalk walk;
  WalkDepthFirst<CopyWalk::Cursor>(CopyWalk::Pair{this, &other}, walk);
}

void BindingProperty::CopyFromDisjoint(const BindingProperty& other) {
  if (this != &other) CopyFromUnrelated(other);
}

void BindingProperty::ExchangeWith(BindingProperty& other) noexcept {
  std::swap(kind_, other.kind_);
  std::swap(payload_, other.payload_);
}

namespace {

// True when `value` lies inside the tree under `root` (root itself excluded).
bool Contains(const BindingProperty& root, const BindingProperty* value) {
  return !VisitValues(root, [&](const BindingProperty& each) { return &each == &root || &each != value; });
}

}  // namespace

void BindingProperty::SwapWith(BindingProperty& other) {
  std::swap(payload_, other.payload_);
  std::swap(arena_, other.arena_);
  std::swap(kind_, other.kind_);
  std::swap(ownsArena_, other.ownsArena_);
}

void BindingProperty::TakeFrom(BindingProperty& other) {
  if (this == &other) return;
  if (ownsArena_ == kArenaOwner && other.ownsArena_ == kArenaOwner) {
    SwapWith(other);
    other.Clear();
    return;
  }
  if (arena_ != nullptr && arena_ == other.arena_) {
    // Within one tree. A destination inside the source disappears when the
    // source is cleared; otherwise the source is parked in a private root
    // before either side is touched.
    if (Contains(other, this)) {
      other.Clear();
      return;
    }
    BindingProperty parked;
    parked.CopyFromUnrelated(other);
    other.Clear();
    TakeFrom(parked);
    return;
  }
  CopyFromUnrelated(other);
  other.Clear();
}

}  // namespace Kest
