// For test programs that make allocations fail on purpose: linking
// refusable_new.cc replaces the program's global operator new and delete
// (malloc and free underneath) with ones that ask a gate before each
// allocation. Only for programs of their own, and not under the sanitizers,
// whose allocators must see every new and delete.
#ifndef QOR_TESTS_SUPPORT_REFUSABLE_NEW_H
#define QOR_TESTS_SUPPORT_REFUSABLE_NEW_H

namespace QorTest {

// Asked before every allocation through operator new; returning false makes
// that allocation throw std::bad_alloc. Null (the start) allows every one.
// Any thread may allocate meanwhile, so a gate keeps its state in atomics.
using AllocationGate = bool (*)();
void SetAllocationGate(AllocationGate gate);

}  // namespace QorTest

#endif  // QOR_TESTS_SUPPORT_REFUSABLE_NEW_H
