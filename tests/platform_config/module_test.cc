// Checks on the built plug-in module itself: what it exports and what it is.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kModulePath[] = QOR_CONFIG_MODULE;

std::vector<std::string> CommandLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[1024];
  std::string current;
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    current += buffer;
    if (!current.empty() && current.back() == '\n') {
      current.pop_back();
      lines.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) lines.push_back(current);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

TEST(PlatformConfigModuleTest, ExportsExactlyTheLoadFunction) {
  std::vector<std::string> symbols =
      CommandLines(std::string("nm -D --defined-only --format=just-symbols '") + kModulePath + "'");
  EXPECT_EQ(symbols, std::vector<std::string>{"load_qor_platform_config"});
}

TEST(PlatformConfigModuleTest, IsASharedObjectForTheTargetArchitecture) {
  std::ifstream file(kModulePath, std::ios::binary);
  ASSERT_TRUE(file.good()) << kModulePath;
  unsigned char ident[EI_NIDENT] = {};
  file.read(reinterpret_cast<char*>(ident), sizeof(ident));
  ASSERT_EQ(std::string(reinterpret_cast<char*>(ident), 4), std::string(ELFMAG, SELFMAG));
  uint16_t type = 0;
  uint16_t machine = 0;
  file.read(reinterpret_cast<char*>(&type), sizeof(type));
  file.read(reinterpret_cast<char*>(&machine), sizeof(machine));
  EXPECT_EQ(type, ET_DYN);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(machine, EM_386);
  } else {
    EXPECT_EQ(ident[EI_CLASS], ELFCLASS64);
    EXPECT_EQ(machine, EM_X86_64);
  }
  // The file name carries no "lib" prefix.
  std::string path(kModulePath);
  EXPECT_EQ(path.substr(path.find_last_of('/') + 1), "wxb-be-qor-platform-config.so");
}

}  // namespace
