/*
 * Loads a plug-in library through the platform loader, resolves its single load export and runs
 * the version handshake through it, and also parses and prints the three-part host version. Open
 * checks the file with stat, loads it and resolves the export; only a fully resolved library
 * becomes a PluginModule, which then owns the handle and closes it in its destructor. Handshake is
 * called on an opened module to fill a host record.
 */
#include "host/plugin_module.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>

namespace QorHost {

namespace {

// The system's dynamic loader: dlopen on POSIX, LoadLibrary on Windows. Each
// call returns null on failure and then sets *why.
#ifdef _WIN32
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char text[512] = {0};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, sizeof(text), nullptr);
    // Trailing line-break and space characters are trimmed so the text reads "error <code>
    // (<text>)" on one line; with no system text only "error <code>" remains.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
        text[--length] = '\0';
    }
    std::string result = "error " + std::to_string(code);
    if (length > 0) result += " (" + std::string(text, length) + ")";
    return result;
}

void *OpenLibrary(const std::string &path, std::string *why) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) *why = LastErrorText();
    return reinterpret_cast<void *>(module);
}

void *FindSymbol(void *handle, const char *name) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(handle), name);
    void *object;
    static_assert(sizeof(object) == sizeof(symbol), "function and object pointers differ in size");
    // A function pointer cannot be cast straight to void*, so its bytes are copied; the
    // static_assert guards the equal sizes this needs.
    std::memcpy(&object, &symbol, sizeof(object));
    return object;
}

void CloseLibrary(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void *OpenLibrary(const std::string &path, std::string *why) {
    // Clears any earlier loader error so the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW resolves every symbol at load time, so unresolved imports fail here rather than at
    // first call; RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *text = dlerror();
        *why = text != nullptr ? text : "unknown error";
    }
    return handle;
}

void *FindSymbol(void *handle, const char *name) {
    dlerror();
    return dlsym(handle, name);
}

void CloseLibrary(void *handle) { dlclose(handle); }
#endif

} // namespace

std::string HostVersion::ToString() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool HostVersion::Parse(const std::string &text, HostVersion *out) {
    uint32_t parts[3] = {0, 0, 0};
    size_t part = 0;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Each part is built in 64 bits and rejected once it passes the 32-bit range. A dot is
            // taken only after a digit and at most twice, so "1.2.3" and "01.2.3" pass while
            // "1.2", "1..2", ".1.2" and "1.2.3." fail; *out is written only after every check.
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
    if (handle_ != nullptr) CloseLibrary(handle_);
}

Status PluginModule::Open(const std::string &path, std::unique_ptr<PluginModule> *out) {
    struct stat info;
    // stat runs first so a missing path or a directory gets its own message rather than a loader
    // error.
    if (stat(path.c_str(), &info) != 0) return Status::Error("Plug-in file not found: " + path);
    if (!S_ISREG(info.st_mode)) return Status::Error("Plug-in path is not a file: " + path);
    std::string why;
    void *handle = OpenLibrary(path, &why);
    if (handle == nullptr) return Status::Error("Could not load plug-in " + path + ": " + why);
    void *symbol = FindSymbol(handle, QOR_PLUGIN_EXPORT_NAME);
    if (symbol == nullptr) {
        // Closed here because no module takes ownership of the handle on this path.
        CloseLibrary(handle);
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
    // Zeroing first leaves every field other than the three version words zero before the call.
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
