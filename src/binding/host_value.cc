#include "binding/host_value.h"

#include <cstring>
#include <string>
#include <vector>

#include "binding/conversion.h"
#include "binding/nesting_limit.h"
#include "binding/property_walk.h"
#include "binding/value_walk.h"
#include "logging/format.h"
#include "platform/allocation.h"

namespace Kest {

namespace {

using Kind = BindingPropertyKind;

// Owned copy of the first `size` bytes of text (up to a NUL), NUL-terminated.
char* CopyText(const char* text, size_t size, uint32_t* length) {
  const size_t used = text != nullptr ? strnlen(text, size) : 0;
  char* copy = static_cast<char*>(Memory::Allocate(used + 1));
  if (copy == nullptr) {
    *length = 0;
    return nullptr;
  }
  if (used != 0) std::memcpy(copy, text, used);
  copy[used] = '\0';
  *length = static_cast<uint32_t>(used);
  return copy;
}


// A zero-filled owned array of `count` records, or null when count is 0 or
// memory is exhausted (the value then reports no items).
void* AllocateZeroed(size_t count, size_t recordSize, uint32_t* storedCount) {
  if (count == 0) {
    *storedCount = 0;
    return nullptr;
  }
  void* block = Memory::Allocate(count * recordSize);
  if (block == nullptr) {
    *storedCount = 0;
    return nullptr;
  }
  std::memset(block, 0, count * recordSize);
  *storedCount = static_cast<uint32_t>(count);
  return block;
}

}  // namespace

const char* HostValueTypeName(uint32_t type) {
  switch (type) {
    case QOR_HOST_VALUE_BOOL: return "bool";
    case QOR_HOST_VALUE_SIGNED: return "signed";
    case QOR_HOST_VALUE_UNSIGNED: return "unsigned";
    case QOR_HOST_VALUE_FLOAT: return "float";
    case QOR_HOST_VALUE_STRING:
    case QOR_HOST_VALUE_OWNED_STRING: return "string";
    case QOR_HOST_VALUE_BLOB:
    case QOR_HOST_VALUE_OWNED_BLOB: return "blob";
    case QOR_HOST_VALUE_COLLECTION: return "collection";
    case QOR_HOST_VALUE_STRUCTURE: return "structure";
    default: return "";
  }
}

namespace {

// Host value to BindingProperty. A value's destination is found only when the
// value is entered (element `index` or member `name` of `parent`), so members
// and elements come into being in array order, and a container refused for
// its depth leaves no trace of itself in the destination.
class HostToPropertyWalk : public WalkVisitor {
 public:
  struct Pending {
    const QorHostValue* source;
    BindingProperty* parent;  // null for the root
    const char* name;         // member name; null for elements
    uint32_t index;
  };
  struct Cursor {
    const QorHostValue* container;
    BindingProperty* target;
    uint32_t next;
    uint32_t count;
  };

  HostToPropertyWalk(BindingProperty& destination, const char* label) : destination_(destination), label_(label) {}

  // Set once the walk has stopped on a value it cannot convert.
  const std::string& Failure() const { return failure_; }

  WalkStep Enter(const Pending& pending, Cursor& cursor) {
    const QorHostValue& source = *pending.source;
    const bool container = source.type == QOR_HOST_VALUE_COLLECTION || source.type == QOR_HOST_VALUE_STRUCTURE;
    if (container && depth_ >= kMaxNestingDepth) {
      failure_ = FormatMessage(ConversionMessage::kHostValueTooDeep, {label_, static_cast<uint64_t>(kMaxNestingDepth)});
      return WalkStep::kStop;
    }
    BindingProperty& target = Destination(pending);
    if (container) {
      cursor = OpenContainer(source, target);
      ++depth_;
      return WalkStep::kDescend;
    }
    if (!ConvertScalar(source, target)) {
      failure_ = FormatMessage(ConversionMessage::kIncompatibleHostType, {label_, HostValueTypeName(source.type)});
      return WalkStep::kStop;
    }
    return WalkStep::kLeaf;
  }

  bool Next(Cursor& cursor, Pending& child) {
    if (cursor.next == cursor.count) return false;
    const uint32_t i = cursor.next++;
    if (cursor.container->type == QOR_HOST_VALUE_COLLECTION) {
      child = Pending{&cursor.container->payload.collection.items[i], cursor.target, nullptr, i};
    } else {
      const QorHostStructureEntry& entry = cursor.container->payload.structure.entries[i];
      child = Pending{&entry.value, cursor.target, entry.name != nullptr ? entry.name : "", 0};
    }
    return true;
  }

  void Leave(Cursor&) { --depth_; }

 private:
  BindingProperty& Destination(const Pending& pending) {
    if (pending.parent == nullptr) return destination_;
    return pending.name != nullptr ? pending.parent->MemberRef(pending.name) : pending.parent->Element(pending.index);
  }

