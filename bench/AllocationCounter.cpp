#include "bench/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counts every operator new in this executable. Kept out of line: inlined, the
// compiler pairs the malloc and free inside them with the wrong operators and warns.
namespace {
std::atomic<long> newCalls{0};
}

[[gnu::noinline]] void* operator new(std::size_t size) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace beatline::bench {

long allocationCount() {
    return newCalls.load(std::memory_order_relaxed);
}

} // namespace beatline::bench
