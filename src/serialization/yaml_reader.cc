#include <yaml.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding/number_text.h"
#include "binding/property_walk.h"
#include "logging/format.h"
#include "serialization/value_builder.h"
#include "serialization/yaml.h"

namespace Kest {
namespace {

constexpr const char kStrTag[] = "tag:yaml.org,2002:str";
constexpr const char kIntTag[] = "tag:yaml.org,2002:int";
constexpr const char kFloatTag[] = "tag:yaml.org,2002:float";
constexpr const char kBoolTag[] = "tag:yaml.org,2002:bool";

constexpr const char* kNullWords[] = {"", "~", "null", "Null", "NULL"};
constexpr const char* kTrueWords[] = {"true", "True", "TRUE", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
constexpr const char* kFalseWords[] = {"false", "False", "FALSE", "n", "N", "no", "No", "NO", "off", "Off", "OFF"};

template <size_t N>
bool IsOneOf(std::string_view text, const char* const (&words)[N]) {
  for (const char* word : words) {
    if (text == word) return true;
  }
  return false;
}

// True for [+-]?[0-9]+: texts that name an integer exactly.
bool IsDecimalInteger(std::string_view text) {
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Resolves an untagged plain, literal or folded scalar into `slot`.
void ResolvePlainScalar(std::string_view text, BindingProperty& slot) {
  if (IsOneOf(text, kNullWords)) return;
  const std::string copy(text);  // the run-time parsers need a terminator
  if (IsDecimalInteger(text)) {
    // Read exactly: a double would round integers beyond 2^53.
    errno = 0;
    if (text[0] == '-') {
      long long value = std::strtoll(copy.c_str(), nullptr, 10);
      if (errno != ERANGE) {
        if (value < 0) {
          slot.SetSigned(value);
        } else {
          slot.SetUnsigned(0);  // "-0" is not below zero
        }
        return;
      }
    } else {
      unsigned long long value = std::strtoull(copy.c_str(), nullptr, 10);
      if (errno != ERANGE) {
        slot.SetUnsigned(value);
        return;
      }
    }
  }
  char* end = nullptr;
  double number = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() + copy.size() && !copy.empty() && number != std::numeric_limits<double>::infinity()) {
    double whole = 0;
    // Integral values outside the 64-bit range (and -inf) have no integer
    // form; they stay floats.
    if (std::isnan(number) || std::modf(number, &whole) != 0.0 || number >= 18446744073709551616.0 ||
        number < -9223372036854775808.0) {
      slot.SetFloat(number);
    } else if (number < 0) {
      slot.SetSigned(static_cast<int64_t>(number));
    } else {
      slot.SetUnsigned(static_cast<uint64_t>(number));
    }
    return;
  }
  if (IsOneOf(text, kTrueWords)) {
    slot.SetBool(true);
  } else if (IsOneOf(text, kFalseWords)) {
    slot.SetBool(false);
  } else {
    slot.SetString(text);
  }
}

// Pulls libyaml events and feeds them to a ValueBuilder.
// Not synchronised: one reader serves one call.
class YamlReader {
 public:
  YamlReader(BindingResult& result, const char* text, size_t length) : result_(result), builder_(result.property) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text), length);
  }
  ~YamlReader() { yaml_parser_delete(&parser_); }
  YamlReader(const YamlReader&) = delete;
  YamlReader& operator=(const YamlReader&) = delete;