  static Cursor OpenContainer(const QorHostValue& source, BindingProperty& target) {
    if (source.type == QOR_HOST_VALUE_COLLECTION) {
      const uint32_t count = source.payload.collection.items != nullptr ? source.payload.collection.count : 0;
      target.MakeCollection();
      target.Reserve(count);
      return Cursor{&source, &target, 0, count};
    }
    const uint32_t count = source.payload.structure.entries != nullptr ? source.payload.structure.count : 0;
    target.MakeStructure();
    return Cursor{&source, &target, 0, count};
  }

  // False for a type code no value has.
  static bool ConvertScalar(const QorHostValue& source, BindingProperty& target) {
    switch (source.type) {
      case QOR_HOST_VALUE_NONE:
        target.Clear();
        return true;
      case QOR_HOST_VALUE_BOOL:
        target.SetBool(source.payload.boolean != 0);
        return true;
      case QOR_HOST_VALUE_SIGNED:
        target.SetSigned(source.payload.i64);
        return true;
      case QOR_HOST_VALUE_UNSIGNED:
        target.SetUnsigned(source.payload.u64);
        return true;
      case QOR_HOST_VALUE_FLOAT:
        target.SetFloat(source.payload.f64);
        return true;
      case QOR_HOST_VALUE_STRING:
      case QOR_HOST_VALUE_OWNED_STRING: {
        const char* text = source.payload.string.text;
        target.SetString(text != nullptr ? std::string_view(text) : std::string_view());
        return true;
      }
      case QOR_HOST_VALUE_BLOB:
      case QOR_HOST_VALUE_OWNED_BLOB: {
        const uint8_t* data = source.payload.blob.data;
        target.SetBlob(data, data != nullptr ? source.payload.blob.size : 0);
        return true;
      }
      default:
        return false;
    }
  }

  BindingProperty& destination_;
  const char* label_;
  size_t depth_ = 0;  // containers around the value being entered
  std::string failure_;
};

// BindingProperty to an owned host value. Arrays are allocated zeroed as
// their container is entered; member names are copied as each member is
// reached.
class PropertyToHostWalk : public WalkVisitor {
 public:
  struct Pending {
    const BindingProperty* source;
    QorHostValue* target;
  };
  struct Cursor {
    PropertyChildren children;
    QorHostValue* container;
    uint32_t next;
    uint32_t count;  // of the allocated array: 0 when memory ran out
  };

  explicit PropertyToHostWalk(const BindingRegistry* registry) : registry_(registry) {}

  WalkStep Enter(const Pending& pending, Cursor& cursor) {
    const BindingProperty& source = *pending.source;
    QorHostValue& target = *pending.target;
    std::memset(&target, 0, sizeof(target));
    switch (source.Kind()) {
      case Kind::Collection: {
        auto* items = static_cast<QorHostValue*>(AllocateZeroed(source.Size(), sizeof(QorHostValue), &cursor.count));
        target.type = QOR_HOST_VALUE_COLLECTION;
        target.payload.collection.items = items;
        target.payload.collection.count = cursor.count;
        break;
      }
      case Kind::Structure: {
        auto* entries = static_cast<QorHostStructureEntry*>(
            AllocateZeroed(source.Size(), sizeof(QorHostStructureEntry), &cursor.count));
        target.type = QOR_HOST_VALUE_STRUCTURE;
        target.payload.structure.entries = entries;
        target.payload.structure.count = cursor.count;
        break;
      }
      default:
        ConvertScalar(source, target);
        return WalkStep::kLeaf;
    }
    cursor.children.Open(source);
    cursor.container = &target;
    cursor.next = 0;
    return WalkStep::kDescend;
  }

  bool Next(Cursor& cursor, Pending& child) {
    if (cursor.next == cursor.count) return false;
    const uint32_t i = cursor.next++;
    std::string_view name;
    cursor.children.Next(child.source, name);
    if (cursor.container->type == QOR_HOST_VALUE_COLLECTION) {
      child.target = &cursor.container->payload.collection.items[i];
      return true;
    }
    QorHostStructureEntry& entry = cursor.container->payload.structure.entries[i];
    uint32_t ignored = 0;
    entry.name = CopyText(name.data(), name.size(), &ignored);
    entry.ownsName = 1;
    child.target = &entry.value;
    return true;
  }

 private:
  void ConvertScalar(const BindingProperty& source, QorHostValue& target) const {
    switch (source.Kind()) {
      case Kind::Bool:
        target.type = QOR_HOST_VALUE_BOOL;
        target.payload.boolean = source.AsBool() ? 1 : 0;
        break;
      case Kind::Signed:
        target.type = QOR_HOST_VALUE_SIGNED;
        target.payload.i64 = source.AsSigned();
        break;
      case Kind::Unsigned:
        target.type = QOR_HOST_VALUE_UNSIGNED;
        target.payload.u64 = source.AsUnsigned();
        break;
      case Kind::Float:
        target.type = QOR_HOST_VALUE_FLOAT;
        target.payload.f64 = source.AsFloat();
        break;
      case Kind::String:
        SetOwnedHostString(target, source.AsString());
        break;
      case Kind::Blob:
        CopyBlob(*source.AsBlob(), target);
        break;
      case Kind::Enum:
        ConvertEnum(source.AsEnum(), target);
        break;
      default:
        break;
    }
  }

