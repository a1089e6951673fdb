// Small helpers shared by the fuzz targets: reading the structured text
// inputs of the larger targets, and failing loudly when a property that must
// hold for every input does not.
#ifndef QOR_FUZZ_FUZZ_SUPPORT_H
#define QOR_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace QorFuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Removes the first line from `rest` and returns it without its "\n" (and
// without a "\r" before it). The last line needs no "\n".
inline std::string_view TakeLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Splits `input` at every line that is exactly `separator`; the separator
// lines belong to no section.
inline std::vector<std::string_view> SplitSections(std::string_view input, std::string_view separator) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  size_t lineStart = 0;
  while (lineStart <= input.size()) {
    size_t lineEnd = input.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = input.size();
    if (input.substr(lineStart, lineEnd - lineStart) == separator) {
      // The line break before the separator belongs to the separator.
      const size_t end = lineStart > start ? lineStart - 1 : start;
      sections.push_back(input.substr(start, end - start));
      start = lineEnd + 1;
    }
    lineStart = lineEnd + 1;
  }
  if (start <= input.size()) sections.push_back(input.substr(start));
  return sections;
}

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Ends the process (which libFuzzer and the replay test both report) when a
// property that holds for every input fails.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", property);
  std::abort();
}

}  // namespace QorFuzz

#endif  // QOR_FUZZ_FUZZ_SUPPORT_H
