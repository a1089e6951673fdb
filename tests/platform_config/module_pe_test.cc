// Checks on the built DLL itself, read from its file: a 32-bit x86 DLL that
// exports exactly the load function, undecorated, and imports from Windows
// system DLLs only (it is dropped into a host's folder beside other
// plug-ins, with no MinGW runtime DLLs next to it).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kModulePath[] = QOR_CONFIG_MODULE;

// A PE image read into memory, with relative virtual addresses resolved
// through the section table.
class PeFile {
 public:
  explicit PeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  template <typename T>
  const T* At(size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  const IMAGE_NT_HEADERS32* Headers() const {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
    if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
    return nt;
  }

  // File offset of a relative virtual address, or 0 when no section holds it.
  size_t Offset(uint32_t rva) const {
    const IMAGE_NT_HEADERS32* nt = Headers();
    const size_t first = reinterpret_cast<const char*>(IMAGE_FIRST_SECTION(nt)) - bytes_.data();
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const auto* section = At<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER));
      if (section == nullptr) return 0;
      const uint32_t start = section->VirtualAddress;
      if (rva >= start && rva < start + section->SizeOfRawData) {
        return section->PointerToRawData + (rva - start);
      }
    }
    return 0;
  }

  std::string StringAt(uint32_t rva) const {
    const size_t offset = Offset(rva);
    if (offset == 0) return std::string();
    const size_t end = std::find(bytes_.begin() + offset, bytes_.end(), '\0') - bytes_.begin();
    return std::string(bytes_.data() + offset, end - offset);
  }

  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    return Headers()->OptionalHeader.DataDirectory[index];
  }

 private:
  std::vector<char> bytes_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(PlatformConfigModuleTest, IsA32BitDllNamedWithoutPrefix) {
  PeFile pe(kModulePath);
  const IMAGE_NT_HEADERS32* nt = pe.Headers();
  ASSERT_NE(nt, nullptr) << kModulePath;
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  std::string path(kModulePath);
  EXPECT_EQ(path.substr(path.find_last_of("/\\") + 1), "wxb-be-qor-platform-config.dll");
}

TEST(PlatformConfigModuleTest, ExportsExactlyTheLoadFunction) {
  PeFile pe(kModulePath);
  ASSERT_NE(pe.Headers(), nullptr);
  const IMAGE_DATA_DIRECTORY& directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(directory.VirtualAddress, 0u);
  const auto* exports = pe.At<IMAGE_EXPORT_DIRECTORY>(pe.Offset(directory.VirtualAddress));
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(exports->NumberOfFunctions, 1u);
  ASSERT_EQ(exports->NumberOfNames, 1u);
  const auto* nameRva = pe.At<uint32_t>(pe.Offset(exports->AddressOfNames));
  ASSERT_NE(nameRva, nullptr);
  // cdecl, undecorated: no leading underscore, no "@bytes".
  EXPECT_EQ(pe.StringAt(*nameRva), "load_qor_platform_config");

  // And the loader finds it by that name.
  HMODULE module = LoadLibraryA(kModulePath);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "load_qor_platform_config"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "_load_qor_platform_config"), nullptr);
  FreeLibrary(module);
}

TEST(PlatformConfigModuleTest, ImportsFromSystemDllsOnly) {
  PeFile pe(kModulePath);
  ASSERT_NE(pe.Headers(), nullptr);
  const IMAGE_DATA_DIRECTORY& directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(directory.VirtualAddress, 0u);
  std::vector<std::string> imported;
  for (size_t offset = pe.Offset(directory.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* entry = pe.At<IMAGE_IMPORT_DESCRIPTOR>(offset);
    ASSERT_NE(entry, nullptr);
    if (entry->Name == 0) break;
    imported.push_back(Lower(pe.StringAt(entry->Name)));
  }
  const std::vector<std::string> system = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "ucrtbase.dll"};
  for (const std::string& name : imported) {
    const bool allowed = std::find(system.begin(), system.end(), name) != system.end() ||
                         name.rfind("api-ms-win-crt-", 0) == 0;
    EXPECT_TRUE(allowed) << name;
  }
  EXPECT_NE(std::find(imported.begin(), imported.end(), "kernel32.dll"), imported.end());
}

// The version resource as Explorer's properties and a crash report show it,
// read back through the system's own version API.
struct VersionFields {
  std::string fileVersion;  // from the fixed part
  std::string productVersion;
  std::string text[6];  // the named strings below, in order
};

const char* const kVersionNames[] = {"FileDescription", "FileVersion", "ProductName",
                                     "ProductVersion",  "OriginalFilename", "InternalName"};

bool ReadVersion(const std::string& path, VersionFields* out) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) return false;
  auto dotted = [](DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
           "." + std::to_string(LOWORD(low));
  };
  out->fileVersion = dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  out->productVersion = dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  for (size_t i = 0; i < 6; ++i) {
    char* value = nullptr;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + kVersionNames[i];
    if (VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) && value != nullptr) {
      out->text[i] = value;
    }
  }
  return true;
}

TEST(PlatformConfigModuleTest, DllAndHostCarryTheirVersionResource) {
  struct Case {
    std::string path;
    std::string fileName;
    std::string internalName;
  };
  const Case cases[] = {
      {kModulePath, "wxb-be-qor-platform-config.dll", "wxb-be-qor-platform-config"},
      {QOR_HOST_COMMAND, "qor-host.exe", "qor-host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    VersionFields fields;
    ASSERT_TRUE(ReadVersion(c.path, &fields)) << "no version resource, error " << GetLastError();
    EXPECT_EQ(fields.fileVersion, "18.0.0.0");
    EXPECT_EQ(fields.productVersion, "18.0.0.0");
    EXPECT_FALSE(fields.text[0].empty()) << kVersionNames[0];
    EXPECT_EQ(fields.text[1], "18.0.0.0");
    EXPECT_EQ(fields.text[2], "wxb-be-qor-platform-config");
    EXPECT_EQ(fields.text[3], "18.0.0.0");
    EXPECT_EQ(fields.text[4], c.fileName);
    EXPECT_EQ(fields.text[5], c.internalName);
  }
}

}  // namespace
