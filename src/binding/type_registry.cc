#include "binding/type_registry.h"

#include "binding/function_descriptor.h"

namespace Kest {

namespace {

const char* const kTypeNames[] = {"",       "bool",   "int8",   "uint8",  "int16",  "uint16", "int32",
                                  "uint32", "int64",  "uint64", "float",  "double", "string", "object",
                                  "blob",   "vector", "enum",   "struct", "callback", "map"};

}  // namespace

const char* TypeName(uint32_t code) {
  return code < sizeof(kTypeNames) / sizeof(kTypeNames[0]) ? kTypeNames[code] : "";
}

BindingTypeBuilder& BindingTypeBuilder::AddField(std::string_view name, std::string_view description,
                                                 uint32_t offset, const StaticType* staticType,
                                                 BindingTypeRef type, BindingTypeRef exportedType,
                                                 uint32_t flags,
                                                 std::unique_ptr<BindingFieldConverter> converter,
                                                 bool optional) {
  if (alreadyRegistered_) return *this;
  std::lock_guard<Platform::Mutex> lock(registry_->mutex_);
  BindingFieldDescriptor& field = descriptor_->fields.emplace_back();
  field.name = std::string(name);
  field.nameHash = HashText(name);
  field.description = std::string(description);
  field.staticType = staticType;
  field.offset = offset;
  field.type = type;
  field.exportedType = exportedType;
  field.flags = flags;
  field.converter = std::move(converter);
  field.registry = registry_;
  field.optional = optional;
  return *this;
}

BindingTypeBuilder& BindingTypeBuilder::AddEnumerator(std::string_view name, int32_t value,
                                                      std::string_view description) {
  if (alreadyRegistered_) return *this;
  std::lock_guard<Platform::Mutex> lock(registry_->mutex_);
  BindingEnumerator& enumerator = descriptor_->enumerators[std::string(name)];
  enumerator.value = value;
  enumerator.description = std::string(description);
  return *this;
}

BindingTypeBuilder& BindingTypeBuilder::SetDescription(std::string_view description) {
  if (alreadyRegistered_) return *this;
  std::lock_guard<Platform::Mutex> lock(registry_->mutex_);
  descriptor_->description = std::string(description);
  return *this;
}

BindingTypeBuilder& BindingTypeBuilder::SetNameSpace(std::string_view nameSpace) {
  if (alreadyRegistered_) return *this;
  std::lock_guard<Platform::Mutex> lock(registry_->mutex_);
  descriptor_->nameSpace = std::string(nameSpace);
  return *this;
}

BindingTypeBuilder& BindingTypeBuilder::AddTag(std::string_view tag) {
  if (alreadyRegistered_ || tag.empty()) return *this;
  std::lock_guard<Platform::Mutex> lock(registry_->mutex_);
  descriptor_->tags.emplace_back(tag);
  return *this;
}

BindingRegistry::BindingRegistry() = default;

BindingRegistry::~BindingRegistry() {
  // Converters are owned by their fields and go with the descriptors.
  typesByName_.clear();
  typesById_.clear();
  types_.clear();
  functionsByName_.clear();
  functions_.clear();
  events_.clear();
}

BindingTypeBuilder BindingRegistry::BeginType(int32_t size, std::string_view name, const StaticType* staticType,
                                              bool isEnum) {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  std::string key(name);
  auto found = typesByName_.find(key);
  if (found != typesByName_.end()) return BindingTypeBuilder(this, found->second, true);

  auto descriptor = std::make_unique<BindingTypeDescriptor>();
  descriptor->size = size;
  descriptor->isEnum = isEnum;
  descriptor->name = key;
  descriptor->typeId = staticType != nullptr ? staticType->typeId : 0;
  descriptor->staticType = staticType;
  descriptor->registry = this;
  BindingTypeDescriptor* raw = descriptor.get();
  types_.push_back(std::move(descriptor));
  typesByName_.emplace(std::move(key), raw);
  if (staticType != nullptr) typesById_.emplace(raw->typeId, raw);  // an existing id keeps its first type
  return BindingTypeBuilder(this, raw, false);
}

const BindingTypeDescriptor* BindingRegistry::FindType(uint32_t typeId) const {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  auto found = typesById_.find(typeId);
  return found != typesById_.end() ? found->second : nullptr;
}

const BindingTypeDescriptor* BindingRegistry::FindTypeByName(std::string_view name) const {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  auto found = typesByName_.find(std::string(name));
  return found != typesByName_.end() ? found->second : nullptr;
}

const std::string* BindingRegistry::EnumeratorName(uint32_t typeId, int32_t value) const {
  const BindingTypeDescriptor* descriptor = FindType(typeId);
  if (descriptor == nullptr) return nullptr;
  for (const auto& enumerator : descriptor->enumerators) {
    if (enumerator.second.value == value) return &enumerator.first;
  }
  return nullptr;
}

bool BindingRegistry::IsEnumerator(const BindingTypeDescriptor* descriptor, int32_t value) {
  if (descriptor == nullptr) return false;
  for (const auto& enumerator : descriptor->enumerators) {
    if (enumerator.second.value == value) return true;
  }
  return false;
}

std::vector<const BindingTypeDescriptor*> BindingRegistry::Types() const {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  std::vector<const BindingTypeDescriptor*> types;
  types.reserve(types_.size());
  for (const auto& type : types_) types.push_back(type.get());
  return types;
}

BindingFunctionDescriptor& BindingRegistry::RegisterFunction(std::string name,
                                                             std::unique_ptr<BindingInvoker> invoker) {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  auto found = functionsByName_.find(name);
  if (found != functionsByName_.end()) return *found->second;
  auto function = std::make_unique<BindingFunctionDescriptor>();
  function->name = name;
  function->invoker = std::move(invoker);
  function->registry = this;
  BindingFunctionDescriptor* raw = function.get();
  functions_.push_back(std::move(function));
  functionsByName_.emplace(std::move(name), raw);
  return *raw;
}

const BindingFunctionDescriptor* BindingRegistry::FindFunction(std::string_view name) const {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  auto found = functionsByName_.find(std::string(name));
  return found != functionsByName_.end() ? found->second : nullptr;
}

std::vector<const BindingFunctionDescriptor*> BindingRegistry::Functions() const {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  std::vector<const BindingFunctionDescriptor*> functions;
  functions.reserve(functions_.size());
  for (const auto& function : functions_) functions.push_back(function.get());
  return functions;
}

bool BindingRegistry::RegisterEvent(BindingEventDescriptor event) {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  for (const auto& existing : events_) {
    if (existing->name == event.name) return false;
  }
  events_.push_back(std::make_unique<BindingEventDescriptor>(std::move(event)));
  return true;
}

bool BindingRegistry::HasEvent(std::string_view name) const {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  for (const auto& existing : events_) {
    if (existing->name == name) return true;
  }
  return false;
}

std::vector<const BindingEventDescriptor*> BindingRegistry::Events() const {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  std::vector<const BindingEventDescriptor*> events;
  events.reserve(events_.size());
  for (const auto& event : events_) events.push_back(event.get());
  return events;
}

}  // namespace Kest
