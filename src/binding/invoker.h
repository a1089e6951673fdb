// Typed BindingInvoker implementations wrapping C++ handlers.
//
//   BindingFunctionDescriptor& f = RegisterTypedFunction<BindingProperty, std::string>(
//       registry, "GetThing", {"name"},
//       [](std::string name) -> HandlerResult<BindingProperty> { ... });
//
// Start converts argument i (a BindingProperty) into the handler's i-th
// parameter type with the conversion rules, labelled with parameter name i; a
// failure becomes the call's error and Start returns null. Complete calls the
// handler: a value is converted into context.result, an error becomes the
// call's error and its status context.status.
//
// Request-aware functions receive the request's RequestInfo. Their handlers
// take `const RequestInfo&` first (not a bound parameter) and return
// HandlerResult<RequestAwareResult> (a BindingProperty result) or
// HandlerResult<RequestAwareBoolResult> (a bool result); dispatch recognises
// them by the fixed TypeIds of these two types.
//
// Invokers hold no mutable state: they may run on several threads at once
// when their handler allows it.
#ifndef QOR_BINDING_INVOKER_H
#define QOR_BINDING_INVOKER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/binding_property.h"
#include "binding/binding_string.h"
#include "binding/call_context.h"
#include "binding/function_descriptor.h"
#include "binding/handler_result.h"
#include "binding/native_types.h"
#include "binding/static_type.h"
#include "binding/type_registry.h"

namespace Kest {

// Result of a request-aware function: a BindingProperty.
struct RequestAwareResult {
  BindingProperty value;
};

// Result of a request-aware function: a bool.
struct RequestAwareBoolResult {
  bool value = false;
};

constexpr uint32_t kRequestAwareResultTypeId = 0x466F9860u;
constexpr uint32_t kRequestAwareBoolResultTypeId = 0x89462EBFu;

}  // namespace Kest

QOR_FIXED_TYPE_ID(Kest::RequestAwareResult, Kest::kRequestAwareResultTypeId)
QOR_FIXED_TYPE_ID(Kest::RequestAwareBoolResult, Kest::kRequestAwareBoolResultTypeId)

namespace Kest {

// True when functions whose result type has this TypeId receive RequestInfo.
constexpr bool IsRequestAwareTypeId(uint32_t typeId) {
  return typeId == kRequestAwareResultTypeId || typeId == kRequestAwareBoolResultTypeId;
}

// How a handler's result type R appears to the outside.
template <class R>
struct HandlerResultTraits {
  static constexpr bool kRequestAware = false;
  using Native = R;
  static const Native& Value(const R& result) { return result; }
};

template <>
struct HandlerResultTraits<void> {
  static constexpr bool kRequestAware = false;
};

template <>
struct HandlerResultTraits<RequestAwareResult> {
  static constexpr bool kRequestAware = true;
  using Native = BindingProperty;
  static const Native& Value(const RequestAwareResult& result) { return result.value; }
};

template <>
struct HandlerResultTraits<RequestAwareBoolResult> {
  static constexpr bool kRequestAware = true;
  using Native = bool;
  static const Native& Value(const RequestAwareBoolResult& result) { return result.value; }
};

// The type reference a function with result R reports (code 0 for void).
template <class R>
BindingTypeRef ResultTypeRef(const BindingRegistry& registry) {
  if constexpr (std::is_void<R>::value) {
    return BindingTypeRef{};
  } else {
    return NativeType<typename HandlerResultTraits<R>::Native>::Ref(&registry);
  }
}

// Locking: none needed; after construction every member is only read, so
// calls may overlap on several threads (the handler decides whether it can).
template <class R, class... Args>
class TypedInvoker final : public BindingInvoker {
 public:
  static constexpr bool kRequestAware = HandlerResultTraits<R>::kRequestAware;
  using Arguments = std::tuple<std::decay_t<Args>...>;
  using Handler = std::conditional_t<kRequestAware, std::function<HandlerResult<R>(const RequestInfo&, Args...)>,
                                     std::function<HandlerResult<R>(Args...)>>;

