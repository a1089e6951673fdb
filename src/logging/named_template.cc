#include <cctype>
#include <cstring>

#include "logging/format.h"

namespace Kest {
namespace {

constexpr const char* kKnownTypeSuffixes[] = {"_bool", "_int",  "_long", "_float",
                                              "_str",  "_time", "_ip"};
constexpr char kBoolSuffix[] = "_bool";
constexpr char kIntegerSuffix[] = "_int";
constexpr char kFloatSuffix[] = "_float";
constexpr char kStringSuffix[] = "_str";
constexpr char kPrintfFlags[] = "-+ #0";
constexpr char kPrintfLengths[] = "hlLjtz";
constexpr char kPrintfConversions[] = "diouxXeEfFgGaAcspn";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasKnownTypeSuffix(const std::string& name) {
  const size_t underscore = name.rfind('_');
  if (underscore == std::string::npos) return false;
  const char* suffix = name.c_str() + underscore;
  for (const char* known : kKnownTypeSuffixes) {
    if (std::strcmp(suffix, known) == 0) return true;
  }
  return false;
}

const char* TypeSuffix(const FormatArgument& value) {
  switch (value.type()) {
    case FormatArgument::Type::kBool:
      return kBoolSuffix;
    case FormatArgument::Type::kInt32:
    case FormatArgument::Type::kUInt32:
    case FormatArgument::Type::kInt64:
    case FormatArgument::Type::kUInt64:
      return kIntegerSuffix;
    case FormatArgument::Type::kDouble:
      return kFloatSuffix;
    case FormatArgument::Type::kString:
    case FormatArgument::Type::kChar:
      return kStringSuffix;
  }
  return kStringSuffix;
}

// Length of a printf conversion spec starting at the "%" at p (optionally
// positioned), or 0 when p starts none.
size_t PrintfConversionSpecLength(const char* p) {
  const char* q = p + 1;
  if (*q >= '1' && *q <= '9') {
    const char* digits = q;
    while (IsDigit(*q)) ++q;
    if (*q != '$') q = digits;  // a width, not a position
    else ++q;
  }
  while (*q != '\0' && std::strchr(kPrintfFlags, *q) != nullptr) ++q;
  auto amount = [&q] {
    if (*q == '*') {
      ++q;
      const char* digits = q;
      while (IsDigit(*q)) ++q;
      if (q != digits) {
        if (*q != '$') return false;
        ++q;
      }
      return true;
    }
    while (IsDigit(*q)) ++q;
    return true;
  };
  if (!amount()) return 0;
  if (*q == '.') {
    ++q;
    if (!amount()) return 0;
  }
  if ((q[0] == 'h' && q[1] == 'h') || (q[0] == 'l' && q[1] == 'l')) {
    q += 2;
  } else if (*q != '\0' && std::strchr(kPrintfLengths, *q) != nullptr) {
    ++q;
  }
  if (*q == '\0' || std::strchr(kPrintfConversions, *q) == nullptr) return 0;
  return static_cast<size_t>(q + 1 - p);
}

// The positional template being built. Keeps "%k" from running into a digit
// or "$" that follows it.
class PositionalBuilder {
 public:
  std::string& text() { return text_; }

  void Append(const std::string& piece) {
    if (piece.empty()) return;
    if (bareEnd_ == text_.size() && (IsDigit(piece[0]) || piece[0] == '$')) {
      text_ += '$';
      text_ += bareConversion_;
    }
    text_ += piece;
  }
  void Append(char c) { Append(std::string(1, c)); }

  void AppendPlaceholder(size_t position, const std::string& spec, char defaultConversion) {
    Append("%" + std::to_string(position));
    if (spec.empty()) {
      bareEnd_ = text_.size();
      bareConversion_ = defaultConversion;
    } else {
      text_ += '$';
      text_ += spec;
    }
  }

  void TrimTrailingSpace() {
    while (!text_.empty() && std::isspace(static_cast<unsigned char>(text_.back()))) {
      text_.pop_back();
    }
  }

