#include "gzip_fixture.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace Kest {
namespace Testing {

std::string Compress(std::string_view text, Wrapper wrapper) {
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  int windowBits = wrapper == Wrapper::kGzip ? 31 : 15;
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  out.resize(produced);
  return out;
}

std::string Incompressible(size_t size) {
  std::string out(size, '\0');
  uint32_t state = 0x12345678u;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xFF);
  }
  return out;
}

}  // namespace Testing
}  // namespace Kest
