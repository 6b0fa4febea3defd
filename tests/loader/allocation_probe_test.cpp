// Replaces the global operator new of the loader test program with one that
// counts the requests (see AllocationProbe.h), and checks that it does.

#include "tests/loader/AllocationProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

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

TEST(AllocationProbe, SeesLargeAndSmallRequests) {
    allocation_probe::Reset();
    std::vector<char> Big(3u << 20);
    std::vector<char> Small(10);
    EXPECT_GE(allocation_probe::LargestRequest(), size_t{3} << 20);
    EXPECT_GE(allocation_probe::TotalRequested(), (size_t{3} << 20) + 10);
}
