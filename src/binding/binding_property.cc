#include "binding/binding_property.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "binding/base64.h"
#include "binding/small_stack.h"
#include "platform/no_destructor.h"

namespace Kest {

namespace {

const char* const kKindNames[] = {"empty", "bool", "signed", "unsigned", "float",
                                  "string", "blob", "enum", "collection", "structure"};

struct EmptyStringRecord {
  BindingString header;
  char text[1];
};
const EmptyStringRecord kEmptyString = {{nullptr, HashText(std::string_view()), 0, 0}, {'\0'}};

bool IsContainer(BindingPropertyKind kind) {
  return kind == BindingPropertyKind::Collection || kind == BindingPropertyKind::Structure;
}

}  // namespace

struct BindingProperty::MemberHint {
  BindingMemberMap::iterator position;
};

const BindingString* EmptyBindingString() { return &kEmptyString.header; }

const char* KindName(BindingPropertyKind kind) {
  const size_t index = static_cast<size_t>(kind);
  return index < sizeof(kKindNames) / sizeof(kKindNames[0]) ? kKindNames[index] : "";
}

BindingProperty::BindingProperty() noexcept
    : arena_(nullptr), kind_(BindingPropertyKind::Empty), ownsArena_(kArenaOwner) {
  payload_.unsignedValue = 0;
}

BindingProperty::BindingProperty(const BindingProperty& other) : BindingProperty() { CopyFrom(other); }

BindingProperty::BindingProperty(BindingProperty&& other) noexcept : BindingProperty() { TakeFrom(other); }

BindingProperty& BindingProperty::operator=(const BindingProperty& other) {
  CopyFrom(other);
  return *this;
}

BindingProperty& BindingProperty::operator=(BindingProperty&& other) {
  TakeFrom(other);
  return *this;
}

BindingProperty::~BindingProperty() {
  Clear();
  if (ownsArena_ == kArenaOwner) {
    // Values staged beside this tree still live in its arena: the last of
    // them deletes it.
    if (arena_ != nullptr && arena_->Guests() != 0) {
      arena_->Orphan();
    } else {
      delete arena_;
    }
  } else if (ownsArena_ == kArenaGuest && arena_->RemoveGuest()) {
    delete arena_;
  }
}

namespace {
// An empty value holds no arena and no memory.
NoDestructor<const BindingProperty> g_emptyValue;
}  // namespace

const BindingProperty& BindingProperty::EmptyValue() { return g_emptyValue.Get(); }

BindingPropertyArena* BindingProperty::EnsureArena() {
  if (arena_ == nullptr) arena_ = new BindingPropertyArena();
  return arena_;
}

bool BindingProperty::ShareArena(BindingPropertyArena* shared) noexcept {
  // Members of a tree never lack an arena, so this is a root of its own.
  if (ownsArena_ != kArenaOwner || arena_ != nullptr || shared == nullptr) return false;
  arena_ = shared;
  ownsArena_ = kArenaGuest;
  shared->AddGuest();
  return true;
}

bool BindingProperty::ShareArenaOf(BindingProperty& tree) { return ShareArena(tree.EnsureArena()); }

void BindingProperty::CopyFromDisjoint(const BindingProperty& other) {
  if (this != &other) CopyFromUnrelated(other);
}

void BindingProperty::ExchangeWith(BindingProperty& other) noexcept {
  std::swap(kind_, other.kind_);
  std::swap(payload_, other.payload_);
}

void BindingProperty::AdoptInto(BindingPropertyArena* arena) {
  arena_ = arena;
  ownsArena_ = kArenaMember;
}

size_t BindingProperty::Size() const {
  switch (kind_) {
    case BindingPropertyKind::Empty:
      return 0;
    case BindingPropertyKind::String:
      return payload_.string->length;
    case BindingPropertyKind::Blob:
      return payload_.blob->size();
    case BindingPropertyKind::Collection:
      return payload_.collection->size;
    case BindingPropertyKind::Structure:
      return payload_.structure->members.size();
    default:
      return 1;
  }
}

void BindingProperty::Clear() {
  if (kind_ != BindingPropertyKind::Empty) ReleaseContent();
  kind_ = BindingPropertyKind::Empty;
  payload_.unsignedValue = 0;
}

void BindingProperty::ReleaseContent() {
  // The owner of the arena holds every cell of it, so a container root drops
  // its cells all at once; only heap storage is released piece by piece. Values
  // inside a tree give back each cell and each text use, and so does the owner
  // while guests keep cells of their own in the arena.
  //
  // Releasing never fails (destructors call it): containers waiting their turn
  // are kept on a heap stack, and when that stack cannot grow the rest of the
  // subtree is released in place, without allocating, deepest container first.
  const bool dropArena = ownsArena_ == kArenaOwner && IsContainer(kind_) && arena_->Guests() == 0;
  BindingPropertyArena* arena = arena_;
  if (dropArena && arena->HeapHolders() == 0) {
    // Nothing in the tree holds heap storage: its pages and texts are all
    // there is, and Reset gives them back without visiting a node.
    kind_ = BindingPropertyKind::Empty;
    payload_.unsignedValue = 0;
    arena->Reset();
    return;
  }

  struct Detached {
    BindingPropertyKind kind;
    Payload payload;
  };
  auto take = [](BindingProperty& value) {
    const Detached item{value.kind_, value.payload_};
    value.kind_ = BindingPropertyKind::Empty;
    value.payload_.unsignedValue = 0;
    return item;
  };

  // Releases one detached value; `detach(child)` takes care of each child of a
  // container, and the container's own storage goes afterwards.
  auto release = [&](const Detached& item, auto&& detach) {
    switch (item.kind) {
      case BindingPropertyKind::String:
        if (!dropArena && item.payload.string != EmptyBindingString()) arena->Release(item.payload.string);
        break;
      case BindingPropertyKind::Blob:
        if (dropArena) {
          item.payload.blob->~vector();
        } else {
          arena->Delete(item.payload.blob);
          arena->RemoveHeapHolder();
        }
        break;
      case BindingPropertyKind::Enum:
        if (!dropArena) arena->Delete(item.payload.enumValue);
        break;
      case BindingPropertyKind::Collection: {
        BindingCollection* collection = item.payload.collection;
        for (uint32_t i = 0; i < collection->size; ++i) {
          detach(collection->elements[i]);
          collection->elements[i].~BindingProperty();
        }
        ::operator delete(collection->elements);
        if (!dropArena) {
          arena->Delete(collection);
          arena->RemoveHeapHolder();
        }
        break;
      }
      case BindingPropertyKind::Structure: {
        BindingStructure* structure = item.payload.structure;
        for (auto& member : structure->members) {
          if (!dropArena) arena->Release(member.first);
          detach(member.second);
        }
        // With the whole arena going, the map's nodes go with its pages.
        if (!dropArena) arena->Delete(structure);
        break;
      }
      default:
        break;
    }
  };

  // Children that are not containers go at once, without allocating.
  auto releaseLeaf = [&](BindingProperty& value) {
    if (value.kind_ != BindingPropertyKind::Empty) release(take(value), [](BindingProperty&) {});
  };

  // The allocation-free fallback: frees `root`'s subtree by repeatedly walking
  // down to a container that holds no container and releasing that one.
  // Quadratic in the worst case, so only used when memory has run out.
  auto releaseInPlace = [&](Detached root) {
    for (;;) {
      Detached current = root;
      BindingProperty* slot = nullptr;  // where `current` hangs, null for `root`
      for (;;) {
        BindingProperty* inner = nullptr;
        if (current.kind == BindingPropertyKind::Collection) {
          BindingCollection* collection = current.payload.collection;
          for (uint32_t i = 0; i < collection->size && inner == nullptr; ++i) {
            if (IsContainer(collection->elements[i].kind_)) inner = &collection->elements[i];
          }
        } else if (current.kind == BindingPropertyKind::Structure) {
          for (auto& member : current.payload.structure->members) {
            if (IsContainer(member.second.kind_)) {
              inner = &member.second;
              break;
            }
          }
        }
        if (inner == nullptr) break;
        slot = inner;
        current = Detached{inner->kind_, inner->payload_};
      }
      release(current, releaseLeaf);
      if (slot == nullptr) return;
      slot->kind_ = BindingPropertyKind::Empty;
      slot->payload_.unsignedValue = 0;
    }
  };

  std::vector<Detached> pending;
  auto detach = [&](BindingProperty& value) {
    if (!IsContainer(value.kind_)) {
      releaseLeaf(value);
      return;
    }
    const Detached item = take(value);
    try {
      pending.push_back(item);
    } catch (const std::bad_alloc&) {
      releaseInPlace(item);
    }
  };

  release(take(*this), detach);
  while (!pending.empty()) {
    const Detached item = pending.back();
    pending.pop_back();
    release(item, detach);
  }
  if (dropArena) arena->Reset();
}

void BindingProperty::SetBool(bool value) {
  Clear();
  kind_ = BindingPropertyKind::Bool;
  payload_.boolean = value;
}

void BindingProperty::SetSigned(int64_t value) {
  Clear();
  kind_ = BindingPropertyKind::Signed;
  payload_.signedValue = value;
}

void BindingProperty::SetUnsigned(uint64_t value) {
  Clear();
  kind_ = BindingPropertyKind::Unsigned;
  payload_.unsignedValue = value;
}

void BindingProperty::SetFloat(double value) {
  Clear();
  kind_ = BindingPropertyKind::Float;
  payload_.floatValue = value;
}

void BindingProperty::SetInternedString(const BindingString* string) {
  Clear();
  kind_ = BindingPropertyKind::String;
  payload_.string = string;
}

void BindingProperty::SetString(std::string_view text) {
  if (text.empty()) {
    SetInternedString(EmptyBindingString());
  } else if (IsContainer(kind_)) {
    // The text may live inside the content about to be released.
    const std::string copy(text);
    Clear();
    SetInternedString(EnsureArena()->Intern(copy));
  } else {
    // Intern before releasing, in case the text is this value's own.
    const BindingString* string = EnsureArena()->Intern(text);
    SetInternedString(string);
  }
}

void BindingProperty::SetStringRecord(const BindingString* text) {
  // A record of another tree: its hash holds for this arena too. The record
  // outlives this call (it belongs to a tree this value is not part of).
  if (text->length == 0) {
    SetInternedString(EmptyBindingString());
    return;
  }
  SetInternedString(EnsureArena()->Intern(text->View(), text->hash));
}

void BindingProperty::SetBlob(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size != 0) bytes.assign(data, data + size);  // copied first: data may be this value's own
  SetBlob(std::move(bytes));
}

