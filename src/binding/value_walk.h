// WalkDepthFirst: the one depth-first walk over a value tree (a
// BindingProperty, a host value, a pair of them walked side by side).
//
// Outside input can nest hundreds of thousands of levels deep, so the walk
// never recurses: it keeps one cursor per open container (the containers
// between the root and the value being visited) on a SmallStack, inline up to
// InlineDepth levels and on the heap beyond. A tree no deeper than that is
// walked without allocating, however wide it is.
//
// A visit goes parent first, then the children in the order the visitor hands
// them out, each child's whole subtree before the next child. The visitor
// supplies (Node is what is visited, Cursor a plain record of one open
// container's position among its children):
//
//   WalkStep Enter(const Node& node, Cursor& cursor);
//       Visits `node` before anything below it. Returns kDescend after
//       setting `cursor` to walk its children, kLeaf when it has none to
//       walk, kStop to end the whole walk at once.
//   bool Next(Cursor& cursor, Node& child);
//       Sets `child` to the next child of that container; false when done.
//   void Leave(Cursor& cursor);
//       After the last child (WalkVisitor's does nothing).
//   void NoRoomFor(Cursor& cursor);
//       The container could not be opened because the stack could not grow.
//       WalkVisitor's throws std::bad_alloc; a visitor that must not fail
//       deals with the container's subtree there, and the walk goes on as if
//       the container had been left.
#ifndef QOR_BINDING_VALUE_WALK_H
#define QOR_BINDING_VALUE_WALK_H

#include <cstddef>
#include <new>

#include "binding/small_stack.h"

namespace Kest {

enum class WalkStep { kLeaf, kDescend, kStop };

// Defaults for the optional hooks; visitors derive from it.
struct WalkVisitor {
  template <class Cursor>
  void Leave(Cursor&) {}
  template <class Cursor>
  [[noreturn]] void NoRoomFor(Cursor&) {
    throw std::bad_alloc();
  }
};

// Walks the tree under `root`; false when the visitor stopped it.
template <class Cursor, size_t InlineDepth = 64, class Node, class Visitor>
bool WalkDepthFirst(const Node& root, Visitor& visitor) {
  SmallStack<Cursor, InlineDepth> open;
  Cursor cursor{};
  Cursor* innermost = nullptr;  // open.Top(), null while nothing is open
  Node node = root;
  for (;;) {
    switch (visitor.Enter(node, cursor)) {
      case WalkStep::kStop:
        return false;
      case WalkStep::kDescend:
        if (open.TryPush(cursor)) {
          innermost = &open.Top();
        } else {
          visitor.NoRoomFor(cursor);
        }
        break;
      case WalkStep::kLeaf:
        break;
    }
    // On to the next child of the innermost container that has one left.
    for (;;) {
      if (innermost == nullptr) return true;
      if (visitor.Next(*innermost, node)) break;
      visitor.Leave(*innermost);
      open.Pop();
      innermost = open.Empty() ? nullptr : &open.Top();
    }
  }
}

}  // namespace Kest

#endif  // QOR_BINDING_VALUE_WALK_H
