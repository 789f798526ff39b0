/*
 * Exercises the process-wide random pool: when it polls for entropy, which draws it refuses, which
 * hash it mixes with and which input events it takes in. There is no pool object, so the tests
 * work on shared state that SetUp brings to a known start. Counters are compared with a value read
 * earlier in the same test, because they are not assumed to begin at zero.
 */
#include "pool/RandomPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "crypto/VolumeAlgorithms.h"
#include "pool/EntropyPool.h"
#include "support/RecordingMessageSink.h"

namespace quvo {
namespace {

// Every case starts from a freed pool, as a fresh process would.
class RandomPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops whatever an earlier test left, including the record that a slow poll was done. The
        // hash is set anew because a test may have changed it.
        PoolStop(true);
        PoolSetHash(PRF_RIPEMD160);
        ASSERT_EQ(PoolStart(), 0);
    }
    void TearDown() override { PoolStop(true); }
};

TEST_F(RandomPoolTest, SlowPollBeforeTheFirstDrawAndWhenForced) {
    uint8_t buffer[32];
    const uint64_t before = PoolGetStatistics().slowPolls;
    ASSERT_TRUE(PoolGetBytes(buffer, sizeof buffer, false));
    EXPECT_EQ(PoolGetStatistics().slowPolls, before + 1);
    // The pool has already polled, so an unforced draw leaves the count at before + 1; only
    // passing true raises it again.
    ASSERT_TRUE(PoolGetBytes(buffer, sizeof buffer, false));
    EXPECT_EQ(PoolGetStatistics().slowPolls, before + 1);
    ASSERT_TRUE(PoolGetBytes(buffer, sizeof buffer, true));
    EXPECT_EQ(PoolGetStatistics().slowPolls, before + 2);
}

TEST_F(RandomPoolTest, StopWithoutFreeKeepsThePollDoneAndStopWithFreeForgetsIt) {
    uint8_t buffer[16];
    ASSERT_TRUE(PoolGetBytes(buffer, sizeof buffer, false));
    const uint64_t afterFirst = PoolGetStatistics().slowPolls;

    PoolStop(false);
    ASSERT_EQ(PoolStart(), 0);
    ASSERT_TRUE(PoolGetBytes(buffer, sizeof buffer, false));
    EXPECT_EQ(PoolGetStatistics().slowPolls, afterFirst);

    // Freeing discards the gathered state, so the next draw has to poll again like the very first.
    PoolStop(true);
    ASSERT_EQ(PoolStart(), 0);
    ASSERT_TRUE(PoolGetBytes(buffer, sizeof buffer, false));
    EXPECT_EQ(PoolGetStatistics().slowPolls, afterFirst + 1);
}

TEST_F(RandomPoolTest, TwoDrawsDifferWithoutInputInBetween) {
    std::vector<uint8_t> first(64), second(64);
    ASSERT_TRUE(PoolGetBytes(first.data(), first.size(), false));
    ASSERT_TRUE(PoolGetBytes(second.data(), second.size(), false));
    // A pool that gave out its state without changing it could return the same 64 bytes twice.
    EXPECT_NE(first, second);
}

TEST_F(RandomPoolTest, MoreThanThePoolFailsWithItsMessageAndLeavesThePoolUsable) {
    test::RecordingMessageSink sink;
    std::vector<uint8_t> buffer(POOL_SIZE + 1);
    EXPECT_FALSE(PoolGetBytes(buffer.data(), buffer.size(), false));
    const auto entries = sink.entries();
    // Asserted because entries[0] would be out of bounds on an empty list.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, MessageKind::Error);
    EXPECT_EQ(entries[0].text.fixedText, "ERR_NOT_ENOUGH_RANDOM_DATA");

    // Exactly POOL_SIZE bytes is still allowed, and the sink stays at one entry because a
    // successful draw sends no message.
    EXPECT_TRUE(PoolGetBytes(buffer.data(), POOL_SIZE, false));
    EXPECT_EQ(sink.entries().size(), 1u);
}

