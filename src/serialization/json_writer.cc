#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "binding/base64.h"
#include "binding/property_walk.h"
#include "binding/type_registry.h"
#include "serialization/json.h"

namespace Kest {
namespace {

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

// Writes the tree as JSON: containers open as they are entered and close
// when they are left; a member's key goes out just before its value.
template <class Writer>
class JsonTreeWalk : public WalkVisitor {
 public:
  JsonTreeWalk(Writer& writer, const BindingRegistry* registry) : writer_(writer), registry_(registry) {}

  WalkStep Enter(const BindingProperty* value, PropertyChildren& cursor) {
    switch (value->Kind()) {
      case BindingPropertyKind::Collection:
        writer_.StartArray();
        break;
      case BindingPropertyKind::Structure:
        writer_.StartObject();
        break;
      default:
        WriteScalar(writer_, *value, registry_);
        return WalkStep::kLeaf;
    }
    cursor.Open(*value);
    return WalkStep::kDescend;
  }

  bool Next(PropertyChildren& cursor, const BindingProperty*& child) {
    std::string_view name;
    if (!cursor.Next(child, name)) return false;
    if (cursor.InStructure()) writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    return true;
  }

  void Leave(PropertyChildren& cursor) {
    if (cursor.InStructure()) {
      writer_.EndObject();
    } else {
      writer_.EndArray();
    }
  }

 private:
  Writer& writer_;
  const BindingRegistry* registry_;
};

template <class Writer>
void WriteTree(Writer& writer, const BindingProperty& root, const BindingRegistry* registry) {
  JsonTreeWalk<Writer> walk(writer, registry);
  WalkDepthFirst<PropertyChildren>(&root, walk);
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
