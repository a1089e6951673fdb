#include "binding/host_value.h"

#include <cstring>
#include <string>
#include <vector>

#include "binding/conversion.h"
#include "binding/nesting_limit.h"
#include "binding/small_stack.h"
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

bool HostToProperty(HostResultRecord* record, BindingProperty& destination, const QorHostValue& value,
                    const char* label) {
  // Pending conversions. The destination of each is found when it is taken
  // from the stack (element `index` or member `name` of `parent`), so members
  // and elements come into being in array order, as a recursive walk would
  // create them.
  struct Pending {
    const QorHostValue* source;
    BindingProperty* parent;
    const char* name;
    uint32_t index;
    size_t depth;  // containers around this value
  };
  auto fail = [&](const std::string& message) {
    if (record != nullptr) {
      ReleaseHostValue(record->value);
      if (record->errorText != nullptr) Memory::Free(record->errorText);
      record->errorText = Memory::DuplicateString(message.c_str());
      record->failed = 1;
    }
    return false;
  };
  std::vector<Pending> stack;
  stack.push_back(Pending{&value, nullptr, nullptr, 0, 0});
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    const bool container =
        pending.source->type == QOR_HOST_VALUE_COLLECTION || pending.source->type == QOR_HOST_VALUE_STRUCTURE;
    if (container && pending.depth >= kMaxNestingDepth) {
      return fail(FormatMessage(ConversionMessage::kHostValueTooDeep,
                                {label != nullptr ? label : "", static_cast<uint64_t>(kMaxNestingDepth)}));
    }
    BindingProperty* target = &destination;
    if (pending.parent != nullptr) {
      target = pending.name != nullptr ? &pending.parent->MemberRef(pending.name)
                                       : &pending.parent->Element(pending.index);
    }
    const QorHostValue& source = *pending.source;
    switch (source.type) {
      case QOR_HOST_VALUE_NONE:
        target->Clear();
        break;
      case QOR_HOST_VALUE_BOOL:
        target->SetBool(source.payload.boolean != 0);
        break;
      case QOR_HOST_VALUE_SIGNED:
        target->SetSigned(source.payload.i64);
        break;
      case QOR_HOST_VALUE_UNSIGNED:
        target->SetUnsigned(source.payload.u64);
        break;
      case QOR_HOST_VALUE_FLOAT:
        target->SetFloat(source.payload.f64);
        break;
      case QOR_HOST_VALUE_STRING:
      case QOR_HOST_VALUE_OWNED_STRING: {
        const char* text = source.payload.string.text;
        target->SetString(text != nullptr ? std::string_view(text) : std::string_view());
        break;
      }
      case QOR_HOST_VALUE_BLOB:
      case QOR_HOST_VALUE_OWNED_BLOB: {
        const uint8_t* data = source.payload.blob.data;
        target->SetBlob(data, data != nullptr ? source.payload.blob.size : 0);
        break;
      }
      case QOR_HOST_VALUE_COLLECTION: {
        const QorHostValue* items = source.payload.collection.items;
        const uint32_t count = items != nullptr ? source.payload.collection.count : 0;
        target->MakeCollection();
        target->Reserve(count);
        // Reversed, so that element 0 is converted first.
        for (uint32_t i = count; i > 0; --i) {
          stack.push_back(Pending{&items[i - 1], target, nullptr, i - 1, pending.depth + 1});
        }
        break;
      }
      case QOR_HOST_VALUE_STRUCTURE: {
        const QorHostStructureEntry* entries = source.payload.structure.entries;
        const uint32_t count = entries != nullptr ? source.payload.structure.count : 0;
        target->MakeStructure();
        for (uint32_t i = count; i > 0; --i) {
          const QorHostStructureEntry& entry = entries[i - 1];
          stack.push_back(
              Pending{&entry.value, target, entry.name != nullptr ? entry.name : "", 0, pending.depth + 1});
        }
        break;
      }
      default:
        return fail(FormatMessage(ConversionMessage::kIncompatibleHostType,
                                  {label != nullptr ? label : "", HostValueTypeName(source.type)}));
    }
  }
  return true;
}

