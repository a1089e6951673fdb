// Kest::BindingProperty: the dynamic value every payload passes through.
//
// A value is a tree. The root owns a BindingPropertyArena from which every
// nested node, container header and interned text of the tree is allocated;
// nested values (collection elements, structure members) point to the same
// arena and do not own it. Values inside a tree must not outlive their root.
//
// Structure members are always visited in byte-wise ascending name order
// (unsigned bytes; a prefix sorts before its extensions), never in insertion
// order. Clear, destruction, CopyFrom and Equals walk trees without recursion
// (WalkDepthFirst), so arbitrarily deep trees never exhaust the thread stack.
//
// Failures: read access never fails (missing parts yield EmptyValue() or the
// caller's default); write access changes the kind as needed. Only exhausted
// memory (std::bad_alloc) and Reserve beyond kMaxElements
// (std::length_error) raise exceptions.
#ifndef QOR_BINDING_BINDING_PROPERTY_H
#define QOR_BINDING_BINDING_PROPERTY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/binding_arena.h"
#include "binding/binding_string.h"
#include "binding/static_type.h"

namespace Kest {

enum class BindingPropertyKind : uint8_t {
  Empty = 0,
  Bool = 1,
  Signed = 2,
  Unsigned = 3,
  Float = 4,
  String = 5,
  Blob = 6,
  Enum = 7,
  Collection = 8,
  Structure = 9,
};

// "empty", "bool", "signed", "unsigned", "float", "string", "blob", "enum",
// "collection", "structure"; "" for any other value.
const char* KindName(BindingPropertyKind kind);

// Collections and structures: the kinds that hold other values.
inline bool IsContainerKind(BindingPropertyKind kind) {
  return kind == BindingPropertyKind::Collection || kind == BindingPropertyKind::Structure;
}

// Payload of an enum value: the number and the enum type it belongs to.
struct BindingEnumValue {
  int32_t value;
  const StaticType* type;
};

struct BindingCollection;
struct BindingStructure;

// Locking: none. One thread at a time may use a tree (its root and every value
// inside); different trees may be used on different threads at once.
class BindingProperty {
 public:
  static constexpr size_t kMaxElements = 0x0FFFFFFF;

  // An empty root: kind Empty, no arena yet.
  BindingProperty() noexcept;
  // A fresh root holding a deep copy of `other`.
  BindingProperty(const BindingProperty& other);
  // A fresh root that takes `other` (TakeFrom). Constant time when `other` is
  // a root; a value inside another tree is copied, which terminates the
  // process if memory runs out (moves are noexcept so containers relocate
  // roots without copying).
  BindingProperty(BindingProperty&& other) noexcept;
  BindingProperty& operator=(const BindingProperty& other);  // CopyFrom
  BindingProperty& operator=(BindingProperty&& other);       // TakeFrom
  ~BindingProperty();

  // For a root that has no arena yet (nothing stored needed one): from now on
  // it keeps its content in `shared`, as a guest of that arena, so that
  // several small values (the arguments of one call) need one arena between
  // them. An arena made for the purpose must outlive its guests. Returns
  // false, changing nothing, for any other value. Copies and moves of such a
  // value are roots as usual.
  bool ShareArena(BindingPropertyArena* shared) noexcept;

  // Staging beside a tree: ShareArena with the arena of `tree` (a root, given
  // its arena when it has none). A value staged this way can be filled with
  // CopyFromDisjoint and exchanged with a value of that tree (ExchangeWith)
  // without allocating. While it lives, clearing `tree` gives the tree's cells
  // back one by one rather than resetting the arena under it, and destroying
  // `tree` leaves the arena to it.
  bool ShareArenaOf(BindingProperty& tree);
  // CopyFrom for a source that is neither this value nor inside it, nor
  // contains it: no private copy is taken first, even within one tree.
  void CopyFromDisjoint(const BindingProperty& other);
  // Exchanges the content of two values of the same arena (kind and payload;
  // each keeps its place and owner flag). Constant time, never allocates.
  // Requires both to use the same arena and neither to contain the other.
  void ExchangeWith(BindingProperty& other) noexcept;

  // The shared immutable empty value that failed lookups return.
  static const BindingProperty& EmptyValue();

  BindingPropertyKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == BindingPropertyKind::Empty; }
  // Empty 0; string bytes; blob bytes; collection elements; structure
  // members; every other kind 1.
  size_t Size() const;
  // Releases the content and becomes Empty; the arena and owner flag stay.
  void Clear() {
    if (kind_ != BindingPropertyKind::Empty) ReleaseContent();
    kind_ = BindingPropertyKind::Empty;
    payload_.unsignedValue = 0;
  }

  // Writers: Clear first, then take the new kind and payload.
  void SetBool(bool value);
  void SetSigned(int64_t value);
  void SetUnsigned(uint64_t value);
  void SetFloat(double value);
  void SetString(std::string_view text);  // "" uses no arena storage
  void SetBlob(const uint8_t* data, size_t size);
  void SetBlob(std::vector<uint8_t>&& bytes);  // takes the storage; source left empty
  void SetEnum(int32_t value, const StaticType* type);
  // No change when already of that kind; otherwise Clear and become empty.
  void MakeCollection();
  void MakeStructure();

