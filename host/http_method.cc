#include "host/http_method.h"

#include <cctype>

#include "qor/plugin_api.h"

namespace QorHost {

namespace {

struct MethodName {
    uint32_t code;
    const char *text;
};

constexpr MethodName kMethods[] = {
    {QOR_HTTP_DELETE, "DELETE"}, {QOR_HTTP_GET, "GET"},     {QOR_HTTP_HEAD, "HEAD"}, {QOR_HTTP_OPTIONS, "OPTIONS"},
    {QOR_HTTP_PATCH, "PATCH"},   {QOR_HTTP_POST, "POST"},   {QOR_HTTP_PUT, "PUT"},
};

} // namespace

uint32_t MethodCode(const std::string &text) {
    if (text.empty()) return QOR_HTTP_NONE;
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const MethodName &m : kMethods) {
        if (upper == m.text) return m.code;
    }
    return QOR_HTTP_OTHER;
}

std::string MethodText(uint32_t code, const std::string &otherText) {
    if (code == QOR_HTTP_OTHER) return otherText;
    for (const MethodName &m : kMethods) {
        if (m.code == code) return m.text;
    }
    return std::string();
}

} // namespace QorHost
