// Replaces the global operator new of a test program that uses the probe with
// one that counts the requests (see AllocationProbe.h).

#include "tests/support/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> GLargest{0};
std::atomic<size_t> GTotal{0};

void* Allocate(size_t Size) {
    size_t Seen = GLargest.load(std::memory_order_relaxed);
    while (Size > Seen && !GLargest.compare_exchange_weak(Seen, Size)) {
    }
    GTotal.fetch_add(Size, std::memory_order_relaxed);
    if (void* P = std::malloc(Size ? Size : 1)) return P;
    throw std::bad_alloc();
}
} // namespace

void* operator new(size_t Size) {
    return Allocate(Size);
}
void* operator new[](size_t Size) {
    return Allocate(Size);
}
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete[](void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, size_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, size_t) noexcept {
    std::free(P);
}

namespace allocation_probe {
void Reset() {
    GLargest = 0;
    GTotal = 0;
}
size_t LargestRequest() {
    return GLargest;
}
size_t TotalRequested() {
    return GTotal;
}
} // namespace allocation_probe
