// Fuzz target: the JSON reader (RapidJSON's SAX reader feeding the value
// builder) and the JSON writer behind it.
//
// Input: the document text. The reader takes it up to its first NUL, as it
// takes a configuration payload.
//
// Properties: a document that reads is written as JSON that reads again, and
// that second reading writes the same text (writing is a fixed point after
// one round).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "serialization/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(QorFuzz::AsText(data, size));
  Kest::BindingResult read = Kest::ReadJson(text);
  if (!read.ok) {
    QorFuzz::Check(!read.ErrorText().empty(), "a failed JSON read carries a message");
    return 0;
  }
  const std::string written = Kest::WriteJson(read.property);
  Kest::BindingResult again = Kest::ReadJson(written);
  QorFuzz::Check(again.ok, "written JSON reads again");
  QorFuzz::Check(Kest::WriteJson(again.property) == written, "JSON written twice is the same text");
  // The pretty form carries the same document.
  Kest::BindingResult pretty = Kest::ReadJson(Kest::WriteJson(read.property, "\r\n"));
  QorFuzz::Check(pretty.ok && Kest::WriteJson(pretty.property) == written, "pretty JSON reads as the compact one");
  return 0;
}
