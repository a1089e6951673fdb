#include "binding/binding_property.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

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

}  // namespace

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
  } else if (IsContainerKind(kind_)) {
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

}  // namespace Kest
