// Names of event channels on the host's bus, and the URI pattern test used by
// resource watchers. Pure functions of their inputs; safe from any thread.
#ifndef QOR_RUNTIME_CHANNEL_NAME_H
#define QOR_RUNTIME_CHANNEL_NAME_H

#include <cstddef>
#include <string>
#include <string_view>

namespace Kest {

// The generic resource event and the prefix of every resource channel.
extern const char kJsonApiEventName[];  // "OnJsonApiEvent"
// Prefix of the channel of one LCDS class.
extern const char kLcdsEventPrefix[];   // "OnLcdsEvent_"

// The channel on which changes of `uri` are published: "OnJsonApiEvent"
// followed by the URI's non-empty "/"-separated segments, joined with "_".
// At most three segments are kept, or five when the first segment equals
// `shortName` (a plug-in sees deeper channels under its own prefix).
// "" and "/" give "OnJsonApiEvent".
std::string ChannelName(std::string_view uri, std::string_view shortName);

// The same name, kept inside the object when it is at most kInline bytes long
// (as the channel of nearly every resource is), so that publishing an event
// needs no heap block for it.
class ChannelNameText {
 public:
  static constexpr size_t kInline = 127;

  ChannelNameText(std::string_view uri, std::string_view shortName);
  ChannelNameText(const ChannelNameText&) = delete;
  ChannelNameText& operator=(const ChannelNameText&) = delete;

  const char* c_str() const { return text_; }  // NUL-terminated
  std::string_view view() const { return std::string_view(text_, length_); }

 private:
  char inline_[kInline + 1];
  std::string long_;  // the name when it is longer than kInline
  const char* text_ = nullptr;
  size_t length_ = 0;
};

// "OnLcdsEvent_" followed by `className` with every "." replaced by "_".
std::string LcdsEventName(std::string_view className);

// True when `pattern` matches `uri` character by character, where "*"
// consumes URI characters up to (not including) the next "/" or the end of
// the URI. So "/a/*" matches "/a/b" but neither "/a/" nor "/a/b/c", and a "*"
// followed by anything but "/" never matches.
bool MatchesResourcePattern(std::string_view pattern, std::string_view uri);

}  // namespace Kest

#endif  // QOR_RUNTIME_CHANNEL_NAME_H