  static void CopyBlob(const std::vector<uint8_t>& bytes, QorHostValue& target) {
    uint8_t* copy = static_cast<uint8_t*>(Memory::Allocate(bytes.size()));
    target.type = QOR_HOST_VALUE_OWNED_BLOB;
    target.payload.blob.data = copy;
    target.payload.blob.size = copy != nullptr ? static_cast<uint32_t>(bytes.size()) : 0;
    if (copy != nullptr && !bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  }

  // The enumerator's name when the registry knows it, else the number.
  void ConvertEnum(const BindingEnumValue& value, QorHostValue& target) const {
    const std::string* name = registry_ != nullptr && value.type != nullptr
                                  ? registry_->EnumeratorName(value.type->typeId, value.value)
                                  : nullptr;
    if (name != nullptr) {
      SetOwnedHostString(target, *name);
    } else {
      target.type = QOR_HOST_VALUE_SIGNED;
      target.payload.i64 = value.value;
    }
  }

  const BindingRegistry* registry_;
};

// Frees what a host value owns. Each array is freed once its values have
// been released.
class ReleaseHostWalk : public WalkVisitor {
 public:
  struct Cursor {
    QorHostValue container;
    uint32_t next;
  };

  WalkStep Enter(const QorHostValue& value, Cursor& cursor) {
    switch (value.type) {
      case QOR_HOST_VALUE_OWNED_STRING:
        Memory::Free(const_cast<char*>(value.payload.string.text));
        return WalkStep::kLeaf;
      case QOR_HOST_VALUE_OWNED_BLOB:
        Memory::Free(const_cast<uint8_t*>(value.payload.blob.data));
        return WalkStep::kLeaf;
      case QOR_HOST_VALUE_COLLECTION:
        if (value.payload.collection.items == nullptr) return WalkStep::kLeaf;
        break;
      case QOR_HOST_VALUE_STRUCTURE:
        if (value.payload.structure.entries == nullptr) return WalkStep::kLeaf;
        break;
      default:
        return WalkStep::kLeaf;
    }
    cursor = Cursor{value, 0};
    return WalkStep::kDescend;
  }

  bool Next(Cursor& cursor, QorHostValue& child) {
    const QorHostValue& container = cursor.container;
    if (container.type == QOR_HOST_VALUE_COLLECTION) {
      if (cursor.next == container.payload.collection.count) return false;
      child = container.payload.collection.items[cursor.next++];
      return true;
    }
    if (cursor.next == container.payload.structure.count) return false;
    QorHostStructureEntry& entry = container.payload.structure.entries[cursor.next++];
    if (entry.ownsName != 0) Memory::Free(const_cast<char*>(entry.name));
    child = entry.value;
    return true;
  }

  void Leave(Cursor& cursor) {
    if (cursor.container.type == QOR_HOST_VALUE_COLLECTION) {
      Memory::Free(cursor.container.payload.collection.items);
    } else {
      Memory::Free(cursor.container.payload.structure.entries);
    }
  }
};

}  // namespace

bool HostToProperty(HostResultRecord* record, BindingProperty& destination, const QorHostValue& value,
                    const char* label) {
  HostToPropertyWalk walk(destination, label != nullptr ? label : "");
  if (WalkDepthFirst<HostToPropertyWalk::Cursor>(HostToPropertyWalk::Pending{&value, nullptr, nullptr, 0}, walk)) {
    return true;
  }
  if (record != nullptr) {
    ReleaseHostValue(record->value);
    if (record->errorText != nullptr) Memory::Free(record->errorText);
    record->errorText = Memory::DuplicateString(walk.Failure().c_str());
    record->failed = 1;
  }
  return false;
}

bool PropertyToHost(QorHostValue& destination, const BindingProperty& value, const BindingRegistry* registry) {
  PropertyToHostWalk walk(registry);
  WalkDepthFirst<PropertyToHostWalk::Cursor>(PropertyToHostWalk::Pending{&value, &destination}, walk);
  return true;
}

void SetOwnedHostString(QorHostValue& destination, std::string_view text) {
  uint32_t length = 0;
  char* copy = CopyText(text.data(), text.size(), &length);
  destination.type = QOR_HOST_VALUE_OWNED_STRING;
  destination.payload.string.text = copy;
  destination.payload.string.length = length;
}

void ReleaseHostValue(QorHostValue& value) {
  ReleaseHostWalk walk;
  WalkDepthFirst<ReleaseHostWalk::Cursor>(value, walk);
  std::memset(&value, 0, sizeof(value));
}

}  // namespace Kest
