// SmallStack: a last-in-first-out stack for tree walks. The first N entries
// live inside the object (on the caller's stack), so walking a shallow tree
// never touches the heap; entries beyond N go to a vector, which is only used
// while the inline part is full. Entries are plain records (trivially
// copyable): the inline part is raw storage that costs nothing until used.
#ifndef QOR_BINDING_SMALL_STACK_H
#define QOR_BINDING_SMALL_STACK_H

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace Kest {

template <class T, size_t N>
class SmallStack {
  static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                "SmallStack holds plain records");

 public:
  SmallStack() = default;
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;

  bool Empty() const { return count_ == 0; }
  // Entries held, inline and overflow together.
  size_t Size() const { return count_; }

  // May throw std::bad_alloc once the inline part is full.
  void Push(const T& item) {
    if (count_ < N) {
      new (InlineSlot(count_)) T(item);
    } else {
      overflow_.push_back(item);
    }
    ++count_;
  }

  // Push that reports exhausted memory instead of throwing; false changes nothing.
  bool TryPush(const T& item) noexcept {
    try {
      Push(item);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Requires !Empty(). Valid until the next Push or Pop.
  T& Top() { return count_ > N ? overflow_.back() : *InlineSlot(count_ - 1); }

  // Requires !Empty().
  void Pop() {
    if (count_ > N) overflow_.pop_back();
    --count_;
  }

 private:
  T* InlineSlot(size_t index) { return reinterpret_cast<T*>(inline_) + index; }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  size_t count_ = 0;
  std::vector<T> overflow_;
};

}  // namespace Kest

#endif  // QOR_BINDING_SMALL_STACK_H
