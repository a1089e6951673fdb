// Gzip decompression of configuration payloads.
#ifndef QOR_PLATFORM_CONFIG_INFLATE_H
#define QOR_PLATFORM_CONFIG_INFLATE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Kest {

// zlib status codes that Inflate produces itself (the others are passed
// through from zlib unchanged).
constexpr int kInflateOk = 0;
constexpr int kInflateDataError = -3;    // Z_DATA_ERROR
constexpr int kInflateMemoryError = -4;  // Z_MEM_ERROR

// The largest output Inflate produces by default: 16 MiB. A payload that would
// inflate beyond it is refused with kInflateMemoryError as soon as its output
// passes the limit, instead of exhausting the address space (a few kilobytes
// of gzip can claim gigabytes). Real configurations inflate to about 1 MB,
// and the plug-in shares a 32-bit address space with its host and many other
// plug-ins, so the limit leaves ample room above one and keeps the worst case
// (the inflated text, plus the value tree parsed from it) small.
constexpr size_t kDefaultInflateLimit = size_t{16} * 1024 * 1024;

// A growable byte buffer owned by whoever holds it; released on destruction.
// Not synchronised.
class InflatedBuffer {
 public:
  InflatedBuffer() = default;
  ~InflatedBuffer();
  InflatedBuffer(InflatedBuffer&& other) noexcept;
  InflatedBuffer& operator=(InflatedBuffer&& other) noexcept;
  InflatedBuffer(const InflatedBuffer&) = delete;
  InflatedBuffer& operator=(const InflatedBuffer&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(data_), size_);
  }

  // Releases the bytes; the buffer becomes empty with no capacity.
  void Reset();

  // Makes room for `capacity` bytes (never shrinks). False when the memory
  // cannot be had; the contents are then unchanged.
  bool Reserve(size_t capacity);
  // Appends bytes; requires size() + count <= capacity().
  void AppendWithinCapacity(const uint8_t* bytes, size_t count);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Inflates one gzip member (gzip wrapper only; a zlib or raw deflate stream is
// a data error). Input is fed in 16 KiB chunks and inflated through a 16 KiB
// output window; the output starts at `startCapacity` bytes (none when 0) and
// grows by doubling, never beyond `outputLimit`. Bytes after the end of the
// member are ignored.
//
// Returns 0 and fills `out` on success. Otherwise returns a zlib status and
// leaves `out` empty: -3 for corrupt, truncated or empty input and for a
// stream that needs a preset dictionary, -4 when memory runs out or the
// output would exceed `outputLimit`, or the status of a failed stream set-up.
int Inflate(const uint8_t* input, size_t size, size_t startCapacity, InflatedBuffer* out,
            size_t outputLimit = kDefaultInflateLimit);

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_INFLATE_H