void BindingProperty::SetBlob(std::vector<uint8_t>&& bytes) {
  std::vector<uint8_t> taken(std::move(bytes));
  bytes.clear();
  Clear();
  BindingPropertyArena* arena = EnsureArena();
  payload_.blob = arena->New<std::vector<uint8_t>>(std::move(taken));
  kind_ = BindingPropertyKind::Blob;
  arena->AddHeapHolder();
}

void BindingProperty::SetEnum(int32_t value, const StaticType* type) {
  Clear();
  payload_.enumValue = EnsureArena()->New<BindingEnumValue>(BindingEnumValue{value, type});
  kind_ = BindingPropertyKind::Enum;
}

void BindingProperty::MakeCollection() {
  if (kind_ == BindingPropertyKind::Collection) return;
  Clear();
  BindingPropertyArena* arena = EnsureArena();
  payload_.collection = arena->New<BindingCollection>();
  kind_ = BindingPropertyKind::Collection;
  arena->AddHeapHolder();
}

void BindingProperty::MakeStructure() {
  if (kind_ == BindingPropertyKind::Structure) return;
  Clear();
  BindingPropertyArena* arena = EnsureArena();
  payload_.structure = arena->New<BindingStructure>(arena);
  kind_ = BindingPropertyKind::Structure;
}

