// Fuzz target: the YAML reader (libyaml's event parser feeding the value
// builder, with anchors, aliases, tags and the reader's own limits).
//
// Input: the document bytes, NUL bytes included (the reader takes a length).
//
// Properties: a failed read carries a message; a value that reads is written
// as JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "serialization/json.h"
#include "serialization/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap block of exactly `size` bytes with nothing after it (a std::string
  // would end in a NUL), so that AddressSanitizer reports a read one byte past
  // the end, also when the input is replayed from a file.
  const std::unique_ptr<char[]> text(new char[size]);
  if (size != 0) std::memcpy(text.get(), data, size);
  Kest::BindingResult read = Kest::ReadYaml(text.get(), size);
  if (!read.ok) {
    QorFuzz::Check(!read.ErrorText().empty(), "a failed YAML read carries a message");
    return 0;
  }
  Kest::BindingResult json = Kest::ReadJson(Kest::WriteJson(read.property));
  QorFuzz::Check(json.ok, "a YAML value written as JSON reads back");
  return 0;
}