  // Readers: the payload when the kind is exactly that kind, else the default.
  bool AsBool(bool defaultValue = false) const;
  int64_t AsSigned(int64_t defaultValue = 0) const;
  uint64_t AsUnsigned(uint64_t defaultValue = 0) const;
  double AsFloat(double defaultValue = 0.0) const;
  // The view stays valid until this value is changed or its tree destroyed.
  std::string_view AsString(std::string_view defaultValue = std::string_view()) const;
  const std::vector<uint8_t>* AsBlob(const std::vector<uint8_t>* defaultValue = nullptr) const;
  BindingEnumValue AsEnum(BindingEnumValue defaultValue = BindingEnumValue{0, nullptr}) const;

  // Collections.
  // The element, or EmptyValue() when not a collection or index >= Size().
  const BindingProperty& At(size_t index) const;
  // Makes this a collection (releasing other content), grows it with empty
  // elements up to index + 1 when needed and returns the element. The
  // reference is valid until the collection grows again.
  BindingProperty& Element(size_t index);
  // Element(Size()) on a collection; on any other kind the first element of a
  // fresh collection.
  BindingProperty& Append();
  // On a collection: capacity for `count` elements (std::length_error beyond
  // kMaxElements). Other kinds: nothing.
  void Reserve(size_t count);

  // Contiguous view of a collection's elements (empty for other kinds).
  template <class V>
  class ElementSpan {
   public:
    ElementSpan(V* first, size_t count) : first_(first), count_(count) {}
    V* begin() const { return first_; }
    V* end() const { return first_ + count_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    V& operator[](size_t index) const { return first_[index]; }

   private:
    V* first_;
    size_t count_;
  };
  ElementSpan<const BindingProperty> Elements() const;
  ElementSpan<BindingProperty> Elements();

  // Structures.
  // The member's value, or EmptyValue() when not a structure or absent. Interns nothing.
  const BindingProperty& Member(std::string_view name) const;
  // MakeStructure, then the member, inserted empty under the interned name
  // when absent. The reference stays valid until the member is removed.
  BindingProperty& MemberRef(std::string_view name);
  bool HasMember(std::string_view name) const;
  // The member's value, or null when not a structure or absent (one lookup
  // where HasMember and Member would take two).
  const BindingProperty* FindMember(std::string_view name) const;
  // Removes a member; false when not a structure or absent.
  bool EraseMember(std::string_view name);

  // Iteration over members in structure order as (name, value) entries:
  //   for (const auto& member : value.Members()) { member.name; member.value; }
  // Empty for other kinds. Names stay valid while the member exists.
  template <class V>
  struct MemberEntry {
    std::string_view name;
    V& value;
  };
  template <class V>
  class MemberIterator;
  template <class V>
  class MemberRange;
  MemberRange<const BindingProperty> Members() const;
  MemberRange<BindingProperty> Members();
  // Calls fn(std::string_view name, const BindingProperty& value) per member.
  template <class F>
  void ForEachMember(F&& fn) const;

  // Whole values.
  // Deep copy of `other` into this value's tree. Self-copy does nothing;
  // copying a value of the same tree (an ancestor or descendant included) is
  // safe.
  void CopyFrom(const BindingProperty& other);
  // Move: when both are roots they exchange content and arenas in constant
  // time; otherwise this receives a copy. `other` is cleared afterwards.
  void TakeFrom(BindingProperty& other);
  // Structural equality: same kind, then by kind (float: numeric equality, so
  // 0.0 equals -0.0 and NaN equals nothing; enum: value and type; structure:
  // equal names and values in order).
  bool Equals(const BindingProperty& other) const;
  // Text of a scalar: "true"/"false"; decimal integers; "%f" for floats; the
  // text; base64 of a blob; the enum number. "" for empty, collection, structure.
  std::string ToText() const;

  // Inspection, for tests and diagnostics: the tree's arena (null while the
  // tree has needed no storage) and whether this value is the arena's owner.
  const BindingPropertyArena* Arena() const { return arena_; }
  bool OwnsArena() const { return ownsArena_ == kArenaOwner; }

 private:
  friend struct BindingCollection;
  friend struct BindingStructure;
  // The walks over a tree's internals, one file each: taking content apart,
  // deep copy, comparison.
  class ReleaseWalk;
  class CopyWalk;
  class EqualityWalk;

  union Payload {
    bool boolean;
    int64_t signedValue;
    uint64_t unsignedValue;
    double floatValue;
    const BindingString* string;
    std::vector<uint8_t>* blob;
    BindingEnumValue* enumValue;
    BindingCollection* collection;
    BindingStructure* structure;
  };