  // `registry` must outlive the invoker; `names` label the parameters.
  TypedInvoker(const BindingRegistry& registry, std::vector<std::string> names, Handler handler)
      : registry_(&registry), names_(std::move(names)), handler_(std::move(handler)) {}

  void* Start(CallContext& context, BindingArguments arguments, CallHandleRoom& room, uint32_t) override {
    Arguments* values = nullptr;
    if constexpr (kFitsRoom) {
      values = new (room.bytes) Arguments();
    } else {
      (void)room;
      values = new Arguments();
    }
    // Gives the values back unless they become the call's handle.
    struct ReleaseUnlessKept {
      TypedInvoker* invoker;
      Arguments* values;
      ~ReleaseUnlessKept() {
        if (values != nullptr) invoker->Release(values);
      }
    } guard{this, values};
    BindingResult status;
    ConvertArguments(status, *values, arguments, std::index_sequence_for<Args...>{});
    if (!status.ok) {
      context.SetError(status.ErrorText());
      return nullptr;
    }
    guard.values = nullptr;
    return values;
  }

  const StaticType* ResultType() const override { return StaticTypeOf<R>(); }

  void Complete(CallContext& context, const RequestInfo* info, void* handle, uint32_t) override {
    if (handle == nullptr) return;  // Start failed; its error is already set
    auto& values = *static_cast<Arguments*>(handle);
    HandlerResult<R> outcome = Call(info, values, std::index_sequence_for<Args...>{});
    if (!outcome.ok()) {
      context.SetError(outcome.message());
      context.status = outcome.status();
      return;
    }
    if constexpr (std::is_void<R>::value) {
      context.result.property.Clear();
    } else if constexpr (std::is_same<R, BindingProperty>::value) {
      // A dynamic value converts to itself: the handler's own value becomes
      // the result instead of a copy of it.
      context.result.property.TakeFrom(outcome.value());
    } else if constexpr (std::is_same<R, RequestAwareResult>::value) {
      context.result.property.TakeFrom(outcome.value().value);
    } else {
      BindingResult produced;
      if (!ConvertToProperty(produced, HandlerResultTraits<R>::Value(outcome.value()), *registry_)) {
        context.SetError(produced.ErrorText());
        return;
      }
      context.result.property.TakeFrom(produced.property);
    }
  }

  void Release(void* handle) override {
    if constexpr (kFitsRoom) {
      if (handle != nullptr) static_cast<Arguments*>(handle)->~Arguments();
    } else {
      delete static_cast<Arguments*>(handle);
    }
  }

 private:
  // The converted arguments are built in the caller's room when they fit.
  static constexpr bool kFitsRoom =
      sizeof(Arguments) <= CallHandleRoom::kSize && alignof(Arguments) <= alignof(CallHandleRoom);

  template <size_t... I>
  void ConvertArguments(BindingResult& status, Arguments& values, BindingArguments arguments,
                        std::index_sequence<I...>) const {
    (ConvertFromProperty(status, std::get<I>(values),
                         I < arguments.size() ? arguments[I] : BindingProperty::EmptyValue(),
                         I < names_.size() ? names_[I].c_str() : "", *registry_),
     ...);
  }

  template <size_t... I>
  HandlerResult<R> Call(const RequestInfo* info, Arguments& values, std::index_sequence<I...>) const {
    if constexpr (kRequestAware) {
      return handler_(info != nullptr ? *info : NoRequestInfo(), std::move(std::get<I>(values))...);
    } else {
      (void)info;
      return handler_(std::move(std::get<I>(values))...);
    }
  }

