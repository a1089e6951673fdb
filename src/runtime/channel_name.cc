#include "runtime/channel_name.h"

#include <cstring>

namespace Kest {

const char kJsonApiEventName[] = "OnJsonApiEvent";
const char kLcdsEventPrefix[] = "OnLcdsEvent_";

namespace {
constexpr size_t kDefaultChannelTokens = 4;
constexpr size_t kOwnChannelTokens = 6;
}  // namespace

std::string ChannelName(std::string_view uri, std::string_view shortName) {
  // Runs for every published event: one pass over the uri to find the
  // tokens, then one string of the final length.
  std::string_view tokens[kOwnChannelTokens];
  size_t limit = kDefaultChannelTokens;
  size_t count = 1;  // the event name counts as the first token
  size_t length = sizeof(kJsonApiEventName) - 1;
  size_t start = 0;
  while (start <= uri.size() && count < limit) {
    size_t end = uri.find('/', start);
    if (end == std::string_view::npos) end = uri.size();
    if (end > start) {
      const std::string_view token = uri.substr(start, end - start);
      if (count == 1 && token == shortName) limit = kOwnChannelTokens;
      tokens[count++] = token;
      length += 1 + token.size();
    }
    start = end + 1;
  }
  std::string name(length, '_');
  char* at = &name[0];
  std::memcpy(at, kJsonApiEventName, sizeof(kJsonApiEventName) - 1);
  at += sizeof(kJsonApiEventName) - 1;
  for (size_t i = 1; i < count; ++i) {
    ++at;  // the '_' already there
    std::memcpy(at, tokens[i].data(), tokens[i].size());
    at += tokens[i].size();
  }
  return name;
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
