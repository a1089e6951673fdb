#include "runtime/channel_name.h"

#include <vector>

namespace Kest {

const char kJsonApiEventName[] = "OnJsonApiEvent";
const char kLcdsEventPrefix[] = "OnLcdsEvent_";

namespace {
constexpr size_t kDefaultChannelTokens = 4;
constexpr size_t kOwnChannelTokens = 6;
}  // namespace

std::string ChannelName(std::string_view uri, std::string_view shortName) {
  std::vector<std::string_view> tokens;
  tokens.emplace_back(kJsonApiEventName);
  size_t start = 0;
  while (start <= uri.size()) {
    size_t end = uri.find('/', start);
    if (end == std::string_view::npos) end = uri.size();
    if (end > start) tokens.push_back(uri.substr(start, end - start));
    start = end + 1;
  }
  size_t limit = kDefaultChannelTokens;
  if (tokens.size() >= 2 && tokens[1] == shortName) limit = kOwnChannelTokens;
  if (tokens.size() > limit) tokens.resize(limit);

  std::string name;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i != 0) name += '_';
    name.append(tokens[i].data(), tokens[i].size());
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
