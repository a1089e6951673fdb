// Walks over a read-only BindingProperty tree with WalkDepthFirst: the cursor
// over one container's children, and VisitValues for walks that look at each
// value on its own.
#ifndef QOR_BINDING_PROPERTY_WALK_H
#define QOR_BINDING_PROPERTY_WALK_H

#include <string_view>

#include "binding/binding_property.h"
#include "binding/value_walk.h"

namespace Kest {

// Position among the children of a collection (index order) or a structure
// (structure order). Valid while the container is not changed.
class PropertyChildren {
 public:
  // Positions before the first child of `value`; false, with no children,
  // when it is not a container.
  bool Open(const BindingProperty& value) {
    inStructure_ = value.Kind() == BindingPropertyKind::Structure;
    const auto elements = value.Elements();
    element_ = elements.begin();
    elementsEnd_ = elements.end();
    const auto members = value.Members();
    member_ = members.begin();
    membersEnd_ = members.end();
    return IsContainerKind(value.Kind());
  }

  // The next child and its member name ("" for elements); false when done.
  bool Next(const BindingProperty*& child, std::string_view& name) {
    if (element_ != elementsEnd_) {
      child = element_++;
      name = std::string_view();
      return true;
    }
    if (member_ == membersEnd_) return false;
    const auto entry = *member_;
    ++member_;
    child = &entry.value;
    name = entry.name;
    return true;
  }

  bool InStructure() const { return inStructure_; }

 private:
  using MemberIterator = BindingProperty::MemberIterator<const BindingProperty>;
  const BindingProperty* element_;
  const BindingProperty* elementsEnd_;
  MemberIterator member_;
  MemberIterator membersEnd_;
  bool inStructure_;
};

// Calls visit(const BindingProperty&) for `root` and every value beneath it,
// parents first, children in order, until it returns false. False when
// stopped that way.
template <class Visit>
bool VisitValues(const BindingProperty& root, Visit&& visit) {
  struct Visitor : WalkVisitor {
    explicit Visitor(Visit& visitValue) : each(visitValue) {}
    WalkStep Enter(const BindingProperty* value, PropertyChildren& cursor) {
      if (!each(*value)) return WalkStep::kStop;
      return cursor.Open(*value) ? WalkStep::kDescend : WalkStep::kLeaf;
    }
    bool Next(PropertyChildren& cursor, const BindingProperty*& child) {
      std::string_view name;
      return cursor.Next(child, name);
    }
    Visit& each;
  } visitor(visit);
  return WalkDepthFirst<PropertyChildren>(&root, visitor);
}

}  // namespace Kest

#endif  // QOR_BINDING_PROPERTY_WALK_H
