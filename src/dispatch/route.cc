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
  ParseTemplate(pathTemplate);
  ComputeTokenTails();
  segmentsOnly_ = EveryGroupIsSlashEndedSegment();
}

void Route::ParseTemplate(std::string_view pathTemplate) {
  PlaceholderKind kind = PlaceholderKind::kNone;
  std::string name;
  std::string literal;
  for (char c : pathTemplate) {
    if (c == '{') {
      kind = PlaceholderKind::kSimple;
    } else if (c == '}') {
      switch (kind) {
        case PlaceholderKind::kSimple:
          AppendGroup(TokenType::kSegment, kSegmentGroup, literal);
          break;
        case PlaceholderKind::kReserved:
          AppendGroup(TokenType::kRest, kRestGroup, literal);
          break;
        case PlaceholderKind::kFragment:
          literal += '#';
          AppendGroup(TokenType::kRest, kFragmentGroup, literal);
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
  AppendLiteral(literal);
}

// Ends the literal run collected so far (if any) as a token.
void Route::AppendLiteral(std::string& literal) {
  if (!literal.empty()) tokens_.push_back(Token{TokenType::kLiteral, std::move(literal)});
  literal.clear();
}

// A group token after the literal run before it.
void Route::AppendGroup(TokenType type, const char* groupPattern, std::string& literal) {
  patternText_ += groupPattern;
  AppendLiteral(literal);
  tokens_.push_back(Token{type, {}});
  ++groupCount_;
}

void Route::ComputeTokenTails() {
  literalLengthFrom_.assign(tokens_.size() + 1, 0);
  onlyLiteralsFrom_.assign(tokens_.size() + 1, true);
  for (size_t i = tokens_.size(); i-- > 0;) {
    onlyLiteralsFrom_[i] = onlyLiteralsFrom_[i + 1] && tokens_[i].type == TokenType::kLiteral;
    literalLengthFrom_[i] = literalLengthFrom_[i + 1] + tokens_[i].text.size();
  }
}

// True when every group is a "{name}" segment followed by the end or by a
// literal that starts with "/": then MatchSegments decides the match.
bool Route::EveryGroupIsSlashEndedSegment() const {
  for (size_t i = 0; i < tokens_.size(); ++i) {
    if (tokens_[i].type == TokenType::kLiteral) continue;
    const bool followedByStop = i + 1 == tokens_.size() || (tokens_[i + 1].type == TokenType::kLiteral &&
                                                            StopsSegment(tokens_[i + 1].text[0]));
    if (tokens_[i].type != TokenType::kSegment || !followedByStop) return false;
  }
  return true;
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

namespace {

// For each position of `target` (and its end), the end of the longest run a
// group may take from there: up to the first character that Stops it.
template <bool (*Stops)(char)>
std::vector<uint32_t> RunEnds(std::string_view target) {
  const size_t n = target.size();
  std::vector<uint32_t> ends(n + 1);
  ends[n] = static_cast<uint32_t>(n);
  for (size_t p = n; p-- > 0;) ends[p] = Stops(target[p]) ? static_cast<uint32_t>(p) : ends[p + 1];
  return ends;
}

// The length a group takes, and whether it is the only one that can succeed
// (nothing to retry when the match fails further on).
struct GroupLength {
  size_t length;
  bool only;
};

// The first length to try for a group that starts at `pos` in a target of
// `targetSize` and may run for `longest` characters: all of them, or, when
// only literals (`literalTail` characters) follow, the one length that leaves
// just room for them. False when that length does not exist.
bool FirstGroupLength(size_t pos, size_t targetSize, size_t longest, bool onlyLiteralsFollow, size_t literalTail,
                      GroupLength* out) {
  if (!onlyLiteralsFollow) {
    *out = GroupLength{longest, false};
    return true;
  }
  if (targetSize < pos + literalTail || targetSize - pos - literalTail > longest) return false;
  *out = GroupLength{targetSize - pos - literalTail, true};
  return true;
}

// Where the search stands: the next token, the next group and the position
// in the target.
struct Cursor {
  size_t token = 0;
  size_t group = 0;
  size_t pos = 0;
};

// A group taken so far: where it starts and its current length.
struct Frame {
  Cursor start;
  GroupLength choice;
};

// (group, position) pairs known to fail; the table is made on first use.
class FailedPairs {
 public:
  FailedPairs(size_t groupCount, size_t targetSize) : groupCount_(groupCount), width_(targetSize + 1) {}
  bool Contains(size_t group, size_t pos) const { return !failed_.empty() && failed_[group * width_ + pos]; }
  void Add(size_t group, size_t pos) {
    if (failed_.empty()) failed_.assign(groupCount_ * width_, false);
    failed_[group * width_ + pos] = true;
  }

 private:
  size_t groupCount_;
  size_t width_;
  std::vector<bool> failed_;
};

// Backtracking: the most recent group in `frames` that can give up a
// character does (in `groups` too), and the cursor moves after it; groups that
// cannot are marked failed and dropped. False when none is left.
bool Backtrack(std::vector<Frame>& frames, FailedPairs& failed, std::pair<size_t, size_t>* groups, Cursor& at) {
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.choice.only || top.choice.length == 0) {
      failed.Add(top.start.group, top.start.pos);
      frames.pop_back();
      continue;
    }
    --top.choice.length;
    groups[top.start.group] = {top.start.pos, top.choice.length};
    at.token = top.start.token + 1;
    at.group = top.start.group + 1;
    at.pos = top.start.pos + top.choice.length;
    return true;
  }
  return false;
}

}  // namespace

// A backtracking full match that explores alternatives in the order of an
// ECMAScript matcher (greedy groups, longest first), so it captures what the
// pattern text would. Iterative, and a (group, position) pair that failed once
// is never explored again, so neither long targets nor many groups can exhaust
// the stack or blow up the running time.
bool Route::MatchGroups(std::string_view target, Group* groups) const {
  const size_t n = target.size();
  std::vector<uint32_t> segmentEnd, restEnd;
  for (const Token& token : tokens_) {
    if (token.type == TokenType::kSegment && segmentEnd.empty()) segmentEnd = RunEnds<StopsSegment>(target);
    if (token.type == TokenType::kRest && restEnd.empty()) restEnd = RunEnds<StopsRest>(target);
  }
  FailedPairs failed(groupCount_, n);
  std::vector<Frame> frames;
  const size_t tokenCount = tokens_.size();
  Cursor at;
  for (;;) {
    // Forward: take the token at the cursor.
    if (at.token == tokenCount) {
      if (at.pos == n) return true;
    } else {
      const Token& current = tokens_[at.token];
      if (current.type == TokenType::kLiteral) {
        if (target.substr(at.pos, current.text.size()) == current.text) {
          at.pos += current.text.size();
          ++at.token;
          continue;
        }
      } else if (!failed.Contains(at.group, at.pos)) {
        const size_t longest = (current.type == TokenType::kSegment ? segmentEnd : restEnd)[at.pos] - at.pos;
        const size_t next = at.token + 1;
        GroupLength choice;
        if (FirstGroupLength(at.pos, n, longest, onlyLiteralsFrom_[next], literalLengthFrom_[next], &choice)) {
          frames.push_back(Frame{at, choice});
          groups[at.group] = {at.pos, choice.length};
          at.pos += choice.length;
          ++at.token;
          ++at.group;
          continue;
        }
        failed.Add(at.group, at.pos);
      }
    }
    if (!Backtrack(frames, failed, groups, at)) return false;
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
