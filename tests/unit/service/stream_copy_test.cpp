#include "service/StreamCopy.h"

#include <gtest/gtest.h>

#include <vector>

#include "service/IoBuffer.h"

namespace quvo::test {
namespace {

// Every byte arrives and none beyond the length is touched, whether the destination is aligned
// for streaming stores or not and whatever is left over after the whole blocks.
TEST(StreamCopyTest, CopiesEveryByteAndNoMore) {
    const struct {
        size_t length;
        size_t destinationOffset;
    } cases[] = {{0, 0},       {15, 0},       {16, 0},   {17, 0},
                 {1 << 20, 0}, {4096 + 7, 0}, {4096, 1}, {33, 8}};
    for (const auto& c : cases) {
        std::vector<uint8_t> source(c.length);
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        IoBuffer buffer;
        const size_t room = c.destinationOffset + c.length + 16;
        uint8_t* memory = buffer.Reserve(room);
        ASSERT_NE(memory, nullptr);
        std::fill(memory, memory + room, 0xEE);
        StreamCopy(memory + c.destinationOffset, source.data(), c.length);
        EXPECT_EQ(std::vector<uint8_t>(memory + c.destinationOffset,
                                       memory + c.destinationOffset + c.length),
                  source)
            << c.length << " at " << c.destinationOffset;
        for (size_t i = 0; i < room; ++i) {
            if (i < c.destinationOffset || i >= c.destinationOffset + c.length) {
                ASSERT_EQ(memory[i], 0xEE) << "byte " << i << " of case " << c.length;
            }
        }
    }
}

}  // namespace
}  // namespace quvo::test
