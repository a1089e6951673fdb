#include "binding/builtin_types.h"

#include "binding/function_descriptor.h"
#include "binding/native_types.h"

namespace Kest {

namespace {

constexpr const char kHelpTag[] = "help";
constexpr const char kAsyncTag[] = "async";

void RegisterHelpTypes(BindingRegistry& registry) {
  RegisterEnum<BindingHelpFormat>(registry, "BindingHelpFormat", 4)
      .NameSpace(kBuiltinNameSpace)
      .Value("Full", BindingHelpFormat::Full, "Native help format")
      .Value("Epytext", BindingHelpFormat::Epytext, "Python epytext format")
      .Description("Help format for binding functions and types.")
      .Tag(kHelpTag);

  using TypeId = BindingFullTypeIdentifier;
  RegisterStruct<TypeId>(registry, "BindingFullTypeIdentifier")
      .NameSpace(kBuiltinNameSpace)
      .Field("type", &TypeId::type)
      .Field("elementType", &TypeId::elementType)
      .Description("Describes the type of a value.")
      .Tag(kHelpTag);

  using Argument = BindingFullArgumentHelp;
  RegisterStruct<Argument>(registry, "BindingFullArgumentHelp")
      .NameSpace(kBuiltinNameSpace)
      .Field("name", &Argument::name)
      .Field("description", &Argument::description)
      .Field("type", &Argument::type)
      .Field("optional", &Argument::optional)
      .Description("Describes a function parameter.")
      .Tag(kHelpTag);

  using Function = BindingFullFunctionHelp;
  RegisterStruct<Function>(registry, "BindingFullFunctionHelp")
      .NameSpace(kBuiltinNameSpace)
      .Field("name", &Function::name)
      .Field("nameSpace", &Function::nameSpace)
      .Field("arguments", &Function::arguments)
      .Field("returns", &Function::returns)
      .Field("description", &Function::description)
      .Field("help", &Function::help)
      .Field("threadSafe", &Function::threadSafe)
      .Field("async", &Function::async)
      .Field("tags", &Function::tags)
      .Description("Describes a function.")
      .Tag(kHelpTag);

  using EnumValue = BindingFullEnumValueHelp;
  RegisterStruct<EnumValue>(registry, "BindingFullEnumValueHelp")
      .NameSpace(kBuiltinNameSpace)
      .Field("name", &EnumValue::name)
      .Field("description", &EnumValue::description)
      .Field("value", &EnumValue::value)
      .Description("Describes an enumerator.")
      .Tag(kHelpTag);

  using Field = BindingFullFieldHelp;
  RegisterStruct<Field>(registry, "BindingFullFieldHelp")
      .NameSpace(kBuiltinNameSpace)
      .Field("name", &Field::name)
      .Field("description", &Field::description)
      .Field("offset", &Field::offset)
      .Field("type", &Field::type)
      .Field("optional", &Field::optional)
      .Description("Describes a member of a struct.")
      .Tag(kHelpTag);

  using Type = BindingFullTypeHelp;
  RegisterStruct<Type>(registry, "BindingFullTypeHelp")
      .NameSpace(kBuiltinNameSpace)
      .Field("name", &Type::name)
      .Field("nameSpace", &Type::nameSpace)
      .Field("size", &Type::size)
      .Field("description", &Type::description)
      .Field("tags", &Type::tags)
      .Field("fields", &Type::fields)
      .Field("values", &Type::values)
      .Description("Describes a struct or enum type.")
      .Tag(kHelpTag);

  using Event = BindingFullEventHelp;
  RegisterStruct<Event>(registry, "BindingFullEventHelp")
      .NameSpace(kBuiltinNameSpace)
      .Field("name", &Event::name)
      .Field("nameSpace", &Event::nameSpace)
      .Field("type", &Event::type)
      .Field("description", &Event::description)
      .Field("tags", &Event::tags)
      .Description("Describes an event.")
      .Tag(kHelpTag);

  using Api = BindingFullApiHelp;
  RegisterStruct<Api>(registry, "BindingFullApiHelp")
      .NameSpace(kBuiltinNameSpace)
      .Field("functions", &Api::functions)
      .Field("types", &Api::types)
      .Field("events", &Api::events)
      .Description("Describes the exposed native API.")
      .Tag(kHelpTag);
}

void RegisterAsyncTypes(BindingRegistry& registry) {
  RegisterEnum<BindingAsyncState>(registry, "BindingAsyncState", 4)
      .NameSpace(kBuiltinNameSpace)
      .Value("None", BindingAsyncState::None, "Invalid state")
      .Value("Running", BindingAsyncState::Running, "The operation is in flight")
      .Value("Cancelling", BindingAsyncState::Cancelling, "A request to cancel the operation has been made")
      .Value("Cancelled", BindingAsyncState::Cancelled, "The operation was cancelled")
      .Value("Succeeded", BindingAsyncState::Succeeded, "The operation completed successfully")
      .Value("Failed", BindingAsyncState::Failed, "The operation encountered an error")
      .Description("Possible states of an asynchronous operation.")
      .Tag(kAsyncTag);

  RegisterStruct<BindingGenericEvent>(registry, "BindingGenericEvent")
      .NameSpace(kBuiltinNameSpace)
      .Field("data", &BindingGenericEvent::data, "Event data")
      .Description("Represents generic data for an event.");

  RegisterStruct<BindingCallbackEvent>(registry, "BindingCallbackEvent")
      .NameSpace(kBuiltinNameSpace)
      .Field("id", &BindingCallbackEvent::id, "ID of the callback being invoked")
      .Field("parameters", &BindingCallbackEvent::parameters, "Callback parameters")
      .Description("Represents the parameters of a call to a provided callback.");

  RegisterStruct<BindingGenericAsyncEvent>(registry, "BindingGenericAsyncEvent")
      .NameSpace(kBuiltinNameSpace)
      .Field("asyncToken", &BindingGenericAsyncEvent::asyncToken, "Asynchronous operation token")
      .Field("data", &BindingGenericAsyncEvent::data, "Event data")
      .Description("Represents generic data for an asynchronous event.")
      .Tag(kAsyncTag);

  RegisterStruct<BindingAsyncFailureEvent>(registry, "BindingAsyncFailureEvent")
      .NameSpace(kBuiltinNameSpace)
      .Field("asyncToken", &BindingAsyncFailureEvent::asyncToken, "Asynchronous operation token")
      .Field("error", &BindingAsyncFailureEvent::error, "Error message")
      .Description("Represents a failed asynchronous operation.")
      .Tag(kAsyncTag);

  RegisterStruct<BindingAsyncCancelEvent>(registry, "BindingAsyncCancelEvent")
      .NameSpace(kBuiltinNameSpace)
      .Field("asyncToken", &BindingAsyncCancelEvent::asyncToken, "Asynchronous operation token")
      .Description("Represents a cancelled asynchronous operation.")
      .Tag(kAsyncTag);
}

}  // namespace

void RegisterBuiltinTypes(BindingRegistry& registry) {
  RegisterHelpTypes(registry);
  RegisterAsyncTypes(registry);

  // RegisterEvent checks the name under the registry lock and keeps an
  // existing event untouched.
  BindingEventDescriptor callback;
  callback.name = kCallbackEventName;
  callback.nameSpace = kBuiltinNameSpace;
  callback.description = "Fired when a callback is invoked.";
  callback.payloadType = NativeType<BindingCallbackEvent>::Ref(&registry);
  callback.payloadStaticType = StaticTypeOf<BindingCallbackEvent>();
  registry.RegisterEvent(std::move(callback));
}

}  // namespace Kest
