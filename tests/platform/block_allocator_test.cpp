// SPDX-License-Identifier: MIT
// The block allocator: large blocks start on a huge-page boundary and their
// whole huge pages are advised for transparent huge pages, so that a freshly
// loaded list faults in 2 MiB pieces; small blocks are plain heap memory.

#include "platform/BlockAllocator.h"
#include "platform/scene/VectorLists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace tumbler;

namespace {

// The VmFlags line of the mapping of /proc/self/smaps that holds Address, or
// "" when it cannot be read.
std::string VmFlagsAt(const void* Address) {
    std::ifstream Smaps("/proc/self/smaps");
    const auto A = reinterpret_cast<uintptr_t>(Address);
    std::string Line;
    bool Inside = false;
    while (std::getline(Smaps, Line)) {
        uintptr_t From = 0, To = 0;
        char Dash = 0;
        std::istringstream Head(Line);
        if (Head >> std::hex >> From >> Dash >> To && Dash == '-' && Line.find(':') > Line.find(' ')) {
            Inside = From <= A && A < To;
        } else if (Inside && Line.rfind("VmFlags:", 0) == 0) {
            return Line;
        }
    }
    return "";
}

bool HugePagesOffered() {
    std::ifstream Mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string Text;
    std::getline(Mode, Text);
    return Text.find("[never]") == std::string::npos && !Text.empty();
}

} // namespace

TEST(BlockAllocator, LargeBlocksAreAlignedAndAdvisedForHugePages) {
    const size_t Bytes = 3 * kHugeBlockBytes + 100;
    void* Block = AllocateBlock(Bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % kHugeBlockBytes, 0u);
    std::memset(Block, 1, Bytes); // usable to its last byte
    if (HugePagesOffered()) {
        const std::string Flags = VmFlagsAt(Block);
        ASSERT_FALSE(Flags.empty());
        EXPECT_NE(Flags.find(" hg"), std::string::npos) << Flags;
    }
    FreeBlock(Block, Bytes);
}

TEST(BlockAllocator, SmallAndEmptyBlocksAreDistinctHeapMemory) {
    void* A = AllocateBlock(0);
    void* B = AllocateBlock(0);
    void* C = AllocateBlock(100);
    EXPECT_NE(A, nullptr);
    EXPECT_NE(A, B);
    EXPECT_NE(C, nullptr);
    FreeBlock(A, 0);
    FreeBlock(B, 0);
    FreeBlock(C, 100);
    FreeBlock(nullptr, 5); // ignored
}

TEST(BlockAllocator, ListsResizedWithAValueAreFilledWithIt) {
    // Growing without a value leaves entries for the reader to fill; with a
    // value they all take it, in a list large enough for huge pages too.
    TAffineVectorList List;
    List.Add(7, 8, 9);
    const size_t N = kHugeBlockBytes / sizeof(TAffineVector) + 5;
    List.Items().resize(N, TAffineVector{0, 0, 0});
    ASSERT_EQ(static_cast<size_t>(List.Count()), N);
    EXPECT_EQ(List.Get(0), (TAffineVector{7, 8, 9}));
    for (size_t I = 1; I < N; ++I)
        ASSERT_EQ(List.Get(static_cast<int64_t>(I)), (TAffineVector{0, 0, 0})) << I;
    TAffineVector* Fresh = List.Grow(2);
    Fresh[0] = {1, 2, 3};
    Fresh[1] = {4, 5, 6};
    EXPECT_EQ(List.Get(static_cast<int64_t>(N) + 1), (TAffineVector{4, 5, 6}));
    List.Truncate(1);
    EXPECT_EQ(List.Count(), 1);
}