  const BindingRegistry* registry_;
  std::vector<std::string> names_;
  Handler handler_;
};

// Fills the parameter list (names from `names`, types from Args, location 0,
// not optional) and the result type of `function`.
template <class R, class... Args>
void DescribeSignature(BindingFunctionDescriptor& function, const BindingRegistry& registry,
                       const std::vector<std::string>& names) {
  function.parameters.clear();
  size_t index = 0;
  const auto add = [&](BindingTypeRef type, const StaticType* staticType) {
    BindingParameterDescriptor parameter;
    parameter.name = index < names.size() ? names[index] : std::string();
    parameter.nameHash = HashText(parameter.name);
    parameter.staticType = staticType;
    parameter.type = type;
    function.parameters.push_back(std::move(parameter));
    ++index;
  };
  (add(NativeType<std::decay_t<Args>>::Ref(&registry), StaticTypeOf<std::decay_t<Args>>()), ...);
  (void)add;
  function.resultType = ResultTypeRef<R>(registry);
  function.resultStaticType = StaticTypeOf<R>();
}

namespace InvokerInternal {

// Signature of a callable: lambdas, function objects, function pointers.
template <class F>
struct Callable : Callable<decltype(&F::operator())> {};
template <class C, class Ret, class... A>
struct Callable<Ret (C::*)(A...) const> {
  using Result = Ret;
  using Arguments = std::tuple<A...>;
};
template <class C, class Ret, class... A>
struct Callable<Ret (C::*)(A...)> : Callable<Ret (C::*)(A...) const> {};
template <class Ret, class... A>
struct Callable<Ret (*)(A...)> {
  using Result = Ret;
  using Arguments = std::tuple<A...>;
};

template <class Ret>
struct ResultOf {
  static_assert(sizeof(Ret) == 0, "handlers return HandlerResult<R>");
};
template <class R>
struct ResultOf<HandlerResult<R>> {
  using type = R;
};

// The invoker type for result R and the handler's parameter tuple; a
// request-aware handler's first parameter is the RequestInfo.
template <class R, class Tuple, bool RequestAware = HandlerResultTraits<R>::kRequestAware>
struct Select;
template <class R, class... A>
struct Select<R, std::tuple<A...>, false> {
  using type = TypedInvoker<R, A...>;
  static void Describe(BindingFunctionDescriptor& f, const BindingRegistry& r, const std::vector<std::string>& n) {
    DescribeSignature<R, A...>(f, r, n);
  }
};
template <class R, class First, class... A>
struct Select<R, std::tuple<First, A...>, true> {
  static_assert(std::is_same<std::decay_t<First>, RequestInfo>::value,
                "request-aware handlers take const RequestInfo& first");
  using type = TypedInvoker<R, A...>;
  static void Describe(BindingFunctionDescriptor& f, const BindingRegistry& r, const std::vector<std::string>& n) {
    DescribeSignature<R, A...>(f, r, n);
  }
};

template <class F>
using SelectFor = Select<typename ResultOf<typename Callable<std::decay_t<F>>::Result>::type,
                         typename Callable<std::decay_t<F>>::Arguments>;

}  // namespace InvokerInternal

// An invoker for `handler` (a lambda, function object or function pointer
// returning HandlerResult<R>); `names` label its parameters. `registry` must
// outlive the invoker.
template <class F>
std::unique_ptr<BindingInvoker> MakeInvoker(const BindingRegistry& registry, std::vector<std::string> names,
                                            F&& handler) {
  using Invoker = typename InvokerInternal::SelectFor<F>::type;
  return std::make_unique<Invoker>(registry, std::move(names), typename Invoker::Handler(std::forward<F>(handler)));
}

// Registers a function with a typed invoker and describes its signature. When
// the name is already registered, the first registration is returned unchanged.
template <class F>
BindingFunctionDescriptor& RegisterTypedFunction(BindingRegistry& registry, std::string name,
                                                 std::vector<std::string> names, F&& handler) {
  std::unique_ptr<BindingInvoker> invoker = MakeInvoker(registry, names, std::forward<F>(handler));
  const BindingInvoker* created = invoker.get();
  BindingFunctionDescriptor& function = registry.RegisterFunction(std::move(name), std::move(invoker));
  if (function.invoker.get() == created) InvokerInternal::SelectFor<F>::Describe(function, registry, names);
  return function;
}

}  // namespace Kest

#endif  // QOR_BINDING_INVOKER_H
