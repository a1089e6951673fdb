// Hostile notifications through the host, against the built module: each is
// refused with an error line, the store keeps what it held, and the process's
// peak memory stays within a fixed bound whatever the payload claims (deep
// nesting, a gzip stream that inflates to 50 MB, broken encodings). Its own
// program, so that the peak it reads is its own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#endif

#include "config_host_fixture.h"
#include "host/text_formats.h"

namespace ConfigE2e {
namespace {

using Strings = std::vector<std::string>;

// The most the process's peak may grow while the module handles any of the
// payloads: the inflated text is refused at 16 MiB, and the reader's copy of
// it and a tree of bounded depth add no more than as much again.
constexpr size_t kPeakGrowthBound = size_t{64} << 20;

// The process's peak resident memory so far, in bytes; 0 where unknown.
size_t PeakMemory() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.PeakWorkingSetSize;
#elif defined(__linux__)
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
#else
  return 0;
#endif
}

// The gzip stream of `count` copies of `unit`, deflated in pieces so that
// the test never holds the inflated text itself.
std::string GzipOfRepeats(const std::string& unit, size_t count) {
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string piece;
  while (piece.size() < (size_t{1} << 20)) piece += unit;
  const size_t perPiece = piece.size() / unit.size();
  std::string out;
  char buffer[1 << 16];
  for (size_t done = 0; done < count;) {
    const size_t now = std::min(perPiece, count - done);
    done += now;
    stream.next_in = reinterpret_cast<Bytef*>(&piece[0]);
    stream.avail_in = static_cast<uInt>(now * unit.size());
    const int flush = done == count ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof(buffer);
      deflate(&stream, flush);
      out.append(buffer, sizeof(buffer) - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

class ConfigE2eHostileInputTest : public ConfigHostTest {};

TEST_F(ConfigE2eHostileInputTest, HostilePayloadsAreRefusedWithinBoundedMemory) {
  const std::string kept = R"({"Keep":{"k":1}})";
  const std::string gzipDepth = QorHost::Base64Encode(GzipOfRepeats("[", 50000000));
  const std::string gzipObjects = QorHost::Base64Encode(GzipOfRepeats(R"({"a":)", 10000000));
  std::string truncated = GzipOfRepeats(R"({"A":{"x":1}})", 1);
  truncated.resize(truncated.size() / 2);
  struct Case {
    const char* name;
    std::string configs;
    bool compressed;
    const char* error;  // the start of the error line
  };
  const Case cases[] = {
      {"1,000,000 nested arrays", std::string(1000000, '['), false, "2:Failed to deserialize dynamic client config"},
      {"1,000,000 nested objects",
       [] {
         std::string text;
         for (int i = 0; i < 1000000; ++i) text += R"({"a":)";
         return text;
       }(),
       false, "2:Failed to deserialize dynamic client config"},
      {"50,000,000 nested arrays, gzip'd", gzipDepth, true, "2:Failed to decompress ClientDynamicConfig payload"},
      {"10,000,000 nested objects, gzip'd", gzipObjects, true, "2:Failed to decompress ClientDynamicConfig payload"},
      {"truncated gzip", QorHost::Base64Encode(truncated), true, "2:Failed to decompress ClientDynamicConfig payload"},
      {"not base64", "!!!!not*base64", true, "2:Failed to decompress ClientDynamicConfig payload"},
  };
  [[maybe_unused]] const size_t peakBefore = PeakMemory();  // unused under the sanitizers
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reload();
    Start();
    DeliverConfig(kept, false);
    host_->ClearRecords();
    DeliverConfig(c.configs, false, c.compressed);
    EXPECT_EQ(QorHost::ToJson(Get(kNs + "/Keep/k").value), "1");
    EXPECT_TRUE(ResourceEvents().empty());
    const Strings log = LogLines();
    const bool refused = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind(c.error, 0) == 0;
    });
    EXPECT_TRUE(refused) << ::testing::PrintToString(log);
#if !defined(QOR_TEST_UNDER_SANITIZER)
    const size_t peak = PeakMemory();
    // The figures, for the record (README).
    std::printf("%s: peak %zu MiB, %+lld MiB\n", c.name, peak >> 20,
                (static_cast<long long>(peak) - static_cast<long long>(peakBefore)) >> 20);
    if (peakBefore != 0 && peak != 0) {
      EXPECT_LE(peak - peakBefore, kPeakGrowthBound) << "peak grew by " << ((peak - peakBefore) >> 20) << " MiB";
    }
#endif
  }
}

}  // namespace
}  // namespace ConfigE2e
