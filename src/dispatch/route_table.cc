#include "dispatch/route_table.h"

#include "dispatch/ascii_case.h"

namespace Kest {

namespace {

constexpr const char kNameSeparators[] = "!+-./_";
constexpr const char kPlaceholderWord[] = "By";

bool MethodFits(const BindingFunctionDescriptor& function, uint32_t methodCode,
                std::string_view methodText) {
  if (function.method == kHttpNone) return true;
  return function.method == methodCode && function.methodText == methodText;
}

}  // namespace

std::string EndpointFunctionName(std::string_view methodText, std::string_view path) {
  std::string working;
  if (!methodText.empty()) {
    working += methodText[0];
    for (char c : methodText.substr(1)) working += AsciiLower(c);
    working += '/';
  }
  working.append(path);

  std::string out;
  out.reserve(working.size());
  bool capitalise = true;
  for (char c : working) {
    if (std::string_view(kNameSeparators).find(c) != std::string_view::npos) {
      capitalise = true;
    } else if (c == '{') {
      out += kPlaceholderWord;
      capitalise = true;
    } else if (c == '}') {
      // Dropped; capitalisation stays as it was.
    } else if (capitalise) {
      out += AsciiUpper(c);
      capitalise = false;
    } else {
      out += c;
    }
  }
  return out;
}

void SetPath(BindingFunctionDescriptor& function, std::string_view pathTemplate) {
  if (pathTemplate.size() > 1 && pathTemplate.back() == '/') pathTemplate.remove_suffix(1);
  function.path.assign(pathTemplate);
}

void SetMethod(BindingFunctionDescriptor& function, uint32_t methodCode) {
  function.method = methodCode;
  function.methodText.clear();
}

bool MatchRoutes(const Route* const* routes, size_t routeCount, uint32_t methodCode, std::string_view methodText,
                 std::string_view target, RouteMatch& match) {
  match.function = nullptr;
  match.handler = nullptr;
  // Until a route is chosen, candidates capture straight into the match;
  // after that, into a scratch list that replaces the match's when it wins.
  RouteCaptures scratch;
  for (size_t i = 0; i < routeCount; ++i) {
    const Route* route = routes[i];
    if (route == nullptr || route->Function() == nullptr) continue;
    RouteCaptures& captures = match.function == nullptr ? match.captures : scratch;
    if (!route->Match(target, &captures)) continue;
    if (!MethodFits(*route->Function(), methodCode, methodText)) continue;
    if (match.function != nullptr) {
      if (captures.TotalValueLength() >= match.captures.TotalValueLength()) continue;
      std::swap(match.captures, scratch);
    }
    match.function = route->Function();
    match.handler = route->Function()->invoker.get();
    if (match.captures.empty()) break;
  }
  if (match.function == nullptr) match.captures.clear();
  return match.function != nullptr;
}

}  // namespace Kest
