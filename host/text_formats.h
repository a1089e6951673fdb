// JSON and YAML text for the host's Value, plus base64 and gzip helpers for
// compressed configuration notifications.
#ifndef QOR_HOST_TEXT_FORMATS_H
#define QOR_HOST_TEXT_FORMATS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/status.h"
#include "host/value.h"

namespace QorHost {

// Strict JSON (one document, nothing but white space after it). Integers
// that fit int64 become signed values, larger ones unsigned, the rest
// floats. On failure the message carries the parser's reason and offset.
Status ParseJson(const std::string &text, Value *out);

// Compact JSON, or indented by four spaces when `pretty`. Blobs are written
// as base64 strings; non-finite floats as null.
std::string ToJson(const Value &value, bool pretty = false);

// YAML (the first document). Plain scalars resolve as in YAML 1.2's core
// schema: null/~/empty, true/false, integers, floats, else strings; quoted
// scalars are always strings. Aliases copy their anchored node.
Status ParseYaml(const std::string &text, Value *out);

// Standard base64 alphabet with "=" padding.
std::string Base64Encode(const std::string &bytes);

// gzip-compresses `text` (gzip wrapper, as a server would send it).
Status Gzip(const std::string &text, std::string *out);

// Base64 text of the gzip stream of `text`: the form of a compressed
// configuration payload.
Status GzipBase64(const std::string &text, std::string *out);

// Reads a whole file. Fails with a message naming the path.
Status ReadFile(const std::string &path, std::string *out);

// Parses a document that is JSON when it starts with "{" or "[" after white
// space (or the path ends in ".json"), YAML otherwise.
Status ParseDocument(const std::string &text, const std::string &pathHint, Value *out);

} // namespace QorHost

#endif
