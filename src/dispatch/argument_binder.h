// Binding the arguments of a function from the parts of a host request.
#ifndef QOR_DISPATCH_ARGUMENT_BINDER_H
#define QOR_DISPATCH_ARGUMENT_BINDER_H

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/binding_arena.h"
#include "binding/binding_property.h"
#include "binding/call_context.h"
#include "binding/function_descriptor.h"
#include "dispatch/route.h"
#include "qor/plugin_api.h"

namespace Kest {

using HeaderMap = std::map<std::string, std::string>;

// True when `text` starts with `prefix`, ASCII letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The request's headers by name as delivered (a later duplicate replaces an
// earlier one). Entries with a null name are skipped; a null value counts as "".
HeaderMap CollectHeaders(const QorHostRequest& request);

// The query of `target` (after its first "?"): pieces split at "&", each a
// key and a value split at the first "=" (a lone key has an empty value),
// both percent-decoded; a repeated key keeps its last value.
std::map<std::string, std::string> ParseQuery(std::string_view target);

// The arguments of one call: `count` empty values, kept inside the object for
// up to kInline of them, so that most calls need no heap block for them.
class ArgumentList {
 public:
  static constexpr size_t kInline = 8;
  explicit ArgumentList(size_t count);
  ~ArgumentList();
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  BindingArguments Values() { return BindingArguments(values_, count_); }

 private:
  alignas(BindingProperty) unsigned char inline_[kInline * sizeof(BindingProperty)];
  std::unique_ptr<BindingProperty[]> many_;
  BindingProperty* values_ = nullptr;
  size_t count_ = 0;
};

// Binds `arguments` (one per parameter of `function`, empty) from, in this
// order, header values, path captures, query values, the explicit arguments
// and the body. Every step runs only while `context.result` is ok; the first
// failure is set on `context` and ends binding. The arguments keep their
// content in `arena`, which must outlive them (one arena for all of a call's
// arguments).
void BindArguments(CallContext& context, BindingArguments arguments, BindingPropertyArena& arena,
                   const BindingFunctionDescriptor& function, const QorHostRequest& request,
                   std::string_view target, const RouteCaptures& captures, const HeaderMap& headers);

}  // namespace Kest

#endif  // QOR_DISPATCH_ARGUMENT_BINDER_H