bool BindingProperty::AsBool(bool defaultValue) const {
  return kind_ == BindingPropertyKind::Bool ? payload_.boolean : defaultValue;
}

int64_t BindingProperty::AsSigned(int64_t defaultValue) const {
  return kind_ == BindingPropertyKind::Signed ? payload_.signedValue : defaultValue;
}

uint64_t BindingProperty::AsUnsigned(uint64_t defaultValue) const {
  return kind_ == BindingPropertyKind::Unsigned ? payload_.unsignedValue : defaultValue;
}

double BindingProperty::AsFloat(double defaultValue) const {
  return kind_ == BindingPropertyKind::Float ? payload_.floatValue : defaultValue;
}

std::string_view BindingProperty::AsString(std::string_view defaultValue) const {
  return kind_ == BindingPropertyKind::String ? payload_.string->View() : defaultValue;
}

const std::vector<uint8_t>* BindingProperty::AsBlob(const std::vector<uint8_t>* defaultValue) const {
  return kind_ == BindingPropertyKind::Blob ? payload_.blob : defaultValue;
}

BindingEnumValue BindingProperty::AsEnum(BindingEnumValue defaultValue) const {
  return kind_ == BindingPropertyKind::Enum ? *payload_.enumValue : defaultValue;
}

const BindingProperty& BindingProperty::At(size_t index) const {
  if (kind_ != BindingPropertyKind::Collection || index >= payload_.collection->size) return EmptyValue();
  return payload_.collection->elements[index];
}

