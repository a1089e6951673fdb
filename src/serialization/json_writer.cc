#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "binding/base64.h"
#include "binding/type_registry.h"
#include "serialization/json.h"

namespace Kest {
namespace {

using MemberIterator = BindingProperty::MemberIterator<const BindingProperty>;

// One open array or object of the walk.
struct WriteFrame {
  const BindingProperty* container;
  size_t index;          // next element (arrays)
  MemberIterator member;  // next member (objects)
  MemberIterator end;
};

template <class Writer>
void WriteScalar(Writer& writer, const BindingProperty& value, const BindingRegistry* registry) {
  switch (value.Kind()) {
    case BindingPropertyKind::Bool:
      writer.Bool(value.AsBool());
      break;
    case BindingPropertyKind::Signed:
      writer.Int64(value.AsSigned());
      break;
    case BindingPropertyKind::Unsigned:
      writer.Uint64(value.AsUnsigned());
      break;
    case BindingPropertyKind::Float: {
      // JSON has no NaN or infinity; RapidJSON refuses them mid-output.
      double number = value.AsFloat();
      if (std::isfinite(number)) {
        writer.Double(number);
      } else {
        writer.Null();
      }
      break;
    }
    case BindingPropertyKind::String: {
      std::string_view text = value.AsString();
      writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
      break;
    }
    case BindingPropertyKind::Blob: {
      const std::vector<uint8_t>* bytes = value.AsBlob();
      std::string text = bytes ? Base64Encode(*bytes) : std::string();
      writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
      break;
    }
    case BindingPropertyKind::Enum: {
      BindingEnumValue enumValue = value.AsEnum();
      if (registry != nullptr && enumValue.type != nullptr) {
        auto name = registry->EnumeratorName(enumValue.type->typeId, enumValue.value);
        if (name) {
          std::string_view text(*name);
          writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
          break;
        }
      }
      writer.Int(enumValue.value);
      break;
    }
    default:
      writer.Null();
      break;
  }
}

// Depth-first walk with an explicit stack, so deep trees need no call stack.
template <class Writer>
void WriteTree(Writer& writer, const BindingProperty& root, const BindingRegistry* registry) {
  std::vector<WriteFrame> frames;
  const BindingProperty* next = &root;
  for (;;) {
    if (next != nullptr) {
      const BindingProperty& value = *next;
      next = nullptr;
      if (value.Kind() == BindingPropertyKind::Collection) {
        writer.StartArray();
        frames.push_back(WriteFrame{&value, 0, MemberIterator({}), MemberIterator({})});
      } else if (value.Kind() == BindingPropertyKind::Structure) {
        writer.StartObject();
        auto members = value.Members();
        frames.push_back(WriteFrame{&value, 0, members.begin(), members.end()});
      } else {
        WriteScalar(writer, value, registry);
      }
    }
    if (frames.empty()) return;
    WriteFrame& top = frames.back();
    if (top.container->Kind() == BindingPropertyKind::Collection) {
      if (top.index < top.container->Size()) {
        next = &top.container->At(top.index++);
      } else {
        writer.EndArray();
        frames.pop_back();
      }
    } else if (top.member != top.end) {
      auto entry = *top.member;
      ++top.member;
      writer.Key(entry.name.data(), static_cast<rapidjson::SizeType>(entry.name.size()));
      next = &entry.value;
    } else {
      writer.EndObject();
      frames.pop_back();
    }
  }
}

}  // namespace

std::string WriteJson(const BindingProperty& value, const char* lineBreak, const BindingRegistry* registry) {
  if (value.IsEmpty()) return std::string();
  rapidjson::StringBuffer buffer;
  if (lineBreak == nullptr || *lineBreak == '\0') {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    WriteTree(writer, value, registry);
    return std::string(buffer.GetString(), buffer.GetSize());
  }
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  WriteTree(writer, value, registry);
  std::string_view text(buffer.GetString(), buffer.GetSize());
  if (std::string_view(lineBreak) == "\n") return std::string(text);
  // Strings are escaped, so every raw "\n" left in the output is a line break.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += lineBreak;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace Kest
