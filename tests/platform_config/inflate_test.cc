#include "platform_config/inflate.h"

#include <gtest/gtest.h>

#include <string>

#include "gzip_fixture.h"

namespace Kest {
namespace {

using Testing::Compress;
using Testing::Incompressible;
using Testing::Wrapper;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Repeated(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

struct RoundTripCase {
  const char* name;
  std::string content;
};

TEST(PlatformConfigInflateTest, RestoresContentWithAndWithoutStartingCapacity) {
  const RoundTripCase cases[] = {
      {"document", R"({"A":{"x":1},"B":{"y":"[1,2]"}})"},
      {"empty member", ""},
      {"many output windows", Repeated("{\"key\":\"value\"},", 20000)},
      {"many input chunks", Incompressible(100 * 1024 + 7)},
  };
  for (const RoundTripCase& c : cases) {
    std::string gz = Compress(c.content);
    for (size_t start : {size_t{0}, 2 * gz.size(), size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + ", start capacity " + std::to_string(start));
      InflatedBuffer out;
      ASSERT_EQ(Inflate(Bytes(gz), gz.size(), start, &out), kInflateOk);
      EXPECT_EQ(out.text(), c.content);
      EXPECT_GE(out.capacity(), out.size());
      if (start != 0 && out.capacity() > start) {
        // Growth is by doubling from the starting capacity.
        size_t capacity = start;
        while (capacity < out.capacity()) capacity *= 2;
        EXPECT_EQ(capacity, out.capacity());
      }
    }
  }
}

TEST(PlatformConfigInflateTest, IgnoresBytesAfterTheMember) {
  std::string gz = Compress("{\"A\":{}}") + "trailing garbage" + Compress("second member");
  InflatedBuffer out;
  ASSERT_EQ(Inflate(Bytes(gz), gz.size(), 0, &out), kInflateOk);
  EXPECT_EQ(out.text(), "{\"A\":{}}");
}

struct FailureCase {
  const char* name;
  std::string input;
  size_t limit;
  int status;
};

TEST(PlatformConfigInflateTest, ReportsEveryFailureAndLeavesNoOutput) {
  const std::string document = Repeated("{\"namespace\":{\"key\":42}}", 400);
  const std::string gz = Compress(document);
  std::string corruptHeader = gz;
  corruptHeader[0] = 0x1e;
  std::string corruptBody = gz;
  for (size_t i = 12; i < 40 && i < corruptBody.size(); ++i) corruptBody[i] = static_cast<char>(0xFF);
  const FailureCase cases[] = {
      {"empty input", "", kDefaultInflateLimit, kInflateDataError},
      {"zlib wrapper instead of gzip", Compress(document, Wrapper::kZlib), kDefaultInflateLimit,
       kInflateDataError},
      {"plain text", document, kDefaultInflateLimit, kInflateDataError},
      {"corrupt header", corruptHeader, kDefaultInflateLimit, kInflateDataError},
      {"corrupt body", corruptBody, kDefaultInflateLimit, kInflateDataError},
      {"cut in the middle", gz.substr(0, gz.size() / 2), kDefaultInflateLimit, kInflateDataError},
      {"trailer missing", gz.substr(0, gz.size() - 8), kDefaultInflateLimit, kInflateDataError},
      {"output one byte over the limit", gz, document.size() - 1, kInflateMemoryError},
      {"huge ratio", Compress(std::string(8 * 1024 * 1024, '\0')), 1024 * 1024, kInflateMemoryError},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    InflatedBuffer out;
    ASSERT_TRUE(out.Reserve(16));
    const uint8_t marker = 7;
    out.AppendWithinCapacity(&marker, 1);
    EXPECT_EQ(Inflate(Bytes(c.input), c.input.size(), 2 * c.input.size(), &out, c.limit), c.status);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(out.data(), nullptr);
  }
}

TEST(PlatformConfigInflateTest, OutputExactlyAtTheLimitIsAccepted) {
  const std::string document = Repeated("0123456789", 5000);
  const std::string gz = Compress(document);
  for (size_t start : {size_t{0}, size_t{3}, document.size()}) {
    SCOPED_TRACE(start);
    InflatedBuffer out;
    ASSERT_EQ(Inflate(Bytes(gz), gz.size(), start, &out, document.size()), kInflateOk);
    EXPECT_EQ(out.text(), document);
    EXPECT_LE(out.capacity(), document.size());
  }
}

}  // namespace
}  // namespace Kest
