#include <cstring>
#include <new>

#include "logging/log.h"
#include "platform/no_destructor.h"

namespace Kest {
namespace {

constexpr const char* kBuiltInNames[] = {"DBG", "GEN", "XTR", "PRF", "MEM", "DSK", "NET", "TST"};
constexpr char kUnnamed[] = "???";
constexpr char kSeparator = ';';

}  // namespace

CategoryTable::CategoryTable() : used_(0) {
  for (auto& name : names_) std::memcpy(name, kUnnamed, sizeof(kUnnamed));
  for (const char* name : kBuiltInNames) {
    std::memcpy(names_[used_], name, kNameLength + 1);
    ++used_;
  }
}

uint64_t CategoryTable::Register(const char* name) {
  if (name == nullptr || std::strlen(name) < kNameLength) return 0;
  std::lock_guard<Platform::Mutex> guard(mutex_);
  for (size_t i = 0; i < used_; ++i) {
    if (std::memcmp(names_[i], name, kNameLength) == 0) return uint64_t{1} << i;
  }
  if (used_ == kCapacity) return 0;
  std::memcpy(names_[used_], name, kNameLength);
  names_[used_][kNameLength] = '\0';
  return uint64_t{1} << used_++;
}

size_t CategoryTable::WriteNames(uint64_t mask, char* out, size_t size) const {
  if (size == 0) return 0;
  std::lock_guard<Platform::Mutex> guard(mutex_);
  size_t length = 0;
  for (size_t bit = 0; bit < kCapacity; ++bit) {
    if ((mask & (uint64_t{1} << bit)) == 0) continue;
    const bool first = length == 0;
    for (size_t i = first ? 1 : 0; i <= kNameLength; ++i) {
      if (length + 1 >= size) break;
      out[length++] = i == 0 ? kSeparator : names_[bit][i - 1];
    }
  }
  out[length] = '\0';
  return length;
}

std::string CategoryTable::Names(uint64_t mask) const {
  char buffer[kCapacity * (kNameLength + 1) + 1];
  const size_t length = WriteNames(mask, buffer, sizeof(buffer));
  return std::string(buffer, length);
}

namespace {

// The process-wide table starts with "LOC" registered.
struct ProcessCategories : CategoryTable {
  ProcessCategories() { Register(kCategoryLocName); }
};

// Never destroyed, so code running during process exit can still log; it
// holds no heap memory, so unloading the library strands nothing.
NoDestructor<ProcessCategories> g_categories;

}  // namespace

CategoryTable& LogCategories() { return g_categories.Get(); }

uint64_t RegisterLogCategory(const char* name) { return LogCategories().Register(name); }

}  // namespace Kest