  void Run() {
    bool done = false;
    while (!done && error_.empty()) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) {
        error_ = FormatMessage(YamlMessage::kParserError,
                               {parser_.problem ? parser_.problem : "", parser_.problem_mark.line,
                                parser_.problem_mark.column});
        break;
      }
      done = Handle(event);
      yaml_event_delete(&event);
    }
    if (!error_.empty()) result_.SetError(error_);
  }

 private:
  struct Anchor {
    std::vector<ValuePathStep> path;
    bool open = false;     // its container has not ended yet
    bool keyText = false;  // anchored a mapping key; `text` holds it
    std::string text;
  };

  // Returns true when the stream has ended.
  bool Handle(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_STREAM_END_EVENT:
        return true;
      case YAML_DOCUMENT_START_EVENT:
        if (!result_.property.IsEmpty()) error_ = YamlMessage::kMultiDocument;
        return false;
      case YAML_SCALAR_EVENT:
        OnScalar(event);
        return false;
      case YAML_ALIAS_EVENT:
        OnAlias(event);
        return false;
      case YAML_SEQUENCE_START_EVENT:
        OnStart(event, false, event.data.sequence_start.anchor);
        return false;
      case YAML_MAPPING_START_EVENT:
        OnStart(event, true, event.data.mapping_start.anchor);
        return false;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        OnEnd();
        return false;
      default:  // stream start, document end
        return false;
    }
  }

  void FailAt(const char* tmpl, const yaml_event_t& event) {
    error_ = FormatMessage(tmpl, {event.start_mark.line + 1, event.start_mark.column + 1});
  }
  void FailAt(const char* tmpl, const char* name, const yaml_event_t& event) {
    error_ = FormatMessage(tmpl, {name, event.start_mark.line + 1, event.start_mark.column + 1});
  }

  // Records an anchor; false (with the error set) when the name is taken.
  // `stored`, when given, receives the record (stable: map nodes never move).
  bool AddAnchor(const yaml_char_t* anchor, const yaml_event_t& event, Anchor record, Anchor** stored = nullptr) {
    if (anchor == nullptr) return true;
    const char* name = reinterpret_cast<const char*>(anchor);
    auto inserted = anchors_.emplace(name, std::move(record));
    if (!inserted.second) {
      FailAt(YamlMessage::kDuplicateAnchor, name, event);
      return false;
    }
    if (stored != nullptr) *stored = &inserted.first->second;
    return true;
  }

  void OnScalar(const yaml_event_t& event) {
    const auto& scalar = event.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(scalar.value), scalar.length);
    const char* tag = reinterpret_cast<const char*>(scalar.tag);
    if (builder_.ExpectingKey()) {
      if (tag != nullptr && std::strcmp(tag, kStrTag) != 0) {
        FailAt(YamlMessage::kInvalidKey, event);
        return;
      }
      Anchor record;
      record.keyText = true;
      record.text.assign(text.data(), text.size());
      if (!AddAnchor(scalar.anchor, event, std::move(record))) return;
      builder_.SetKey(text);
      return;
    }
    BindingProperty& slot = builder_.NextSlot();
    if (scalar.anchor != nullptr) {
      Anchor record;
      record.path = builder_.SlotPath();
      if (!AddAnchor(scalar.anchor, event, std::move(record))) return;
    }
    if (tag != nullptr) {
      ResolveTaggedScalar(tag, text, slot);
    } else if (scalar.style == YAML_SINGLE_QUOTED_SCALAR_STYLE || scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) {
      slot.SetString(text);
    } else {
      ResolvePlainScalar(text, slot);
    }
  }

  void ResolveTaggedScalar(const char* tag, std::string_view text, BindingProperty& slot) {
    BindingResult parsed;
    if (std::strcmp(tag, kStrTag) == 0) {
      slot.SetString(text);
    } else if (std::strcmp(tag, kIntTag) == 0) {
      if (!text.empty() && text[0] == '-') {
        int64_t value = 0;
        if (ParseSignedText(parsed, text, YamlMessage::kNumberLabel, YamlMessage::kSignedTypeName,
                            std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), &value)) {
          slot.SetSigned(value);
        }
      } else {
        uint64_t value = 0;
        if (ParseUnsignedText(parsed, text, YamlMessage::kNumberLabel, YamlMessage::kUnsignedTypeName,
                              std::numeric_limits<uint64_t>::max(), &value)) {
          slot.SetUnsigned(value);
        }
      }
    } else if (std::strcmp(tag, kFloatTag) == 0) {
      double value = 0;
      if (ParseDoubleText(parsed, text, YamlMessage::kNumberLabel, YamlMessage::kDoubleTypeName, DBL_MAX, &value)) {
        slot.SetFloat(value);
      }
    } else if (std::strcmp(tag, kBoolTag) == 0) {
      // A text that is no bool word leaves the value empty.
      if (IsOneOf(text, kTrueWords)) {
        slot.SetBool(true);
      } else if (IsOneOf(text, kFalseWords)) {
        slot.SetBool(false);
      }
    } else {
      error_ = FormatMessage(YamlMessage::kUnsupportedTag, {tag});
      return;
    }
    if (!parsed.ok) error_ = std::string(parsed.ErrorText());
  }

  // Finds the anchor named by an alias, or sets the error.
  const Anchor* FindAnchor(const yaml_event_t& event) {
    const char* name = reinterpret_cast<const char*>(event.data.alias.anchor);
    auto found = anchors_.find(name);
    if (found == anchors_.end()) {
      FailAt(YamlMessage::kUndefinedAlias, name, event);
      return nullptr;
    }
    if (found->second.open) {
      FailAt(YamlMessage::kCyclicAlias, name, event);
      return nullptr;
    }
    return &found->second;
  }

  const BindingProperty& ValueAt(const std::vector<ValuePathStep>& path) {
    const BindingProperty* value = &builder_.Root();
    for (const ValuePathStep& step : path) value = step.isIndex ? &value->At(step.index) : &value->Member(step.name);
    return *value;
  }

  void OnAlias(const yaml_event_t& event) {
    if (builder_.ExpectingKey()) {
      // An alias may stand for a key when it names a string.
      const Anchor* anchor = FindAnchor(event);
      if (anchor == nullptr) return;
      if (anchor->keyText) {
        builder_.SetKey(anchor->text);
        return;
      }
      const BindingProperty& value = ValueAt(anchor->path);
      if (value.Kind() != BindingPropertyKind::String) {
        FailAt(YamlMessage::kInvalidKey, event);
        return;
      }
      builder_.SetKey(std::string(value.AsString()));
      return;
    }
    // Take the slot first: growing a collection may move earlier elements.
    BindingProperty& slot = builder_.NextSlot();
    const Anchor* anchor = FindAnchor(event);
    if (anchor == nullptr) return;
    if (anchor->keyText) {
      slot.SetString(anchor->text);
      return;
    }
    const BindingProperty& source = ValueAt(anchor->path);
    if (!ChargeAliasValues(source)) {
      error_ = FormatMessage(YamlMessage::kAliasesTooLarge,
                             {kMaxYamlAliasValues, event.start_mark.line + 1, event.start_mark.column + 1});
      return;
    }
    slot.CopyFrom(source);
  }

  // Counts the values of `source` against the alias budget; false once the
  // budget is exceeded. Stops counting as soon as it is.
  bool ChargeAliasValues(const BindingProperty& source) {
    return VisitValues(source, [this](const BindingProperty&) { return ++aliasValues_ <= kMaxYamlAliasValues; });
  }

  void OnStart(const yaml_event_t& event, bool mapping, const yaml_char_t* anchor) {
    if (builder_.ExpectingKey()) {
      FailAt(mapping ? YamlMessage::kMappingKey : YamlMessage::kSequenceKey, event);
      return;
    }
    if (builder_.Depth() >= kMaxYamlDepth) {
      error_ = FormatMessage(YamlMessage::kTooDeep,
                             {kMaxYamlDepth, event.start_mark.line + 1, event.start_mark.column + 1});
      return;
    }
    BindingProperty& slot = builder_.NextSlot();
    Anchor* stored = nullptr;
    if (anchor != nullptr) {
      Anchor record;
      record.path = builder_.SlotPath();
      record.open = true;
      if (!AddAnchor(anchor, event, std::move(record), &stored)) return;
    }
    openAnchors_.push_back(stored);
    if (mapping) {
      builder_.OpenStructure(slot);
    } else {
      builder_.OpenCollection(slot);
    }
  }

  void OnEnd() {
    if (openAnchors_.back() != nullptr) openAnchors_.back()->open = false;
    openAnchors_.pop_back();
    builder_.Close();
  }

  BindingResult& result_;
  ValueBuilder builder_;
  yaml_parser_t parser_;
  std::unordered_map<std::string, Anchor> anchors_;
  // Anchor of each open container (null when it has none); parallel to the
  // builder's stack.
  std::vector<Anchor*> openAnchors_;
  size_t aliasValues_ = 0;  // values copied by aliases so far
  std::string error_;
};

}  // namespace

BindingResult ReadYaml(const char* text, size_t length) {
  BindingResult result;
  if (text == nullptr) return result;
  YamlReader reader(result, text, length);
  reader.Run();
  return result;
}

}  // namespace Kest
