#include "platform_config/inflate.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#include "platform/allocation.h"

namespace Kest {

namespace {

constexpr size_t kWindowSize = 16384;
constexpr int kGzipOnlyWindowBits = 31;  // 15-bit window, gzip wrapper only
constexpr char kZlibVersion[] = "1.2.8";

// The capacity that holds `needed` bytes, doubling from `capacity` (or exactly
// `needed` for an empty buffer), clipped to `limit`. Requires needed <= limit,
// so the doubling never wraps a 32-bit size.
size_t GrownCapacity(size_t capacity, size_t needed, size_t limit) {
  if (capacity == 0) return needed;
  while (capacity < needed) {
    capacity = capacity > limit / 2 ? limit : capacity * 2;
  }
  return capacity;
}

// Owns the zlib stream so that every way out releases it. Not synchronised:
// it lives on the stack of one Inflate call.
class GzipStream {
 public:
  GzipStream() { std::memset(&stream_, 0, sizeof(stream_)); }
  ~GzipStream() {
    if (initialised_) inflateEnd(&stream_);
  }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  int Init() {
    int status = inflateInit2_(&stream_, kGzipOnlyWindowBits, kZlibVersion,
                               static_cast<int>(sizeof(z_stream)));
    initialised_ = status == Z_OK;
    return status;
  }
  z_stream* get() { return &stream_; }

 private:
  z_stream stream_;
  bool initialised_ = false;
};

}  // namespace

InflatedBuffer::~InflatedBuffer() { Reset(); }

InflatedBuffer::InflatedBuffer(InflatedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

InflatedBuffer& InflatedBuffer::operator=(InflatedBuffer&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void InflatedBuffer::Reset() {
  if (data_ != nullptr) Memory::Free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool InflatedBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  void* grown = data_ == nullptr ? Memory::Allocate(capacity) : Memory::Reallocate(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

void InflatedBuffer::AppendWithinCapacity(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

int Inflate(const uint8_t* input, size_t size, size_t startCapacity, InflatedBuffer* out,
            size_t outputLimit) {
  out->Reset();
  GzipStream gzip;
  int status = gzip.Init();
  if (status != Z_OK) return status;
  z_stream* stream = gzip.get();

  InflatedBuffer result;
  if (startCapacity != 0 && !result.Reserve(startCapacity < outputLimit ? startCapacity : outputLimit)) {
    return Z_MEM_ERROR;
  }

  uint8_t inputWindow[kWindowSize];
  uint8_t outputWindow[kWindowSize];
  bool ended = false;
  size_t offset = 0;
  while (!ended && offset < size) {
    size_t chunk = size - offset < kWindowSize ? size - offset : kWindowSize;
    std::memcpy(inputWindow, input + offset, chunk);
    offset += chunk;
    stream->next_in = inputWindow;
    stream->avail_in = static_cast<uInt>(chunk);
    do {
      stream->next_out = outputWindow;
      stream->avail_out = static_cast<uInt>(kWindowSize);
      status = inflate(stream, Z_NO_FLUSH);
      if (status == Z_DATA_ERROR || status == Z_MEM_ERROR) return status;
      if (status == Z_NEED_DICT) return Z_DATA_ERROR;
      size_t produced = kWindowSize - stream->avail_out;
      if (produced > outputLimit - result.size()) return Z_MEM_ERROR;
      size_t needed = result.size() + produced;
      if (needed > result.capacity() &&
          !result.Reserve(GrownCapacity(result.capacity(), needed, outputLimit))) {
        return Z_MEM_ERROR;
      }
      result.AppendWithinCapacity(outputWindow, produced);
      if (status == Z_STREAM_END) ended = true;
    } while (!ended && stream->avail_out == 0);
  }
  if (!ended) return Z_DATA_ERROR;
  *out = std::move(result);
  return Z_OK;
}

}  // namespace Kest