namespace {

void GrowElements(BindingCollection* collection, size_t capacity) {
  if (capacity > BindingProperty::kMaxElements) throw std::length_error("BindingProperty: too many elements");
  void* fresh = ::operator new(capacity * sizeof(BindingProperty));
  // Elements hold no pointers to themselves or to each other, so they move
  // bitwise; the old array is released without running destructors.
  if (collection->size != 0) {
    std::memcpy(fresh, static_cast<void*>(collection->elements), collection->size * sizeof(BindingProperty));
  }
  ::operator delete(collection->elements);
  collection->elements = static_cast<BindingProperty*>(fresh);
  collection->capacity = static_cast<uint32_t>(capacity);
}

}  // namespace

BindingProperty& BindingProperty::Element(size_t index) {
  MakeCollection();
  BindingCollection* collection = payload_.collection;
  if (index < collection->size) return collection->elements[index];
  if (index >= kMaxElements) throw std::length_error("BindingProperty: too many elements");
  const size_t needed = index + 1;
  if (needed > collection->capacity) {
    size_t capacity = collection->capacity < 4 ? 4 : size_t{collection->capacity} * 2;
    if (capacity > kMaxElements) capacity = kMaxElements;
    if (capacity < needed) capacity = needed;
    GrowElements(collection, capacity);
  }
  for (size_t i = collection->size; i < needed; ++i) {
    BindingProperty* element = new (&collection->elements[i]) BindingProperty();
    element->AdoptInto(arena_);
  }
  collection->size = static_cast<uint32_t>(needed);
  return collection->elements[index];
}

BindingProperty& BindingProperty::Append() {
  return Element(kind_ == BindingPropertyKind::Collection ? payload_.collection->size : 0);
}

void BindingProperty::Reserve(size_t count) {
  if (kind_ != BindingPropertyKind::Collection) return;
  if (count > kMaxElements) throw std::length_error("BindingProperty: too many elements");
  if (count > payload_.collection->capacity) GrowElements(payload_.collection, count);
}

BindingProperty::ElementSpan<const BindingProperty> BindingProperty::Elements() const {
  if (kind_ != BindingPropertyKind::Collection) return ElementSpan<const BindingProperty>(nullptr, 0);
  return ElementSpan<const BindingProperty>(payload_.collection->elements, payload_.collection->size);
}

BindingProperty::ElementSpan<BindingProperty> BindingProperty::Elements() {
  if (kind_ != BindingPropertyKind::Collection) return ElementSpan<BindingProperty>(nullptr, 0);
  return ElementSpan<BindingProperty>(payload_.collection->elements, payload_.collection->size);
}

const BindingProperty& BindingProperty::Member(std::string_view name) const {
  if (kind_ != BindingPropertyKind::Structure) return EmptyValue();
  const BindingMemberMap& members = payload_.structure->members;
  auto found = members.find(name);
  return found != members.end() ? found->second : EmptyValue();
}

const BindingProperty* BindingProperty::FindMember(std::string_view name) const {
  if (kind_ != BindingPropertyKind::Structure) return nullptr;
  const BindingMemberMap& members = payload_.structure->members;
  auto found = members.find(name);
  return found != members.end() ? &found->second : nullptr;
}

bool BindingProperty::HasMember(std::string_view name) const {
  if (kind_ != BindingPropertyKind::Structure) return false;
  const BindingMemberMap& members = payload_.structure->members;
  return members.find(name) != members.end();
}

BindingProperty& BindingProperty::MemberRef(std::string_view name) {
  if (kind_ != BindingPropertyKind::Structure) {
    const std::string copy(name);  // the name may live inside the content about to be released
    MakeStructure();
    return InsertMember(MemberHint{payload_.structure->members.end()}, copy);
  }
  BindingMemberMap& members = payload_.structure->members;
  auto position = members.lower_bound(name);
  if (position != members.end() && position->first->View() == name) return position->second;
  return InsertMember(MemberHint{position}, name);
}

