#include "host/plugin_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

namespace QorHost {

std::string HostVersion::ToString() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool HostVersion::Parse(const std::string &text, HostVersion *out) {
    uint32_t parts[3] = {0, 0, 0};
    size_t part = 0;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            uint64_t next = static_cast<uint64_t>(parts[part]) * 10 + static_cast<uint64_t>(c - '0');
            if (next > 0xFFFFFFFFu) return false;
            parts[part] = static_cast<uint32_t>(next);
            digits = true;
        } else if (c == '.' && digits && part < 2) {
            ++part;
            digits = false;
        } else {
            return false;
        }
    }
    if (part != 2 || !digits) return false;
    out->major = parts[0];
    out->minor = parts[1];
    out->patch = parts[2];
    return true;
}

PluginModule::PluginModule(std::string path, void *handle, QorLoadPluginFn load)
    : path_(std::move(path)), handle_(handle), load_(load) {}

PluginModule::~PluginModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

Status PluginModule::Open(const std::string &path, std::unique_ptr<PluginModule> *out) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return Status::Error("Plug-in file not found: " + path);
    if (!S_ISREG(info.st_mode)) return Status::Error("Plug-in path is not a file: " + path);
    dlerror();
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        return Status::Error("Could not load plug-in " + path + ": " + (why ? why : "unknown error"));
    }
    dlerror();
    void *symbol = dlsym(handle, QOR_PLUGIN_EXPORT_NAME);
    if (symbol == nullptr) {
        dlclose(handle);
        return Status::Error("Plug-in " + path + " does not export " + QOR_PLUGIN_EXPORT_NAME);
    }
    QorLoadPluginFn load;
    static_assert(sizeof(load) == sizeof(symbol), "function and object pointers differ in size");
    std::memcpy(&load, &symbol, sizeof(load));
    out->reset(new PluginModule(path, handle, load));
    return Status::Ok();
}

Status PluginModule::Handshake(const HostVersion &version, QorPluginHostRecord *record) const {
    QorPluginHostRecord r;
    std::memset(&r, 0, sizeof(r));
    r.versionMajor = version.major;
    r.versionMinor = version.minor;
    r.versionPatch = version.patch;
    load_(&r);
    *record = r;
    if (r.callbacks == nullptr) return Status::Error("Plug-in " + path_ + " returned no callbacks table");
    if (r.callbacks->initialise == nullptr || r.callbacks->shutdown == nullptr) {
        return Status::Error("Plug-in " + path_ + " returned a callbacks table without initialise or shutdown");
    }
    return Status::Ok();
}

} // namespace QorHost
