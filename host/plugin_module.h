// PluginModule: one plug-in library opened by path, and the handshake
// through its single export.
#ifndef QOR_HOST_PLUGIN_MODULE_H
#define QOR_HOST_PLUGIN_MODULE_H

#include <cstdint>
#include <memory>
#include <string>

#include "host/status.h"
#include "qor/plugin_api.h"

namespace QorHost {

// A plug-in API version as the host announces it in words 0 to 2.
struct HostVersion {
    uint32_t major = 18;
    uint32_t minor = 0;
    uint32_t patch = 0;

    std::string ToString() const;
    // Accepts "X.Y.Z" with decimal numbers only; false leaves *out unchanged.
    static bool Parse(const std::string &text, HostVersion *out);
};

// Owns the library handle (dlopen or LoadLibrary); closing happens in the
// destructor. Not synchronised: owned and used by one Host.
class PluginModule {
public:
    // Opens `path` (dlopen with RTLD_NOW | RTLD_LOCAL, or LoadLibrary on
    // Windows) and looks up the export. Fails with a message naming the path
    // when the file is missing, is not a loadable library, or lacks the export.
    static Status Open(const std::string &path, std::unique_ptr<PluginModule> *out);

    ~PluginModule();
    PluginModule(const PluginModule &) = delete;
    PluginModule &operator=(const PluginModule &) = delete;

    const std::string &path() const { return path_; }
    QorLoadPluginFn load_function() const { return load_; }

    // Calls the export with a record whose words 0 to 2 hold `version` and
    // the rest zero, and copies the filled record to *record. Fails when the
    // plug-in left the callbacks or the context unset. (A plug-in that
    // refuses the version may end the process instead; that is its choice.)
    Status Handshake(const HostVersion &version, QorPluginHostRecord *record) const;

private:
    PluginModule(std::string path, void *handle, QorLoadPluginFn load);

    std::string path_;
    void *handle_;
    QorLoadPluginFn load_;
};

} // namespace QorHost

#endif
