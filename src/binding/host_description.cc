#include "binding/host_description.h"

#include <cstring>

#include "binding/function_descriptor.h"

namespace Kest {

namespace {

// Chains each slice [first, first + count) of `records` through `next`,
// ending each slice with null.
template <class T>
void Chain(T* first, size_t count) {
  for (size_t i = 0; i < count; ++i) first[i].next = i + 1 < count ? &first[i + 1] : nullptr;
}

}  // namespace

uint32_t HostDescription::HostTypeCode(uint32_t code) {
  return code >= kTypeBool && code <= kTypeMap ? code : 0;
}

const char* HostDescription::HostTypeName(const BindingTypeRef& type) {
  switch (type.code) {
    case kTypeVector:
    case kTypeEnum:
    case kTypeStruct:
    case kTypeMap:
      return type.descriptor != nullptr ? type.descriptor->name.c_str() : "";
    default:
      return "";
  }
}

const char* HostDescription::Text(std::string_view text) {
  texts_.emplace_back(text);
  return texts_.back().c_str();
}

const char* const* HostDescription::TagArray(const std::vector<std::string>& tags) {
  if (tags.empty()) return nullptr;
  tagArrays_.emplace_back();
  for (const std::string& tag : tags) tagArrays_.back().push_back(Text(tag));
  return tagArrays_.back().data();
}

HostDescription::HostDescription(const BindingRegistry& registry) {
  const auto functions = registry.Functions();
  const auto types = registry.Types();
  const auto events = registry.Events();

  // Arrays are filled completely before any pointer into them is taken.
  std::vector<size_t> argumentStart;
  for (const BindingFunctionDescriptor* function : functions) {
    argumentStart.push_back(arguments_.size());
    for (const BindingParameterDescriptor& parameter : function->parameters) {
      QorHostArgumentDescription record;
      std::memset(&record, 0, sizeof(record));
      record.name = Text(parameter.name);
      record.description = Text(parameter.description);
      record.typeCode = HostTypeCode(parameter.type.code);
      record.elementTypeCode = HostTypeCode(parameter.type.elementCode);
      record.typeName = Text(HostTypeName(parameter.type));
      record.optional = parameter.optional ? 1 : 0;
      arguments_.push_back(record);
    }
    QorHostFunctionDescription record;
    std::memset(&record, 0, sizeof(record));
    record.name = Text(function->name);
    record.nameSpace = Text(function->nameSpace);
    record.argumentCount = static_cast<uint32_t>(function->parameters.size());
    record.resultTypeCode = HostTypeCode(function->resultType.code);
    record.resultElementTypeCode = HostTypeCode(function->resultType.elementCode);
    record.resultTypeName = Text(HostTypeName(function->resultType));
    record.description = Text(function->description);
    record.help = Text(function->help);
    record.threadSafe = function->threadSafe ? 1 : 0;
    record.asyncTypeName = Text(function->asyncTypeName);
    record.tags = TagArray(function->tags);
    record.tagCount = static_cast<uint32_t>(function->tags.size());
    functions_.push_back(record);
  }

  std::vector<size_t> memberStart;
  for (const BindingTypeDescriptor* type : types) {
    const bool hasFields = !type->fields.empty();
    memberStart.push_back(hasFields ? fields_.size() : enumerators_.size());
    if (hasFields) {
      for (const BindingFieldDescriptor& field : type->fields) {
        const BindingTypeRef& shown = field.exportedType.code != kTypeNone ? field.exportedType : field.type;
        QorHostFieldDescription record;
        std::memset(&record, 0, sizeof(record));
        record.name = Text(field.name);
        record.description = Text(field.description);
        record.offset = field.offset;
        record.typeCode = HostTypeCode(shown.code);
        record.elementTypeCode = HostTypeCode(shown.elementCode);
        record.typeName = Text(HostTypeName(shown));
        record.optional = field.optional ? 1 : 0;
        fields_.push_back(record);
      }
    } else {
      for (const auto& enumerator : type->enumerators) {
        QorHostEnumeratorDescription record;
        std::memset(&record, 0, sizeof(record));
        record.name = Text(enumerator.first);
        record.description = Text(enumerator.second.description);
        record.value = enumerator.second.value;
        enumerators_.push_back(record);
      }
    }
    QorHostTypeDescription record;
    std::memset(&record, 0, sizeof(record));
    record.name = Text(type->name);
    record.nameSpace = Text(type->nameSpace);
    record.size = static_cast<uint32_t>(type->size);
    record.description = Text(type->description);
    record.tags = TagArray(type->tags);
    record.tagCount = static_cast<uint32_t>(type->tags.size());
    record.memberCount = static_cast<uint32_t>(hasFields ? type->fields.size() : type->enumerators.size());
    types_.push_back(record);
  }

  for (const BindingEventDescriptor* event : events) {
    QorHostEventDescription record;
    std::memset(&record, 0, sizeof(record));
    record.name = Text(event->name);
    record.nameSpace = Text(event->nameSpace);
    record.payloadTypeName =
        Text(event->payloadType.descriptor != nullptr ? event->payloadType.descriptor->name : std::string());
    record.description = Text(event->description);
    record.tags = TagArray(event->tags);
    record.tagCount = static_cast<uint32_t>(event->tags.size());
    events_.push_back(record);
  }

  // Now that no array grows any more: member pointers and chains.
  for (size_t i = 0; i < functions_.size(); ++i) {
    QorHostFunctionDescription& record = functions_[i];
    if (record.argumentCount != 0) {
      record.arguments = &arguments_[argumentStart[i]];
      Chain(record.arguments, record.argumentCount);
    }
  }
  for (size_t i = 0; i < types_.size(); ++i) {
    QorHostTypeDescription& record = types_[i];
    if (record.memberCount == 0) continue;
    if (!types[i]->fields.empty()) {
      record.fields = &fields_[memberStart[i]];
      Chain(record.fields, record.memberCount);
    } else {
      record.enumerators = &enumerators_[memberStart[i]];
      Chain(record.enumerators, record.memberCount);
    }
  }
  Chain(functions_.data(), functions_.size());
  Chain(types_.data(), types_.size());
  Chain(events_.data(), events_.size());
}

const QorHostFunctionDescription* HostDescription::FindFunction(std::string_view name) const {
  for (const QorHostFunctionDescription& record : functions_) {
    if (record.name != nullptr && name == record.name) return &record;
  }
  return nullptr;
}

}  // namespace Kest
