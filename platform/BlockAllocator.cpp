// SPDX-License-Identifier: MIT
#include "platform/BlockAllocator.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace tumbler {

void* AllocateBlock(size_t Bytes) {
    if (Bytes < kHugeBlockBytes) return ::operator new(Bytes);
    void* Block = ::operator new (Bytes, std::align_val_t{kHugeBlockBytes});
    // Only whole huge pages inside the block are advised: the tail shorter
    // than one stays in small pages, so that no more memory becomes resident
    // than the block itself uses. The advice is a hint; a kernel without
    // transparent huge pages refuses it and the block works as it is.
    const size_t Whole = Bytes / kHugeBlockBytes * kHugeBlockBytes;
#ifdef MADV_HUGEPAGE
    (void)::madvise(Block, Whole, MADV_HUGEPAGE);
#else
    (void)Whole;
#endif
    return Block;
}

void FreeBlock(void* Block, size_t Bytes) noexcept {
    if (!Block) return;
    if (Bytes < kHugeBlockBytes)
        ::operator delete(Block);
    else
        ::operator delete (Block, std::align_val_t{kHugeBlockBytes});
}

void PrefaultForWrite(void* Start, size_t Bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    if (Bytes < kPrefaultBytes) return;
    // madvise takes a page-aligned start; the page holding Start belongs to
    // the same block, so taking it in as well changes nothing.
    static const uintptr_t PageMask = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1;
    const auto From = reinterpret_cast<uintptr_t>(Start) & ~PageMask;
    const auto To = reinterpret_cast<uintptr_t>(Start) + Bytes;
    (void)::madvise(reinterpret_cast<void*>(From), To - From, MADV_POPULATE_WRITE);
#else
    (void)Start;
    (void)Bytes;
#endif
}

} // namespace tumbler
