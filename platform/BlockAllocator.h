// SPDX-License-Identifier: MIT
#pragma once
// Memory for the large arrays of a load (vector and index lists, scratch
// blocks). A freshly loaded mesh touches every page of its lists once, and on
// a virtual machine each page fault is dear: blocks of kHugeBlockBytes and
// more are therefore aligned to that size and marked for transparent huge
// pages, so that the kernel hands them out in 2 MiB pieces. Smaller blocks
// are plain heap memory. All of it comes from the global operator new, so
// whatever observes the heap sees these requests too.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace tumbler {

// Size from which a block is aligned and marked for huge pages: one huge page.
inline constexpr size_t kHugeBlockBytes = size_t{2} << 20;

// Returns Bytes bytes of uninitialised memory (a unique non-null pointer also
// for 0), aligned at least for any fundamental type; raises std::bad_alloc.
// Free it with FreeBlock and the same Bytes.
void* AllocateBlock(size_t Bytes);

// Releases a block from AllocateBlock(Bytes); nullptr is ignored.
void FreeBlock(void* Block, size_t Bytes) noexcept;

// Asks the kernel to make the pages of [Start, Start + Bytes) present and
// writable in one request, instead of one fault per page as they are first
// written: for memory about to be filled whole (a block read from a file).
// Ranges under kPrefaultBytes are left to the faults. A hint: where the
// kernel cannot do it, the pages fault in as usual.
inline constexpr size_t kPrefaultBytes = size_t{64} << 10;
void PrefaultForWrite(void* Start, size_t Bytes) noexcept;

// A standard allocator over AllocateBlock. Elements constructed without a
// value are default-initialised, so that growing a container of trivial
// elements (resize(n)) leaves the new entries unwritten for a reader to fill
// straight from a file; pass a value to resize to have them set.
template <typename T> class TBlockAllocator {
  public:
    using value_type = T;

    TBlockAllocator() noexcept = default;
    template <typename U> TBlockAllocator(const TBlockAllocator<U>&) noexcept {}

    T* allocate(size_t N) {
        if (N > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateBlock(N * sizeof(T)));
    }
    void deallocate(T* P, size_t N) noexcept { FreeBlock(P, N * sizeof(T)); }

    template <typename U> void construct(U* P) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(P)) U;
    }
    template <typename U, typename... TArgs> void construct(U* P, TArgs&&... Args) {
        ::new (static_cast<void*>(P)) U(std::forward<TArgs>(Args)...);
    }

    template <typename U> bool operator==(const TBlockAllocator<U>&) const noexcept { return true; }
};

} // namespace tumbler
