#include "dispatch/route.h"

#include <cstring>
#include <utility>

#include "binding/function_descriptor.h"

namespace Kest {

namespace {

// Characters escaped outside placeholders in the pattern text.
constexpr const char kRegexSpecials[] = "^$.*+?()[]|\\";
constexpr const char kSegmentGroup[] = "([^/]*)";
constexpr const char kRestGroup[] = "(.*)";
constexpr const char kFragmentGroup[] = "#(.*)";

// "." of an ECMAScript expression stops at line terminators; "[^/]" at "/".
bool StopsRest(char c) { return c == '\n' || c == '\r'; }
bool StopsSegment(char c) { return c == '/'; }

}  // namespace

Route::Route(std::string functionName, const BindingFunctionDescriptor* function,
             std::string_view pathTemplate)
    : functionName_(std::move(functionName)), function_(function) {
  if (pathTemplate.find('{') == std::string_view::npos) {
    literalPath_.assign(pathTemplate);
    return;
  }
  literal_ = false;
  PlaceholderKind kind = PlaceholderKind::kNone;
  std::string name;
  std::string literal;
  auto flushLiteral = [&] {
    if (!literal.empty()) tokens_.push_back(Token{TokenType::kLiteral, std::move(literal)});
    literal.clear();
  };
  for (char c : pathTemplate) {
    if (c == '{') {
      kind = PlaceholderKind::kSimple;
    } else if (c == '}') {
      switch (kind) {
        case PlaceholderKind::kSimple:
          patternText_ += kSegmentGroup;
          flushLiteral();
          tokens_.push_back(Token{TokenType::kSegment, {}});
          ++groupCount_;
          break;
        case PlaceholderKind::kReserved:
          patternText_ += kRestGroup;
          flushLiteral();
          tokens_.push_back(Token{TokenType::kRest, {}});
          ++groupCount_;
          break;
        case PlaceholderKind::kFragment:
          patternText_ += kFragmentGroup;
          literal += '#';
          flushLiteral();
          tokens_.push_back(Token{TokenType::kRest, {}});
          ++groupCount_;
          break;
        case PlaceholderKind::kNone:
          break;
      }
      placeholders_.push_back(RoutePlaceholder{kind, std::move(name)});
      kind = PlaceholderKind::kNone;
      name.clear();
    } else if (kind == PlaceholderKind::kNone) {
      if (std::strchr(kRegexSpecials, c) != nullptr) patternText_ += '\\';
      patternText_ += c;
      literal += c;
    } else if (kind == PlaceholderKind::kSimple && name.empty() && c == '+') {
      kind = PlaceholderKind::kReserved;
    } else if (kind == PlaceholderKind::kSimple && name.empty() && c == '#') {
      kind = PlaceholderKind::kFragment;
    } else {
      name += c;
    }
  }
  flushLiteral();
  literalTail_.assign(tokens_.size() + 1, 0);
  onlyLiteralsAfter_.assign(tokens_.size() + 1, true);
  for (size_t i = tokens_.size(); i-- > 0;) {
    onlyLiteralsAfter_[i] = onlyLiteralsAfter_[i + 1] && tokens_[i].type == TokenType::kLiteral;
    literalTail_[i] = literalTail_[i + 1] + tokens_[i].text.size();
  }
  segmentsOnly_ = true;
  for (size_t i = 0; i < tokens_.size(); ++i) {
    if (tokens_[i].type == TokenType::kLiteral) continue;
    const bool followedByStop = i + 1 == tokens_.size() || (tokens_[i + 1].type == TokenType::kLiteral &&
                                                            StopsSegment(tokens_[i + 1].text[0]));
    if (tokens_[i].type != TokenType::kSegment || !followedByStop) segmentsOnly_ = false;
  }
}

bool Route::MatchSegments(std::string_view target, Group* groups) const {
  size_t pos = 0;
  size_t group = 0;
  for (const Token& token : tokens_) {
    if (token.type == TokenType::kLiteral) {
      if (target.compare(pos, token.text.size(), token.text) != 0) return false;
      pos += token.text.size();
    } else {
      size_t end = pos;
      while (end < target.size() && !StopsSegment(target[end])) ++end;
      groups[group++] = {pos, end - pos};
      pos = end;
    }
  }
  return pos == target.size();
}

// A backtracking full match that explores alternatives in the order of an
// ECMAScript matcher (greedy groups, longest first), so it captures what the
// pattern text would. Iterative, and a (token, position) pair that failed once
// is never explored again, so neither long targets nor many groups can exhaust
// the stack or blow up the running time.
bool Route::MatchGroups(std::string_view target, Group* groups) const {
  const size_t n = target.size();
  const size_t tokenCount = tokens_.size();

  const std::vector<size_t>& literalTail = literalTail_;
  const std::vector<bool>& onlyLiteralsAfter = onlyLiteralsAfter_;

  // The end of the longest run a group may take from each position.
  std::vector<uint32_t> segmentEnd, restEnd;
  auto buildEnds = [&](std::vector<uint32_t>& ends, bool (*stops)(char)) {
    ends.resize(n + 1);
    ends[n] = static_cast<uint32_t>(n);
    for (size_t p = n; p-- > 0;) ends[p] = stops(target[p]) ? static_cast<uint32_t>(p) : ends[p + 1];
  };
  for (const Token& token : tokens_) {
    if (token.type == TokenType::kSegment && segmentEnd.empty()) buildEnds(segmentEnd, StopsSegment);
    if (token.type == TokenType::kRest && restEnd.empty()) buildEnds(restEnd, StopsRest);
  }

  struct Frame {
    size_t token;
    size_t group;
    size_t pos;
    size_t length;
    bool only;  // the single length that can succeed; nothing to retry
  };
  std::vector<Frame> frames;
  std::vector<bool> failed;  // (group index, position) pairs known to fail
  auto failedAt = [&](size_t group, size_t pos) {
    return !failed.empty() && failed[group * (n + 1) + pos];
  };
  auto markFailed = [&](size_t group, size_t pos) {
    if (failed.empty()) failed.assign(groupCount_ * (n + 1), false);
    failed[group * (n + 1) + pos] = true;
  };

  size_t token = 0, pos = 0, group = 0;
  for (;;) {
    bool forward = true;
    if (token == tokenCount) {
      if (pos == n) return true;
      forward = false;
    } else {
      const Token& current = tokens_[token];
      if (current.type == TokenType::kLiteral) {
        if (target.substr(pos, current.text.size()) == current.text) {
          pos += current.text.size();
          ++token;
        } else {
          forward = false;
        }
      } else if (failedAt(group, pos)) {
        forward = false;
      } else {
        const std::vector<uint32_t>& ends = current.type == TokenType::kSegment ? segmentEnd : restEnd;
        const size_t longest = ends[pos] - pos;
        Frame frame{token, group, pos, longest, false};
        if (onlyLiteralsAfter[token + 1]) {
          const size_t tail = literalTail[token + 1];
          if (n < pos + tail || n - pos - tail > longest) {
            markFailed(group, pos);
            forward = false;
          } else {
            frame.length = n - pos - tail;
            frame.only = true;
          }
        }
        if (forward) {
          frames.push_back(frame);
          groups[group] = {pos, frame.length};
          pos += frame.length;
          ++token;
          ++group;
        }
      }
    }
    if (forward) continue;
    // Backtrack to the most recent group that can give up a character.
    for (;;) {
      if (frames.empty()) return false;
      Frame& top = frames.back();
      if (top.only || top.length == 0) {
        markFailed(top.group, top.pos);
        frames.pop_back();
        continue;
      }
      --top.length;
      groups[top.group] = {top.pos, top.length};
      token = top.token + 1;
      group = top.group + 1;
      pos = top.pos + top.length;
      break;
    }
  }
}

bool Route::Match(std::string_view target, RouteCaptures* captures) const {
  if (literal_) {
    if (target != literalPath_) return false;
    if (captures != nullptr) captures->clear();
    return true;
  }
  // Most templates have a few groups: those need no allocation.
  constexpr size_t kInlineGroups = 8;
  Group inlineGroups[kInlineGroups] = {};
  std::vector<Group> manyGroups;
  Group* groups = inlineGroups;
  if (groupCount_ > kInlineGroups) {
    manyGroups.resize(groupCount_);
    groups = manyGroups.data();
  }
  if (!(segmentsOnly_ ? MatchSegments(target, groups) : MatchGroups(target, groups))) return false;
  if (captures != nullptr) {
    captures->clear();
    for (size_t i = 0; i < groupCount_ && i < placeholders_.size(); ++i) {
      captures->SetDecoded(placeholders_[i].name, target.substr(groups[i].first, groups[i].second));
    }
  }
  return true;
}

Route BuildRoute(const BindingFunctionDescriptor& function) {
  const std::string& pathTemplate = function.path.empty() ? function.name : function.path;
  return Route(function.name, &function, pathTemplate);
}

}  // namespace Kest
