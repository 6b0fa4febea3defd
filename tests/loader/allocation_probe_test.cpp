// SPDX-License-Identifier: MIT
// The allocation probe sees what the test program asks of the heap, the large
// aligned blocks of the block allocator included.

#include "platform/BlockAllocator.h"
#include "tests/support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <vector>

TEST(AllocationProbe, SeesLargeAndSmallRequests) {
    allocation_probe::Reset();
    std::vector<char> Big(3u << 20);
    std::vector<char> Small(10);
    EXPECT_GE(allocation_probe::LargestRequest(), size_t{3} << 20);
    EXPECT_GE(allocation_probe::TotalRequested(), (size_t{3} << 20) + 10);
}

TEST(AllocationProbe, SeesTheBlockAllocatorsHugeBlocks) {
    allocation_probe::Reset();
    const size_t Bytes = (size_t{5} << 20) + 3;
    void* Block = tumbler::AllocateBlock(Bytes);
    EXPECT_GE(allocation_probe::LargestRequest(), Bytes);
    tumbler::FreeBlock(Block, Bytes);
}
