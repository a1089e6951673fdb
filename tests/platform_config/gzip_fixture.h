// Compressed inputs for the payload tests, made with zlib's deflate.
#ifndef QOR_TESTS_PLATFORM_CONFIG_GZIP_FIXTURE_H
#define QOR_TESTS_PLATFORM_CONFIG_GZIP_FIXTURE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace Kest {
namespace Testing {

enum class Wrapper { kGzip, kZlib };

// The deflated bytes of `text` with the given wrapper.
std::string Compress(std::string_view text, Wrapper wrapper = Wrapper::kGzip);

// `size` bytes that deflate does not shrink (a fixed pseudo-random sequence).
std::string Incompressible(size_t size);

}  // namespace Testing
}  // namespace Kest

#endif  // QOR_TESTS_PLATFORM_CONFIG_GZIP_FIXTURE_H
