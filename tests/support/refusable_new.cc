#include "refusable_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace QorTest {
namespace {

std::atomic<AllocationGate> g_gate{nullptr};

void* Allocate(std::size_t size) {
  const AllocationGate gate = g_gate.load();
  if (gate != nullptr && !gate()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void SetAllocationGate(AllocationGate gate) { g_gate.store(gate); }

}  // namespace QorTest

void* operator new(std::size_t size) { return QorTest::Allocate(size); }
void* operator new[](std::size_t size) { return QorTest::Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
