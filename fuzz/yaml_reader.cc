// Fuzz target: the YAML reader (libyaml's event parser feeding the value
// builder, with anchors, aliases, tags and the reader's own limits).
//
// Input: the document bytes, NUL bytes included (the reader takes a length).
//
// Properties: a failed read carries a message; a value that reads is written
// as JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "serialization/json.h"
#include "serialization/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that reading one byte past the end is caught.
  const std::string text(QorFuzz::AsText(data, size));
  Kest::BindingResult read = Kest::ReadYaml(text.data(), text.size());
  if (!read.ok) {
    QorFuzz::Check(!read.ErrorText().empty(), "a failed YAML read carries a message");
    return 0;
  }
  Kest::BindingResult json = Kest::ReadJson(Kest::WriteJson(read.property));
  QorFuzz::Check(json.ok, "a YAML value written as JSON reads back");
  return 0;
}
