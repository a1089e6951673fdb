// SmallStack: a last-in-first-out stack for tree walks. The first N entries
// live inside the object (on the caller's stack), so walking a small value
// never touches the heap; entries beyond N go to a vector, which is only used
// while the inline part is full.
#ifndef QOR_BINDING_SMALL_STACK_H
#define QOR_BINDING_SMALL_STACK_H

#include <cstddef>
#include <vector>

namespace Kest {

template <class T, size_t N>
class SmallStack {
 public:
  bool Empty() const { return count_ == 0 && overflow_.empty(); }

  // May throw std::bad_alloc once the inline part is full.
  void Push(const T& item) {
    if (overflow_.empty() && count_ < N) {
      items_[count_++] = item;
    } else {
      overflow_.push_back(item);
    }
  }

  // Requires !Empty().
  T Pop() {
    if (!overflow_.empty()) {
      T item = overflow_.back();
      overflow_.pop_back();
      return item;
    }
    return items_[--count_];
  }

 private:
  T items_[N];
  size_t count_ = 0;
  std::vector<T> overflow_;
};

}  // namespace Kest

#endif  // QOR_BINDING_SMALL_STACK_H