 private:
  std::string text_;
  size_t bareEnd_ = std::string::npos;
  char bareConversion_ = 's';
};

std::string EscapePercent(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

struct Placeholder {
  bool typed = false;
  bool hidden = false;
  bool hasAlternative = false;
  std::string name;
  std::string spec;
  std::string alternative;
};

// Parses the inside of "{...}" (without the braces).
Placeholder ParsePlaceholder(const char* begin, const char* end) {
  Placeholder placeholder;
  enum class Part { kName, kSpec, kAlternative } part = Part::kName;
  const char* p = begin;
  if (p < end && *p == '#') {
    placeholder.typed = true;
    ++p;
  }
  for (; p < end; ++p) {
    char c = *p;
    if (c == '\\') {
      if (p + 1 >= end) break;
      c = *++p;
    } else if (part != Part::kAlternative) {
      if (c == ':') {
        part = Part::kSpec;
        continue;
      }
      if (c == '?') {
        part = Part::kAlternative;
        placeholder.hasAlternative = true;
        continue;
      }
      if (c == '!') {
        placeholder.hidden = true;
        continue;
      }
    }
    switch (part) {
      case Part::kName:
        placeholder.name += c;
        break;
      case Part::kSpec:
        placeholder.spec += c;
        break;
      case Part::kAlternative:
        placeholder.alternative += c;
        break;
    }
  }
  return placeholder;
}

// The "}" closing the placeholder opened at p, honouring "\" quotes; null
// when there is none.
const char* FindPlaceholderEnd(const char* p) {
  for (++p; *p != '\0'; ++p) {
    if (*p == '\\') {
      if (p[1] == '\0') return nullptr;
      ++p;
    } else if (*p == '}') {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

NamedTemplate ParseNamedTemplate(const char* tmpl, std::initializer_list<FormatArgument> values) {
  NamedTemplate result;
  PositionalBuilder builder;
  size_t placeholders = 0;
  const FormatArgument* value = values.begin();
  for (const char* p = tmpl == nullptr ? "" : tmpl; *p != '\0';) {
    if ((p[0] == '{' && p[1] == '{') || (p[0] == '}' && p[1] == '}')) {
      builder.Append(p[0]);
      p += 2;
      continue;
    }
    if (p[0] == '%') {
      if (p[1] == '%') {
        builder.Append("%%");
        p += 2;
        continue;
      }
      const size_t length = PrintfConversionSpecLength(p);
      if (length == 0) {
        builder.Append("%%");  // a lone "%" is text, not a broken conversion spec
        ++p;
        continue;
      }
      builder.Append(std::string(p, length));
      ++placeholders;
      p += length;
      continue;
    }
    if (p[0] != '{') {
      builder.Append(*p++);
      continue;
    }
    const char* end = FindPlaceholderEnd(p);
    if (end == nullptr) {
      builder.Append(EscapePercent(p));
      break;
    }
    const Placeholder placeholder = ParsePlaceholder(p + 1, end);
    p = end + 1;
    const size_t position = ++placeholders;
    if (position > values.size()) continue;
    const FormatArgument& argument = value[position - 1];
    if (placeholder.hasAlternative && argument.IsFalsy()) {
      builder.Append(EscapePercent(placeholder.alternative));
      continue;
    }
    std::string name = placeholder.name;
    if (placeholder.typed && !HasKnownTypeSuffix(name)) name += TypeSuffix(argument);
    if (!name.empty()) result.fields.insert_or_assign(name, argument);
    if (placeholder.hidden) {
      builder.TrimTrailingSpace();
      continue;
    }
    builder.AppendPlaceholder(position, placeholder.spec, argument.DefaultConversion());
  }
  result.positional = std::move(builder.text());
  return result;
}

std::string FormatNamed(const char* tmpl, std::initializer_list<FormatArgument> values) {
  const NamedTemplate named = ParseNamedTemplate(tmpl, values);
  char buffer[kFormatBufferSize];
  const size_t length =
      FormatPositional(buffer, sizeof(buffer), named.positional.c_str(), values.begin(), values.size());
  return std::string(buffer, length);
}

}  // namespace Kest
