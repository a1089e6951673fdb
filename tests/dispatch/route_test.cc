// Route building, matching and percent-decoding.
#include "dispatch/route.h"

#include <gtest/gtest.h>

// std::regex serves as the reference matcher here. Its inlined internals trip
// a false "maybe uninitialized" warning in sanitizer builds of GCC 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Kest {
namespace {

struct BuildCase {
  const char* pathTemplate;
  bool literal;
  const char* pattern;
  std::vector<std::pair<PlaceholderKind, std::string>> placeholders;
};

TEST(DispatchRouteTest, BuildsLiteralOrPatternFromTemplate) {
  const BuildCase cases[] = {
      {"/a/b", true, "", {}},
      {"/qor-platform-config/v1/namespaces", true, "", {}},
      {"/ns/{ns}", false, "/ns/([^/]*)", {{PlaceholderKind::kSimple, "ns"}}},
      {"/files/{+path}", false, "/files/(.*)", {{PlaceholderKind::kReserved, "path"}}},
      {"/x{#frag}", false, "/x#(.*)", {{PlaceholderKind::kFragment, "frag"}}},
      {"/v1.0/{id}", false, "/v1\\.0/([^/]*)", {{PlaceholderKind::kSimple, "id"}}},
      {"/^$.*+?()[]|\\/{a}", false, "/\\^\\$\\.\\*\\+\\?\\(\\)\\[\\]\\|\\\\/([^/]*)",
       {{PlaceholderKind::kSimple, "a"}}},
      {"/{a+b}", false, "/([^/]*)", {{PlaceholderKind::kSimple, "a+b"}}},
      {"/{a#b}", false, "/([^/]*)", {{PlaceholderKind::kSimple, "a#b"}}},
      {"/n/{ns}/{key}", false, "/n/([^/]*)/([^/]*)",
       {{PlaceholderKind::kSimple, "ns"}, {PlaceholderKind::kSimple, "key"}}},
      {"/a-b_c/{x}", false, "/a-b_c/([^/]*)", {{PlaceholderKind::kSimple, "x"}}},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.pathTemplate);
    Route route("F", nullptr, c.pathTemplate);
    EXPECT_EQ(route.IsLiteral(), c.literal);
    EXPECT_EQ(route.LiteralPath(), c.literal ? std::string(c.pathTemplate) : std::string());
    EXPECT_EQ(route.PatternText(), c.pattern);
    ASSERT_EQ(route.Placeholders().size(), c.placeholders.size());
    for (size_t i = 0; i < c.placeholders.size(); ++i) {
      EXPECT_EQ(route.Placeholders()[i].kind, c.placeholders[i].first);
      EXPECT_EQ(route.Placeholders()[i].name, c.placeholders[i].second);
    }
  }
}

struct MatchCase {
  const char* pathTemplate;
  const char* target;
  bool matches;
  RouteCaptures captures;
};

TEST(DispatchRouteTest, MatchesWholeTargetAndDecodesCaptures) {
  const MatchCase cases[] = {
      {"/a/b", "/a/b", true, {}},
      {"/a/b", "/a/b/", false, {}},
      {"/a/b", "/A/B", false, {}},
      {"/a/b", "/a/b?x=1", false, {}},
      {"/a/b", "/a", false, {}},
      {"/ns/{ns}", "/ns/abc", true, {{"ns", "abc"}}},
      {"/ns/{ns}", "/ns/", true, {{"ns", ""}}},
      {"/ns/{ns}", "/ns/a/b", false, {}},
      {"/ns/{ns}", "/ns", false, {}},
      {"/ns/{ns}", "/nsx/abc", false, {}},
      {"/files/{+path}", "/files/a/b/c", true, {{"path", "a/b/c"}}},
      {"/files/{+path}", "/files/", true, {{"path", ""}}},
      {"/x{#frag}", "/x#top", true, {{"frag", "top"}}},
      {"/x{#frag}", "/xtop", false, {}},
      {"/x{#frag}", "/x#a/b#c", true, {{"frag", "a/b#c"}}},
      {"/v1.0/{id}", "/v1.0/5", true, {{"id", "5"}}},
      {"/v1.0/{id}", "/v1x0/5", false, {}},
      {"/ns/{ns}", "/ns/a%2Fb+c", true, {{"ns", "a/b c"}}},
      {"/ns/{ns}", "/ns/ab%4", true, {{"ns", "ab4"}}},
      {"/n/{ns}/{key}", "/n/x/y", true, {{"ns", "x"}, {"key", "y"}}},
      {"/n/{ns}/{key}", "/n/x", false, {}},
      {"/{a}-{b}", "/x-y-z", true, {{"a", "x-y"}, {"b", "z"}}},
      {"/{+a}/{b}", "/p/q/r", true, {{"a", "p/q"}, {"b", "r"}}},
      {"/{+a}/{+b}", "/p/q/r", true, {{"a", "p/q"}, {"b", "r"}}},
      // "." of the expression stops at line breaks; "[^/]" does not.
      {"/f/{+a}", "/f/x\ny", false, {}},
      {"/f/{a}", "/f/x\ny", true, {{"a", "x\ny"}}},
      // Unclosed placeholder: only the text before it takes part.
      {"/a/{b", "/a/", true, {}},
      {"/a/{b", "/a/b", false, {}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pathTemplate) + " <- " + c.target);
    Route route("F", nullptr, c.pathTemplate);
    RouteCaptures captures{{"stale", "value"}};
    EXPECT_EQ(route.Match(c.target, &captures), c.matches);
    if (c.matches) {
      EXPECT_EQ(captures, c.captures);
    }
  }
}

