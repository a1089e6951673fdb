// Releasing a value's content (Clear, destruction): the walk that takes a
// tree apart.
//
// The owner of the arena holds every cell of it, so a container root drops
// its cells all at once; only heap storage is released piece by piece. Values
// inside a tree give back each cell and each text use, and so does the owner
// while guests keep cells of their own in the arena.
//
// Releasing never fails (destructors call it). The walk detaches each value
// from its slot before looking at it, so nothing is reached twice; when the
// walk's stack cannot grow, the rest of that subtree is released in place,
// without allocating, deepest container first.
#include "binding/binding_property.h"
#include "binding/value_walk.h"

namespace Kest {

class BindingProperty::ReleaseWalk : public WalkVisitor {
 public:
  // A value taken out of its slot; the slot is left Empty.
  struct Detached {
    BindingPropertyKind kind;
    Payload payload;
  };
  // A container being taken apart and the next child to detach.
  struct Cursor {
    Detached container;
    uint32_t index;                   // collections
    BindingMemberMap::iterator member;  // structures
  };

  // dropArena: the whole arena is reset afterwards, so cells and texts need
  // not be given back one by one.
  ReleaseWalk(BindingPropertyArena* arena, bool dropArena) : arena_(arena), dropArena_(dropArena) {}

  static Detached Take(BindingProperty& value) {
    const Detached item{value.kind_, value.payload_};
    value.kind_ = BindingPropertyKind::Empty;
    value.payload_.unsignedValue = 0;
    return item;
  }

  WalkStep Enter(const Detached& item, Cursor& cursor) {
    if (!IsContainerKind(item.kind)) {
      ReleaseScalar(item);
      return WalkStep::kLeaf;
    }
    cursor = Open(item);
    return WalkStep::kDescend;
  }

  // Detaches the next child; an element's slot is destroyed as well.
  bool Next(Cursor& cursor, Detached& child) {
    if (cursor.container.kind == BindingPropertyKind::Collection) {
      BindingCollection* collection = cursor.container.payload.collection;
      if (cursor.index == collection->size) return false;
      BindingProperty& element = collection->elements[cursor.index++];
      child = Take(element);
      element.~BindingProperty();
      return true;
    }
    if (cursor.member == cursor.container.payload.structure->members.end()) return false;
    if (!dropArena_) arena_->Release(cursor.member->first);
    child = Take(cursor.member->second);
    ++cursor.member;
    return true;
  }

  void Leave(Cursor& cursor) { FreeContainer(cursor.container); }

  void NoRoomFor(Cursor& cursor) { ReleaseInPlace(cursor.container); }

 private:
  static Cursor Open(const Detached& container) {
    Cursor cursor{container, 0, BindingMemberMap::iterator()};
    if (container.kind == BindingPropertyKind::Structure) {
      cursor.member = container.payload.structure->members.begin();
    }
    return cursor;
  }

  void ReleaseScalar(const Detached& item) {
    switch (item.kind) {
      case BindingPropertyKind::String:
        if (!dropArena_ && item.payload.string != EmptyBindingString()) arena_->Release(item.payload.string);
        break;
      case BindingPropertyKind::Blob:
        if (dropArena_) {
          item.payload.blob->~vector();
        } else {
          arena_->Delete(item.payload.blob);
          arena_->RemoveHeapHolder();
        }
        break;
      case BindingPropertyKind::Enum:
        if (!dropArena_) arena_->Delete(item.payload.enumValue);
        break;
      default:
        break;
    }
  }

  // The container's own storage, once its children are gone.
  void FreeContainer(const Detached& container) {
    if (container.kind == BindingPropertyKind::Collection) {
      ::operator delete(container.payload.collection->elements);
      if (!dropArena_) {
        arena_->Delete(container.payload.collection);
        arena_->RemoveHeapHolder();
      }
    } else if (!dropArena_) {
      // With the whole arena going, the map's nodes go with its pages.
      arena_->Delete(container.payload.structure);
    }
  }

  // A container none of whose children is a container.
  void ReleaseFlat(const Detached& container) {
    Cursor cursor = Open(container);
    Detached child{};
    while (Next(cursor, child)) ReleaseScalar(child);
    FreeContainer(container);
  }

  static BindingProperty* FirstContainerChild(const Detached& container) {
    if (container.kind == BindingPropertyKind::Collection) {
      BindingCollection* collection = container.payload.collection;
      for (uint32_t i = 0; i < collection->size; ++i) {
        if (IsContainerKind(collection->elements[i].kind_)) return &collection->elements[i];
      }
    } else if (container.kind == BindingPropertyKind::Structure) {
      for (auto& member : container.payload.structure->members) {
        if (IsContainerKind(member.second.kind_)) return &member.second;
      }
    }
    return nullptr;
  }

  // The allocation-free fallback: frees `root`'s subtree by repeatedly walking
  // down to a container that holds no container and releasing that one.
  // Quadratic in the worst case, so only used when memory has run out.
  void ReleaseInPlace(const Detached& root) {
    for (;;) {
      Detached current = root;
      BindingProperty* slot = nullptr;  // where `current` hangs, null for `root`
      while (BindingProperty* inner = FirstContainerChild(current)) {
        slot = inner;
        current = Detached{inner->kind_, inner->payload_};
      }
      ReleaseFlat(current);
      if (slot == nullptr) return;
      Take(*slot);
    }
  }

  BindingPropertyArena* arena_;
  bool dropArena_;
};

void BindingProperty::ReleaseContent() {
  const bool dropArena = ownsArena_ == kArenaOwner && IsContainerKind(kind_) && arena_->Guests() == 0;
  BindingPropertyArena* arena = arena_;
  if (dropArena && arena->HeapHolders() == 0) {
    // Nothing in the tree holds heap storage: its pages and texts are all
    // there is, and Reset gives them back without visiting a node.
    kind_ = BindingPropertyKind::Empty;
    payload_.unsignedValue = 0;
    arena->Reset();
    return;
  }
  ReleaseWalk walk(arena, dropArena);
  WalkDepthFirst<ReleaseWalk::Cursor>(ReleaseWalk::Take(*this), walk);
  if (dropArena) arena->Reset();
}

}  // namespace Kest
