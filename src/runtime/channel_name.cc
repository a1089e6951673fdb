#include "runtime/channel_name.h"

#include <cstring>

namespace Kest {

const char kJsonApiEventName[] = "OnJsonApiEvent";
const char kLcdsEventPrefix[] = "OnLcdsEvent_";

namespace {

constexpr size_t kDefaultChannelTokens = 4;
constexpr size_t kOwnChannelTokens = 6;

// The segments a channel name keeps, and the name's length.
struct ChannelTokens {
  std::string_view tokens[kOwnChannelTokens];
  size_t count = 1;  // the event name counts as the first token
  size_t length = sizeof(kJsonApiEventName) - 1;
};

ChannelTokens SplitChannel(std::string_view uri, std::string_view shortName) {
  ChannelTokens split;
  size_t limit = kDefaultChannelTokens;
  size_t start = 0;
  while (start <= uri.size() && split.count < limit) {
    size_t end = uri.find('/', start);
    if (end == std::string_view::npos) end = uri.size();
    if (end > start) {
      const std::string_view token = uri.substr(start, end - start);
      if (split.count == 1 && token == shortName) limit = kOwnChannelTokens;
      split.tokens[split.count++] = token;
      split.length += 1 + token.size();
    }
    start = end + 1;
  }
  return split;
}

// Writes the split.length bytes of the name at `at`.
void WriteChannel(const ChannelTokens& split, char* at) {
  std::memcpy(at, kJsonApiEventName, sizeof(kJsonApiEventName) - 1);
  at += sizeof(kJsonApiEventName) - 1;
  for (size_t i = 1; i < split.count; ++i) {
    *at++ = '_';
    std::memcpy(at, split.tokens[i].data(), split.tokens[i].size());
    at += split.tokens[i].size();
  }
}

}  // namespace

// Both run for every published event: one pass over the uri to find the
// tokens, then the name written once at its final length.
std::string ChannelName(std::string_view uri, std::string_view shortName) {
  const ChannelTokens split = SplitChannel(uri, shortName);
  std::string name(split.length, '\0');
  WriteChannel(split, &name[0]);
  return name;
}

ChannelNameText::ChannelNameText(std::string_view uri, std::string_view shortName) {
  const ChannelTokens split = SplitChannel(uri, shortName);
  char* at = inline_;
  if (split.length > kInline) {
    long_.assign(split.length, '\0');
    at = &long_[0];
  }
  WriteChannel(split, at);
  at[split.length] = '\0';
  text_ = at;
  length_ = split.length;
}

std::string LcdsEventName(std::string_view className) {
  std::string name(kLcdsEventPrefix);
  name.append(className.data(), className.size());
  for (size_t i = sizeof(kLcdsEventPrefix) - 1; i < name.size(); ++i) {
    if (name[i] == '.') name[i] = '_';
  }
  return name;
}

bool MatchesResourcePattern(std::string_view pattern, std::string_view uri) {
  size_t p = 0;
  size_t s = 0;
  while (p < pattern.size() && s < uri.size()) {
    if (pattern[p] == '*') {
      if (uri[s] == '/') {
        ++p;
      } else {
        ++s;
        if (s == uri.size()) ++p;
      }
    } else {
      if (pattern[p] != uri[s]) return false;
      ++p;
      ++s;
    }
  }
  return p == pattern.size() && s == uri.size();
}

}  // namespace Kest
