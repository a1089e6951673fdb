// Matching a request path against an endpoint's path template, the way the
// plug-in describes its routes: `{name}` takes one path segment (no "/"),
// `{+name}` the rest of the path including "/", `{#name}` a "#" followed by
// the rest. Every other template character must match exactly.
#ifndef QOR_HOST_PATH_TEMPLATE_H
#define QOR_HOST_PATH_TEMPLATE_H

#include <string>
#include <utility>
#include <vector>

namespace QorHost {

using Captures = std::vector<std::pair<std::string, std::string>>;

// True when the whole of `path` fits `pathTemplate`. On success *captures
// (when given) holds the placeholder values in template order, as they
// appear in the path (not percent-decoded). A template without "{" must
// equal the path byte for byte.
bool MatchPathTemplate(const std::string &pathTemplate, const std::string &path, Captures *captures = nullptr);

// The path part of a request target: everything before the first "?".
std::string TargetPath(const std::string &target);

// Percent-decodes a path or query piece ("+" becomes a space).
std::string PercentDecode(const std::string &text);

// Percent-encodes everything outside unreserved characters and "/".
std::string PercentEncode(const std::string &text);

} // namespace QorHost

#endif