bool PropertyToHost(QorHostValue& destination, const BindingProperty& value, const BindingRegistry* registry) {
  struct Pending {
    const BindingProperty* source;
    QorHostValue* target;
  };
  SmallStack<Pending, 64> stack;
  stack.Push(Pending{&value, &destination});
  while (!stack.Empty()) {
    const Pending pending = stack.Pop();
    const BindingProperty& source = *pending.source;
    QorHostValue& target = *pending.target;
    std::memset(&target, 0, sizeof(target));
    switch (source.Kind()) {
      case Kind::Empty:
        break;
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
      case Kind::Blob: {
        const std::vector<uint8_t>* bytes = source.AsBlob();
        const size_t size = bytes != nullptr ? bytes->size() : 0;
        uint8_t* copy = static_cast<uint8_t*>(Memory::Allocate(size));
        target.type = QOR_HOST_VALUE_OWNED_BLOB;
        target.payload.blob.data = copy;
        target.payload.blob.size = copy != nullptr ? static_cast<uint32_t>(size) : 0;
        if (copy != nullptr && size != 0) std::memcpy(copy, bytes->data(), size);
        break;
      }
      case Kind::Enum: {
        const BindingEnumValue enumValue = source.AsEnum();
        const std::string* name = registry != nullptr && enumValue.type != nullptr
                                      ? registry->EnumeratorName(enumValue.type->typeId, enumValue.value)
                                      : nullptr;
        if (name != nullptr) {
          SetOwnedHostString(target, *name);
        } else {
          target.type = QOR_HOST_VALUE_SIGNED;
          target.payload.i64 = enumValue.value;
        }
        break;
      }
      case Kind::Collection: {
        const auto elements = source.Elements();
        uint32_t count = 0;
        auto* items = static_cast<QorHostValue*>(AllocateZeroed(elements.size(), sizeof(QorHostValue), &count));
        target.type = QOR_HOST_VALUE_COLLECTION;
        target.payload.collection.items = items;
        target.payload.collection.count = count;
        for (uint32_t i = count; i > 0; --i) stack.Push(Pending{&elements[i - 1], &items[i - 1]});
        break;
      }
      case Kind::Structure: {
        uint32_t count = 0;
        auto* entries = static_cast<QorHostStructureEntry*>(
            AllocateZeroed(source.Size(), sizeof(QorHostStructureEntry), &count));
        target.type = QOR_HOST_VALUE_STRUCTURE;
        target.payload.structure.entries = entries;
        target.payload.structure.count = count;
        uint32_t i = 0;
        for (const auto& member : source.Members()) {
          if (i == count) break;
          QorHostStructureEntry& entry = entries[i++];
          uint32_t ignored = 0;
          entry.name = CopyText(member.name.data(), member.name.size(), &ignored);
          entry.ownsName = 1;
          stack.Push(Pending{&member.value, &entry.value});
        }
        break;
      }
    }
  }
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
  // Values are copied onto the stack before their array is freed, so each
  // array goes back as soon as its members are known.
  SmallStack<QorHostValue, 64> stack;
  stack.Push(value);
  while (!stack.Empty()) {
    const QorHostValue current = stack.Pop();
    switch (current.type) {
      case QOR_HOST_VALUE_OWNED_STRING:
        Memory::Free(const_cast<char*>(current.payload.string.text));
        break;
      case QOR_HOST_VALUE_OWNED_BLOB:
        Memory::Free(const_cast<uint8_t*>(current.payload.blob.data));
        break;
      case QOR_HOST_VALUE_COLLECTION: {
        QorHostValue* items = current.payload.collection.items;
        if (items == nullptr) break;
        for (uint32_t i = 0; i < current.payload.collection.count; ++i) stack.Push(items[i]);
        Memory::Free(items);
        break;
      }
      case QOR_HOST_VALUE_STRUCTURE: {
        QorHostStructureEntry* entries = current.payload.structure.entries;
        if (entries == nullptr) break;
        for (uint32_t i = 0; i < current.payload.structure.count; ++i) {
          if (entries[i].ownsName != 0) Memory::Free(const_cast<char*>(entries[i].name));
          stack.Push(entries[i].value);
        }
        Memory::Free(entries);
        break;
      }
      default:
        break;
    }
  }
  std::memset(&value, 0, sizeof(value));
}

}  // namespace Kest