// Every target over a small alphabet, up to a short length, must match and
// capture exactly what the template's ECMAScript expression does.
TEST(DispatchRouteTest, AgreesWithTheRegularExpressionItDescribes) {
  const char* const templates[] = {
      "/{a}",        "/{+a}",       "{#a}",          "/{a}/{b}",     "/{+a}/{b}",   "/{a}/{+b}",
      "/{+a}/{+b}",  "/{+a}{+b}",   "/x{#f}",        "/{a}#{+b}",    "{a}{b}",      "/{+a}/x/{b}",
      "/{a}x{#b}",   "/x.{a}",      "{+a}/{#b}",
      // Segments that end at a "/" or at the end take the one-pass matcher;
      // "/{a}x/{b}" does not.
      "/{a}/x/{b}",  "/x/{a}/",     "{a}/x",         "/{a}x/{b}",   "/{a}/{b}/x.{c}",
  };
  const char alphabet[] = {'/', 'x', '#', '.', '\n', 'a'};
  std::vector<std::string> targets{""};
  for (size_t length = 1, begin = 0; length <= 5; ++length) {
    const size_t end = targets.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) targets.push_back(targets[i] + c);
    }
    begin = end;
  }
  for (const char* pathTemplate : templates) {
    Route route("F", nullptr, pathTemplate);
    const std::regex pattern(route.PatternText(), std::regex::ECMAScript | std::regex::optimize);
    for (const std::string& target : targets) {
      std::smatch expected;
      const bool expectedMatch = std::regex_match(target, expected, pattern);
      RouteCaptures captures;
      ASSERT_EQ(route.Match(target, &captures), expectedMatch)
          << pathTemplate << " on \"" << target << "\"";
      if (!expectedMatch) continue;
      for (size_t i = 0; i < route.Placeholders().size(); ++i) {
        EXPECT_EQ(captures.Get(route.Placeholders()[i].name), PercentDecode(expected[i + 1].str()))
            << pathTemplate << " on \"" << target << "\"";
      }
    }
  }
}

TEST(DispatchRouteTest, LongTargetsNeitherOverflowNorLoseText) {
  // A recursive matcher runs out of stack on targets this long.
  const std::string tail(1 << 20, 'a');
  Route rest("F", nullptr, "/files/{+path}");
  RouteCaptures captures;
  ASSERT_TRUE(rest.Match("/files/" + tail, &captures));
  EXPECT_EQ(captures.Get("path").size(), tail.size());

  Route segment("F", nullptr, "/ns/{ns}/x");
  ASSERT_TRUE(segment.Match("/ns/" + tail + "/x", &captures));
  EXPECT_EQ(captures.Get("ns"), tail);
  EXPECT_FALSE(segment.Match("/ns/" + tail + "/y", &captures));

  // Many places to split between two greedy groups, none of which succeeds.
  std::string slashes;
  for (int i = 0; i < 20000; ++i) slashes += "/a";
  Route split("F", nullptr, "/{+a}/{+b}/end");
  EXPECT_FALSE(split.Match(slashes, nullptr));
  EXPECT_TRUE(split.Match(slashes + "/end", &captures));
  EXPECT_EQ(captures.Get("b"), "a");
}

