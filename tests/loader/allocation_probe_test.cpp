// The allocation probe sees what the test program asks of the heap.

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
