// SPDX-License-Identifier: MIT
// Replaces the global operator new of a test program that uses the probe with
// one that counts the requests (see AllocationProbe.h).

#include "tests/support/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> GLargest{0};
std::atomic<size_t> GTotal{0};

void Count(size_t Size) {
    size_t Seen = GLargest.load(std::memory_order_relaxed);
    while (Size > Seen && !GLargest.compare_exchange_weak(Seen, Size)) {
    }
    GTotal.fetch_add(Size, std::memory_order_relaxed);
}

void* Allocate(size_t Size) {
    Count(Size);
    if (void* P = std::malloc(Size ? Size : 1)) return P;
    throw std::bad_alloc();
}
} // namespace

// The aligned forms too: the block allocator takes large blocks aligned.
void* operator new(size_t Size, std::align_val_t Align) {
    Count(Size);
    const size_t A = static_cast<size_t>(Align);
    // aligned_alloc wants a multiple of the alignment.
    const size_t Rounded = (Size ? (Size + A - 1) / A : 1) * A;
    if (void* P = std::aligned_alloc(A, Rounded)) return P;
    throw std::bad_alloc();
}
void* operator new[](size_t Size, std::align_val_t Align) {
    return operator new(Size, Align);
}
void operator delete(void* P, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete(void* P, size_t, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, size_t, std::align_val_t) noexcept {
    std::free(P);
}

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
