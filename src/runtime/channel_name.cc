#include "runtime/channel_name.h"


namespace Kest {

const char kJsonApiEventName[] = "OnJsonApiEvent";
const char kLcdsEventPrefix[] = "OnLcdsEvent_";

namespace {
constexpr size_t kDefaultChannelTokens = 4;
constexpr size_t kOwnChannelTokens = 6;
}  // namespace

std::string ChannelName(std::string_view uri, std::string_view shortName) {
  // Runs for every published event: one pass over the uri, one string.
  std::string name;
  name.reserve(sizeof(kJsonApiEventName) + uri.size());
  name.append(kJsonApiEventName);
  size_t limit = kDefaultChannelTokens;
  size_t tokens = 1;
  size_t start = 0;
  while (start <= uri.size() && tokens < limit) {
    size_t end = uri.find('/', start);
    if (end == std::string_view::npos) end = uri.size();
    if (end > start) {
      const std::string_view token = uri.substr(start, end - start);
      if (tokens == 1 && token == shortName) limit = kOwnChannelTokens;
      name += '_';
      name.append(token.data(), token.size());
      ++tokens;
    }
    start = end + 1;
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
