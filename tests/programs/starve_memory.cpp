// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into a program under test, this gives the C++ heap
// (operator new, through which the program's lists and the toolkit's widgets
// come) a budget, as a machine whose memory runs out: a request that would
// take the live bytes past kBudget is refused with std::bad_alloc, and from
// then on every request is refused until the program has given back half
// the budget. A program that reports the failure without first freeing what
// filled the heap therefore cannot even show its message, as on a real
// machine; one that frees it can. The C heap is left alone.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

constexpr std::size_t kBudget = std::size_t{64} << 20;

// Signed: a block some library took from malloc and gave to operator delete
// may make it drift below zero, which only loosens the budget.
std::atomic<long long> Live{0};
std::atomic<bool> Starved{false};

void* Allocate(std::size_t Size, std::size_t Alignment) {
    constexpr long long kWhole = static_cast<long long>(kBudget);
    if (Starved.load() && Live.load() >= kWhole / 2) throw std::bad_alloc();
    Starved.store(false);
    if (Size >= kBudget || Live.load() + static_cast<long long>(Size) > kWhole) {
        Starved.store(true);
        throw std::bad_alloc();
    }
    if (Size == 0) Size = 1;
    void* Block = nullptr;
    if (Alignment <= alignof(std::max_align_t))
        Block = std::malloc(Size);
    else if (::posix_memalign(&Block, Alignment, Size) != 0)
        Block = nullptr;
    if (!Block) throw std::bad_alloc();
    Live.fetch_add(static_cast<long long>(::malloc_usable_size(Block)));
    return Block;
}

void Release(void* Block) noexcept {
    if (!Block) return;
    Live.fetch_sub(static_cast<long long>(::malloc_usable_size(Block)));
    std::free(Block);
}

void* AllocateOrNull(std::size_t Size, std::size_t Alignment) noexcept {
    try {
        return Allocate(Size, Alignment);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t Size) {
    return Allocate(Size, 0);
}
void* operator new[](std::size_t Size) {
    return Allocate(Size, 0);
}
void* operator new(std::size_t Size, std::align_val_t Alignment) {
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void* operator new[](std::size_t Size, std::align_val_t Alignment) {
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(Size, 0);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(Size, 0);
}
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept {
    return AllocateOrNull(Size, static_cast<std::size_t>(Alignment));
}
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept {
    return AllocateOrNull(Size, static_cast<std::size_t>(Alignment));
}
void operator delete(void* Block) noexcept {
    Release(Block);
}
void operator delete[](void* Block) noexcept {
    Release(Block);
}
void operator delete(void* Block, std::size_t) noexcept {
    Release(Block);
}
void operator delete[](void* Block, std::size_t) noexcept {
    Release(Block);
}
void operator delete(void* Block, std::align_val_t) noexcept {
    Release(Block);
}
void operator delete[](void* Block, std::align_val_t) noexcept {
    Release(Block);
}
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept {
    Release(Block);
}
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept {
    Release(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept {
    Release(Block);
}
void operator delete[](void* Block, const std::nothrow_t&) noexcept {
    Release(Block);
}