BindingProperty& BindingProperty::InsertMember(const MemberHint& hint, std::string_view name) {
  return InsertInterned(hint, arena_->Intern(name));
}

BindingProperty& BindingProperty::InsertMember(const MemberHint& hint, const BindingString* name) {
  return InsertInterned(hint, arena_->Intern(name->View(), name->hash));
}

BindingProperty& BindingProperty::InsertInterned(const MemberHint& hint, const BindingString* interned) {
  BindingMemberMap& members = payload_.structure->members;
  BindingMemberMap::iterator inserted;
  try {
    inserted = members.emplace_hint(hint.position, std::piecewise_construct, std::forward_as_tuple(interned),
                                    std::forward_as_tuple());
  } catch (...) {
    arena_->Release(interned);
    throw;
  }
  inserted->second.AdoptInto(arena_);
  return inserted->second;
}

bool BindingProperty::EraseMember(std::string_view name) {
  if (kind_ != BindingPropertyKind::Structure) return false;
  BindingMemberMap& members = payload_.structure->members;
  auto found = members.find(name);
  if (found == members.end()) return false;
  found->second.Clear();
  const BindingString* interned = found->first;
  members.erase(found);
  arena_->Release(interned);
  return true;
}

BindingProperty::MemberRange<const BindingProperty> BindingProperty::Members() const {
  using Iterator = MemberIterator<const BindingProperty>;
  if (kind_ != BindingPropertyKind::Structure) {
    return MemberRange<const BindingProperty>(Iterator(BindingMemberMap::const_iterator()),
                                              Iterator(BindingMemberMap::const_iterator()), 0);
  }
  const BindingMemberMap& members = payload_.structure->members;
  return MemberRange<const BindingProperty>(Iterator(members.begin()), Iterator(members.end()), members.size());
}

BindingProperty::MemberRange<BindingProperty> BindingProperty::Members() {
  using Iterator = MemberIterator<BindingProperty>;
  if (kind_ != BindingPropertyKind::Structure) {
    return MemberRange<BindingProperty>(Iterator(BindingMemberMap::iterator()),
                                        Iterator(BindingMemberMap::iterator()), 0);
  }
  BindingMemberMap& members = payload_.structure->members;
  return MemberRange<BindingProperty>(Iterator(members.begin()), Iterator(members.end()), members.size());
}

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
    if (IsContainer(other.kind_) || IsContainer(kind_)) {
      const BindingProperty copy(other);
      CopyFromUnrelated(copy);
      return;
    }
  }
  CopyFromUnrelated(other);
}

void BindingProperty::CopyFromUnrelated(const BindingProperty& other) {
  struct Step {
    BindingProperty* target;
    const BindingProperty* source;
  };
  SmallStack<Step, 64> pending;
  pending.Push(Step{this, &other});
  while (!pending.Empty()) {
    const Step step = pending.Pop();
    BindingProperty& target = *step.target;
    const BindingProperty& source = *step.source;
    switch (source.kind_) {
      case BindingPropertyKind::Empty:
        target.Clear();
        break;
      case BindingPropertyKind::Bool:
      case BindingPropertyKind::Signed:
      case BindingPropertyKind::Unsigned:
      case BindingPropertyKind::Float:
        target.Clear();
        target.kind_ = source.kind_;
        target.payload_ = source.payload_;
        break;
      case BindingPropertyKind::String:
        target.SetStringRecord(source.payload_.string);
        break;
      case BindingPropertyKind::Blob:
        target.SetBlob(source.payload_.blob->data(), source.payload_.blob->size());
        break;
      case BindingPropertyKind::Enum:
        target.SetEnum(source.payload_.enumValue->value, source.payload_.enumValue->type);
        break;
      case BindingPropertyKind::Collection: {
        target.Clear();
        target.MakeCollection();
        const size_t count = source.payload_.collection->size;
        if (count == 0) break;
        target.Reserve(count);
        target.Element(count - 1);
        for (size_t i = count; i-- > 0;) {
          pending.Push(Step{&target.payload_.collection->elements[i], &source.payload_.collection->elements[i]});
        }
        break;
      }
      case BindingPropertyKind::Structure: {
        target.Clear();
        target.MakeStructure();
        BindingMemberMap& members = target.payload_.structure->members;
        // Members arrive in order, so each one goes at the end.
        for (const auto& member : source.payload_.structure->members) {
          BindingProperty& added = target.InsertMember(MemberHint{members.end()}, member.first);
          pending.Push(Step{&added, &member.second});
        }
        break;
      }
    }
  }
}

