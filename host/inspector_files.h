// The inspector page of `qor-host serve` (host/inspector/): its files are
// compiled into the program (cmake/QorEmbedFiles.cmake), so the page works
// offline and from any working directory.
#ifndef QOR_HOST_INSPECTOR_FILES_H
#define QOR_HOST_INSPECTOR_FILES_H

#include <cstddef>
#include <string>

namespace QorHost {

struct EmbeddedFile {
    const char *name;         // base name, e.g. "app.js"
    const char *contentType;  // e.g. "text/javascript; charset=utf-8"
    const unsigned char *data;
    size_t size;
};

// The file of host/inspector/ named `name`, or null.
const EmbeddedFile *FindInspectorFile(const std::string &name);

} // namespace QorHost

#endif
