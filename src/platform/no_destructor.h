// NoDestructor<T>: the one way the module keeps a static object whose type
// has a destructor.
//
// The object is built on first use (thread-safe, through a Platform once-flag,
// not the C++ runtime's static guards) and never destroyed: the module may be
// unloaded or the process may end while other threads are inside it, holding
// locks that a destructor would wait for. A NoDestructor itself is constant-
// initialised and trivially destructible, so a static one runs no code when
// the module loads or unloads. What the object still holds when the module
// unloads is stranded, so such objects give their heap memory back when they
// fall idle (or hold none).
#ifndef QOR_PLATFORM_NO_DESTRUCTOR_H
#define QOR_PLATFORM_NO_DESTRUCTOR_H

#include <new>
#include <type_traits>
#include <utility>

#include "platform/locks.h"

namespace Kest {

template <class T>
class NoDestructor {
 public:
  constexpr NoDestructor() = default;
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  // The object; the first call constructs it from `arguments` (later calls
  // ignore theirs).
  template <class... Arguments>
  T& Get(Arguments&&... arguments) {
    Platform::CallOnce(once_, [&] { new (storage_) T(std::forward<Arguments>(arguments)...); });
    return *std::launder(reinterpret_cast<T*>(storage_));
  }

 private:
  Platform::OnceFlag once_;
  alignas(T) unsigned char storage_[sizeof(T)] = {};
};

}  // namespace Kest

#endif  // QOR_PLATFORM_NO_DESTRUCTOR_H
