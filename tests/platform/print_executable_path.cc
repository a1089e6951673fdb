// Writes Platform::ExecutablePath() (UTF-8) to the file named by its only
// argument; used by executable_path_test.cc from copies of itself placed at
// paths the ANSI API could not report.
#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 2;
  const std::string path = Kest::Platform::ExecutablePath();
  const bool written = std::fwrite(path.data(), 1, path.size(), out) == path.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