namespace {

// True when `value` lies inside the tree under `root` (root itself excluded).
bool Contains(const BindingProperty& root, const BindingProperty* value) {
  std::vector<const BindingProperty*> pending{&root};
  while (!pending.empty()) {
    const BindingProperty* each = pending.back();
    pending.pop_back();
    if (each->Kind() == BindingPropertyKind::Collection) {
      for (const BindingProperty& element : each->Elements()) {
        if (&element == value) return true;
        pending.push_back(&element);
      }
    } else if (each->Kind() == BindingPropertyKind::Structure) {
      for (const auto& member : each->Members()) {
        if (&member.value == value) return true;
        pending.push_back(&member.value);
      }
    }
  }
  return false;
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

bool BindingProperty::Equals(const BindingProperty& other) const {
  struct Step {
    const BindingProperty* left;
    const BindingProperty* right;
  };
  SmallStack<Step, 64> pending;  // pairs still to compare
  pending.Push(Step{this, &other});
  while (!pending.Empty()) {
    const Step step = pending.Pop();
    const BindingProperty& left = *step.left;
    const BindingProperty& right = *step.right;
    if (&left == &right) continue;
    if (left.kind_ != right.kind_) return false;
    switch (left.kind_) {
      case BindingPropertyKind::Empty:
        break;
      case BindingPropertyKind::Bool:
        if (left.payload_.boolean != right.payload_.boolean) return false;
        break;
      case BindingPropertyKind::Signed:
      case BindingPropertyKind::Unsigned:
        if (left.payload_.unsignedValue != right.payload_.unsignedValue) return false;
        break;
      case BindingPropertyKind::Float:
        if (!(left.payload_.floatValue == right.payload_.floatValue)) return false;
        break;
      case BindingPropertyKind::String: {
        const BindingString* a = left.payload_.string;
        const BindingString* b = right.payload_.string;
        if (a != b && (a->hash != b->hash || a->View() != b->View())) return false;
        break;
      }
      case BindingPropertyKind::Blob:
        if (*left.payload_.blob != *right.payload_.blob) return false;
        break;
      case BindingPropertyKind::Enum: {
        const BindingEnumValue& a = *left.payload_.enumValue;
        const BindingEnumValue& b = *right.payload_.enumValue;
        if (a.value != b.value) return false;
        if (a.type != b.type && (a.type == nullptr || b.type == nullptr || a.type->typeId != b.type->typeId)) {
          return false;
        }
        break;
      }
      case BindingPropertyKind::Collection: {
        const BindingCollection& a = *left.payload_.collection;
        const BindingCollection& b = *right.payload_.collection;
        if (a.size != b.size) return false;
        for (uint32_t i = a.size; i-- > 0;) pending.Push(Step{&a.elements[i], &b.elements[i]});
        break;
      }
      case BindingPropertyKind::Structure: {
        const BindingMemberMap& a = left.payload_.structure->members;
        const BindingMemberMap& b = right.payload_.structure->members;
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
          if (i->first != j->first && i->first->View() != j->first->View()) return false;
          pending.Push(Step{&i->second, &j->second});
        }
        break;
      }
    }
  }
  return true;
}

std::string BindingProperty::ToText() const {
  switch (kind_) {
    case BindingPropertyKind::Bool:
      return payload_.boolean ? "true" : "false";
    case BindingPropertyKind::Signed:
      return std::to_string(static_cast<long long>(payload_.signedValue));
    case BindingPropertyKind::Unsigned:
      return std::to_string(static_cast<unsigned long long>(payload_.unsignedValue));
    case BindingPropertyKind::Float: {
      const int length = std::snprintf(nullptr, 0, "%f", payload_.floatValue);
      if (length <= 0) return std::string();
      std::string text(static_cast<size_t>(length) + 1, '\0');
      std::snprintf(&text[0], text.size(), "%f", payload_.floatValue);
      text.resize(static_cast<size_t>(length));
      return text;
    }
    case BindingPropertyKind::String:
      return std::string(payload_.string->View());
    case BindingPropertyKind::Blob:
      return Base64Encode(payload_.blob->data(), payload_.blob->size());
    case BindingPropertyKind::Enum:
      return std::to_string(payload_.enumValue->value);
    default:
      return std::string();
  }
}

}  // namespace Kest
