#include "service/IoBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace quvo::test {
namespace {

constexpr size_t kLargePage = 2 * 1024 * 1024;

bool OnLargePageBoundary(const uint8_t* p) {
    return reinterpret_cast<uintptr_t>(p) % kLargePage == 0;
}

// Whole transfers of a buffer meant for large pages start on a large page, so that the kernel
// can back them with one; short ones do not cost a large page. Every buffer is page-aligned and
// holds what was asked for.
TEST(IoBufferTest, OnlyWholeTransfersOfALargeBufferStartOnALargePage) {
    const struct {
        IoBuffer::Pages pages;
        size_t bytes;
        bool large;
    } cases[] = {
        {IoBuffer::Pages::Large, 1 << 20, true},  {IoBuffer::Pages::Large, (1 << 20) + 512, true},
        {IoBuffer::Pages::Large, 3 << 20, true},  {IoBuffer::Pages::Large, 64 * 1024, false},
        {IoBuffer::Pages::Small, 1 << 20, false},
    };
    for (const auto& c : cases) {
        // Several at once, so that a small-page buffer landing on a boundary by chance is not
        // taken for a large one.
        IoBuffer buffers[4];
        bool allLarge = true;
        for (IoBuffer& buffer : buffers) {
            buffer = IoBuffer(c.pages);
            uint8_t* memory = buffer.Reserve(c.bytes);
            ASSERT_NE(memory, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 4096, 0u);
            std::memset(memory, 0x5A, c.bytes);
            EXPECT_EQ(memory[c.bytes - 1], 0x5A);
            allLarge = allLarge && OnLargePageBoundary(memory);
        }
        EXPECT_EQ(allLarge, c.large) << c.bytes << " bytes";
    }
}

// The kind of pages goes with the memory: a small buffer that took a large one's memory in a
// swap grows on large pages, and the other way round.
TEST(IoBufferTest, ASwapTakesTheKindOfPagesAlong) {
    constexpr int kPairs = 4;
    IoBuffer wasLarge[kPairs];
    IoBuffer wasSmall[kPairs];
    bool allLarge[2] = {true, true};
    for (int i = 0; i < kPairs; ++i) {
        wasLarge[i] = IoBuffer(IoBuffer::Pages::Large);
        ASSERT_NE(wasLarge[i].Reserve(4096), nullptr);
        ASSERT_NE(wasSmall[i].Reserve(4096), nullptr);
        wasLarge[i].Swap(wasSmall[i]);
        const uint8_t* grownSmall = wasSmall[i].Reserve(1 << 20);
        const uint8_t* grownLarge = wasLarge[i].Reserve(1 << 20);
        ASSERT_NE(grownSmall, nullptr);
        ASSERT_NE(grownLarge, nullptr);
        allLarge[0] = allLarge[0] && OnLargePageBoundary(grownSmall);
        allLarge[1] = allLarge[1] && OnLargePageBoundary(grownLarge);
    }
    EXPECT_TRUE(allLarge[0]);
    EXPECT_FALSE(allLarge[1]);
}

}  // namespace
}  // namespace quvo::test