  BindingPropertyArena* EnsureArena();
  void AdoptInto(BindingPropertyArena* arena);  // marks a fresh value as a tree member
  void ReleaseContent();                        // Clear without resetting the kind
  void CopyFromUnrelated(const BindingProperty& other);
  void SetInternedString(const BindingString* string);
  void SwapWith(BindingProperty& other);
  // Inserts an empty member under the interned name next to `hint`.
  struct MemberHint;
  BindingProperty& InsertMember(const MemberHint& hint, std::string_view name);
  // `name` is a record of another tree (its hash is reused).
  BindingProperty& InsertMember(const MemberHint& hint, const BindingString* name);
  // Takes over one use of `interned`, a record of this tree's arena.
  BindingProperty& InsertInterned(const MemberHint& hint, const BindingString* interned);
  // A copy of a string record of another tree (its hash is reused).
  void SetStringRecord(const BindingString* text);

  // How a value holds its arena_: a member of a tree, the tree's root that
  // owns it, or a root that shares another's (ShareArena).
  static constexpr uint8_t kArenaMember = 0;
  static constexpr uint8_t kArenaOwner = 1;
  static constexpr uint8_t kArenaGuest = 2;

  Payload payload_;
  BindingPropertyArena* arena_;
  BindingPropertyKind kind_;
  uint8_t ownsArena_;  // kArenaMember, kArenaOwner or kArenaGuest
};

// A structure's member map; lives in an arena cell, its nodes in arena cells.
struct BindingMemberNameLess {
  using is_transparent = void;
  // Unsigned byte order, a prefix first. Names are short and usually differ
  // within their first bytes: comparing in line beats a call to memcmp, and
  // this runs several times for every member inserted or looked up.
  static int Compare(std::string_view a, std::string_view b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
      const unsigned char x = static_cast<unsigned char>(a[i]);
      const unsigned char y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }
  bool operator()(const BindingString* a, const BindingString* b) const {
    return Compare(a->View(), b->View()) < 0;
  }
  bool operator()(const BindingString* a, std::string_view b) const {
    return Compare(a->View(), b) < 0;
  }
  bool operator()(std::string_view a, const BindingString* b) const {
    return Compare(a, b->View()) < 0;
  }
};

template <class T>
class BindingArenaAllocator {
 public:
  using value_type = T;
  explicit BindingArenaAllocator(BindingPropertyArena* arena) noexcept : arena_(arena) {}
  template <class U>
  BindingArenaAllocator(const BindingArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}
  T* allocate(size_t count) {
    if (count == 1) return static_cast<T*>(arena_->Allocate(sizeof(T)));
    return static_cast<T*>(::operator new(count * sizeof(T)));
  }
  void deallocate(T* pointer, size_t count) noexcept {
    if (count == 1) {
      arena_->Free(pointer, sizeof(T));
    } else {
      ::operator delete(pointer);
    }
  }
  BindingPropertyArena* arena() const { return arena_; }
  template <class U>
  bool operator==(const BindingArenaAllocator<U>& other) const { return arena_ == other.arena(); }
  template <class U>
  bool operator!=(const BindingArenaAllocator<U>& other) const { return arena_ != other.arena(); }

 private:
  BindingPropertyArena* arena_;
};

using BindingMemberMap =
    std::map<const BindingString*, BindingProperty, BindingMemberNameLess,
             BindingArenaAllocator<std::pair<const BindingString* const, BindingProperty>>>;

struct BindingStructure {
  explicit BindingStructure(BindingPropertyArena* arena)
      : members(BindingMemberNameLess(), BindingArenaAllocator<BindingMemberMap::value_type>(arena)) {}
  BindingMemberMap members;
};

// Where a member is to be inserted: next to `position`.
struct BindingProperty::MemberHint {
  BindingMemberMap::iterator position;
};

// A collection's header (arena cell); the element array is on the general heap.
struct BindingCollection {
  BindingProperty* elements = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

template <class V>
class BindingProperty::MemberIterator {
 public:
  using MapIterator = std::conditional_t<std::is_const<V>::value, BindingMemberMap::const_iterator,
                                         BindingMemberMap::iterator>;
  MemberIterator() = default;
  explicit MemberIterator(MapIterator it) : it_(it) {}
  MemberEntry<V> operator*() const { return MemberEntry<V>{it_->first->View(), it_->second}; }
  MemberIterator& operator++() {
    ++it_;
    return *this;
  }
  bool operator==(const MemberIterator& other) const { return it_ == other.it_; }
  bool operator!=(const MemberIterator& other) const { return it_ != other.it_; }

 private:
  MapIterator it_;
};

template <class V>
class BindingProperty::MemberRange {
 public:
  using Iterator = MemberIterator<V>;
  MemberRange(Iterator first, Iterator last, size_t count) : first_(first), last_(last), count_(count) {}
  Iterator begin() const { return first_; }
  Iterator end() const { return last_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  Iterator first_;
  Iterator last_;
  size_t count_;
};

template <class F>
void BindingProperty::ForEachMember(F&& fn) const {
  for (const auto& member : Members()) fn(member.name, member.value);
}

}  // namespace Kest

#endif  // QOR_BINDING_BINDING_PROPERTY_H