// Captures behave as a map from name to value whether they fit inside the
// object or not: name order, the later value for a name stored twice, copies
// that keep their content when the original changes.
TEST(DispatchRouteTest, CapturesKeepNameOrderAndOwnTheirText) {
  const std::string longValue(3 * RouteCaptures::kInlineText, 'v');
  for (const size_t names : {size_t{2}, RouteCaptures::kInlineEntries + 3}) {
    for (const bool longValues : {false, true}) {
      SCOPED_TRACE(std::to_string(names) + (longValues ? " long" : " short"));
      RouteCaptures captures;
      std::map<std::string, std::string> expected;
      for (size_t i = names; i-- > 0;) {
        const std::string name = "n" + std::to_string(i);
        const std::string value = (longValues ? longValue : std::string()) + "%41+" + std::to_string(i);
        captures.SetDecoded(name, "stale");
        captures.SetDecoded(name, value);
        expected[name] = PercentDecode(value);
      }
      captures.Set("n0", captures.Get("n1"));  // a view of its own text
      expected["n0"] = expected["n1"];
      const RouteCaptures copy = captures;
      captures.Set("n1", "changed");

      ASSERT_EQ(copy.size(), expected.size());
      auto want = expected.begin();
      size_t total = 0;
      for (const auto& entry : copy) {
        EXPECT_EQ(entry.first, want->first);
        EXPECT_EQ(entry.second, want->second);
        total += want->second.size();
        ++want;
      }
      EXPECT_EQ(copy.TotalValueLength(), total);
      EXPECT_EQ(captures.Get("n1"), "changed");
      EXPECT_NE(captures, copy);
      EXPECT_FALSE(copy.Contains("n"));
      EXPECT_EQ(copy.Get("n"), "");
      captures.clear();
      EXPECT_TRUE(captures.empty());
      EXPECT_EQ(captures, RouteCaptures());
    }
  }
}

// Moves and swaps hand over every entry whether the entries and the text sit
// inside the object or outside it, and leave the source empty and usable.
TEST(DispatchRouteTest, CapturesMoveAndSwapWithAnyNumberOfEntries) {
  const std::string longValue(2 * RouteCaptures::kInlineText, 'v');
  const auto fill = [&](size_t names, bool longValues, const char* prefix) {
    RouteCaptures captures;
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < names; ++i) {
      const std::string name(1, static_cast<char>('a' + i));
      const std::string value = (longValues ? longValue : std::string()) + prefix + name;
      captures.Set(name, value);
      expected[name] = value;
    }
    return std::make_pair(std::move(captures), std::move(expected));
  };
  const auto expectHolds = [](const RouteCaptures& captures, const std::map<std::string, std::string>& expected) {
    ASSERT_EQ(captures.size(), expected.size());
    auto want = expected.begin();
    for (const auto& entry : captures) {
      EXPECT_EQ(entry.first, want->first);
      EXPECT_EQ(entry.second, want->second);
      EXPECT_EQ(captures.Get(want->first), want->second);
      ++want;
    }
  };
  const size_t counts[] = {0, 1, 3, 4, 5, 6, 9};
  for (const size_t names : counts) {
    for (const bool longValues : {false, true}) {
      SCOPED_TRACE(std::to_string(names) + (longValues ? " long" : " short"));
      auto source = fill(names, longValues, "s");

      RouteCaptures moved(std::move(source.first));
      expectHolds(moved, source.second);
      EXPECT_TRUE(source.first.empty());
      EXPECT_EQ(source.first.Get("a"), "");
      source.first.Set("x", "reused");
      EXPECT_EQ(source.first, RouteCaptures({{"x", "reused"}}));

      for (const size_t targetNames : counts) {
        SCOPED_TRACE("other side " + std::to_string(targetNames));
        auto target = fill(targetNames, !longValues, "t");
        auto assigned = fill(names, longValues, "s");
        target.first = std::move(assigned.first);
        expectHolds(target.first, assigned.second);
        EXPECT_TRUE(assigned.first.empty());

        auto left = fill(names, longValues, "l");
        auto right = fill(targetNames, !longValues, "r");
        std::swap(left.first, right.first);
        expectHolds(left.first, right.second);
        expectHolds(right.first, left.second);
      }
    }
  }
}

TEST(DispatchRouteTest, PercentDecodeRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b", "a b"},
      {"a%2Fb", "a/b"},
      {"a%2fb", "a/b"},
      {"%41%42", "AB"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"ab%4", "ab4"},
      {"ab%", "ab"},
      {"%4", "4"},
      {"a%+", "a+"},       // what follows a final "%" is copied unchanged
      {"%zz1", "%zz1"},    // not hexadecimal: copied as it is
      {"%4g+", "%4g "},
      {"%%41", "%%41"},
      {"100%25", "100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentDecode(c.first), std::string(c.second)) << c.first;
  }
  // A decoded NUL byte stays part of the value.
  EXPECT_EQ(PercentDecode("a%00b"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace Kest