TEST_F(RandomPoolTest, DrawingFromAStoppedPoolFails) {
    // Stopped but not freed: a pool that keeps its contents still gives out nothing until it is
    // started again.
    PoolStop(false);
    uint8_t buffer[8];
    EXPECT_FALSE(PoolGetBytes(buffer, sizeof buffer, false));
}

TEST_F(RandomPoolTest, SetHashSelectsThePrfHashAndSha1FallsBackToRipemd) {
    // The order matters: the last entry leaves PRF_RIPEMD160 selected, which the loop over unknown
    // ids expects to find kept.
    const struct {
        int prf;
        int hash;
    } cases[] = {{PRF_SHA512, PRF_SHA512},
                 {PRF_WHIRLPOOL, PRF_WHIRLPOOL},
                 {PRF_SHA1, PRF_RIPEMD160},
                 {PRF_RIPEMD160, PRF_RIPEMD160}};
    for (const auto& c : cases) {
        PoolSetHash(c.prf);
        EXPECT_EQ(PoolGetStatistics().hash, c.hash) << "prf " << c.prf;
        uint8_t buffer[16];
        EXPECT_TRUE(PoolGetBytes(buffer, sizeof buffer, false)) << "prf " << c.prf;
    }
    // An id outside the table keeps the last selection, and the pool still mixes and draws.
    for (int prf : {0, 5, -1}) {
        PoolSetHash(prf);
        EXPECT_EQ(PoolGetStatistics().hash, PRF_RIPEMD160) << "prf " << prf;
        uint8_t buffer[16];
        // Passing true forces a slow poll, so new data is mixed in under the kept hash before the
        // draw.
        EXPECT_TRUE(PoolGetBytes(buffer, sizeof buffer, true)) << "prf " << prf;
    }
}

TEST_F(RandomPoolTest, InputEventsAreAddedUnlessTheyRepeat) {
    const uint64_t start = PoolGetStatistics().inputEvents;
    // A key event is dropped only when it equals both previous ones, so the second press still
    // counts: start + 1, then start + 2.
    PoolAddKeyEvent(30, 0x001E0001);
    PoolAddKeyEvent(30, 0x001E0001);
    EXPECT_EQ(PoolGetStatistics().inputEvents, start + 2);
    PoolAddKeyEvent(30, 0x001E0001);  // equals both previous scan codes: a held key
    EXPECT_EQ(PoolGetStatistics().inputEvents, start + 2);
    PoolAddKeyEvent(31, 0x001F0001);
    EXPECT_EQ(PoolGetStatistics().inputEvents, start + 3);

    const int a[5] = {10, 20, 0, 1, 0};
    const int b[5] = {11, 20, 0, 1, 0};
    // A pointer record is dropped if it equals either of the last two. From start + 3, the first a
    // counts, its repeat does not, b counts, and the final a does not, which gives start + 5.
    PoolAddPointerEvent(a, sizeof a);
    PoolAddPointerEvent(a, sizeof a);  // same record as the last one
    EXPECT_EQ(PoolGetStatistics().inputEvents, start + 4);
    PoolAddPointerEvent(b, sizeof b);
    PoolAddPointerEvent(a, sizeof a);  // same as the one before the last
    EXPECT_EQ(PoolGetStatistics().inputEvents, start + 5);

    PoolStop(false);
    PoolAddKeyEvent(40, 0);
    EXPECT_EQ(PoolGetStatistics().inputEvents, start + 5);
}

TEST_F(RandomPoolTest, AProgramMayEndWithThePoolRunning) {
    // The child runs this test afresh, so its pool and poll thread are its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No PoolStop comes before std::exit, so static destructors run while the poll thread may
    // still be active; the exit code must be 0 all the same.
    EXPECT_EXIT(
        {
            uint8_t buffer[16];
            PoolGetBytes(buffer, sizeof buffer, false);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RandomPoolTest, ThePollThreadStirsWhileStarted) {
    const uint64_t before = PoolGetStatistics().fastPolls;
    // Waits at most 40 times 50 ms, 2 seconds in all, and leaves as soon as the counter has moved.
    for (int i = 0; i < 40 && PoolGetStatistics().fastPolls == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(PoolGetStatistics().fastPolls, before);
}

}  // namespace
}  // namespace quvo
