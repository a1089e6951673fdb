// A route: the compiled form of one function's path template. It decides
// whether a request target fits the function and yields the placeholder values.
//
// Templates are literal paths with placeholders: `{name}` takes one path
// segment (no "/"), `{+name}` takes the rest of the target, "/" included, and
// `{#name}` takes a "#" followed by the rest (the value excludes the "#").
// A template with any "{" describes an ECMAScript regular expression (see
// PatternText()) that must match the whole target; the route matches exactly
// what that expression matches and captures what its groups capture.
#ifndef QOR_DISPATCH_ROUTE_H
#define QOR_DISPATCH_ROUTE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/route_captures.h"

namespace Kest {

struct BindingFunctionDescriptor;

enum class PlaceholderKind : uint8_t {
  kNone = 0,      // a "}" met outside any placeholder (unsupported template)
  kSimple = 1,    // {name}
  kReserved = 2,  // {+name}
  kFragment = 3,  // {#name}
};

struct RoutePlaceholder {
  PlaceholderKind kind = PlaceholderKind::kNone;
  std::string name;
};

// Immutable once built; safe to share between threads that only call the
// const members.
class Route {
 public:
  // Builds the route of `function` (may be null in tests of matching alone)
  // from `pathTemplate`. Every template gives a valid route.
  Route(std::string functionName, const BindingFunctionDescriptor* function,
        std::string_view pathTemplate);

  const std::string& FunctionName() const { return functionName_; }
  const BindingFunctionDescriptor* Function() const { return function_; }

  // True when the template holds no "{": the target must equal LiteralPath().
  bool IsLiteral() const { return literal_; }
  // The whole template for a literal route, else empty.
  const std::string& LiteralPath() const { return literalPath_; }
  // The ECMAScript expression the template stands for (empty when literal):
  // characters outside placeholders with "^$.*+?()[]|\" escaped, "([^/]*)"
  // per simple, "(.*)" per reserved and "#(.*)" per fragment placeholder.
  const std::string& PatternText() const { return patternText_; }
  // One entry per "}" of the template, in template order.
  const std::vector<RoutePlaceholder>& Placeholders() const { return placeholders_; }

  // Matches the whole of `target`. On success returns true and, when
  // `captures` is not null, replaces its content with the percent-decoded
  // value of each group stored under its placeholder's name. Runs in bounded
  // stack depth whatever the target's length.
  bool Match(std::string_view target, RouteCaptures* captures) const;

 private:
  enum class TokenType : uint8_t { kLiteral, kSegment, kRest };
  struct Token {
    TokenType type;
    std::string text;  // kLiteral only
  };

  using Group = std::pair<size_t, size_t>;  // offset and length in the target
  // Construction steps: the tokens, groups and pattern text of a template
  // with placeholders; then the tables below, read while matching.
  void ParseTemplate(std::string_view pathTemplate);
  void AppendLiteral(std::string& literal);
  void AppendGroup(TokenType type, const char* groupPattern, std::string& literal);
  void ComputeTokenTails();
  bool EveryGroupIsSlashEndedSegment() const;

  // `groups` has room for groupCount_ entries.
  bool MatchGroups(std::string_view target, Group* groups) const;
  // MatchGroups for a template whose groups are all "{name}" segments, each
  // followed by the end or by a literal that starts with "/": each group can
  // only end at the next "/" (or the end), so one pass decides the match.
  bool MatchSegments(std::string_view target, Group* groups) const;

  std::string functionName_;
  const BindingFunctionDescriptor* function_;
  bool literal_ = true;
  std::string literalPath_;
  std::string patternText_;
  std::vector<RoutePlaceholder> placeholders_;
  std::vector<Token> tokens_;
  size_t groupCount_ = 0;
  // Per token position (and one past the last): the length of the literals
  // from there to the end, and whether only literals are left from there
  // (then a group just before it has one possible length).
  std::vector<size_t> literalLengthFrom_;
  std::vector<bool> onlyLiteralsFrom_;
  bool segmentsOnly_ = false;  // MatchSegments decides
};

// The route of a registered function: its path template, or its name when the
// path is empty.
Route BuildRoute(const BindingFunctionDescriptor& function);

}  // namespace Kest

#endif  // QOR_DISPATCH_ROUTE_H
