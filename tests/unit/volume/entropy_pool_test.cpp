#include "pool/EntropyPool.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

#include "crypto/CryptoLibrary.h"
#include "crypto/VolumeAlgorithms.h"

namespace quvo {
namespace {

class EntropyPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(InitCryptoLibrary()); }
};

std::vector<uint8_t> Snapshot(const EntropyPool& pool) {
    return std::vector<uint8_t>(pool.bytes(), pool.bytes() + POOL_SIZE);
}

TEST_F(EntropyPoolTest, SixteenBytesFromCursorOneMixOnceWhenTheCursorReachesSixteen) {
    EntropyPool pool;
    pool.setWriteCursor(1);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    pool.AddBytes(bytes, 15);  // cursors 1..15
    EXPECT_EQ(pool.mixCount(), 0u);
    pool.AddBytes(bytes + 15, 1);  // cursor 16
    EXPECT_EQ(pool.mixCount(), 1u);
    EXPECT_EQ(pool.writeCursor(), 17u);
}

TEST_F(EntropyPoolTest, AddingIsModulo256AndWrapsAtTheEnd) {
    EntropyPool pool;
    const uint8_t ff = 0xFF;
    const uint8_t two = 0x02;
    pool.setWriteCursor(637);
    pool.AddBytes(&ff, 1);
    pool.setWriteCursor(637);
    pool.AddBytes(&two, 1);
    EXPECT_EQ(pool.bytes()[637], 0x01);

    pool.setWriteCursor(POOL_SIZE - 1);
    pool.AddBytes(&ff, 1);  // the last byte; 639 is no multiple of 16
    EXPECT_EQ(pool.mixCount(), 0u);
    EXPECT_EQ(pool.writeCursor(), POOL_SIZE);
    pool.AddBytes(&two, 1);  // wraps to byte 0, a multiple of 16
    EXPECT_EQ(pool.mixCount(), 1u);
    EXPECT_EQ(pool.writeCursor(), 1u);
}

TEST_F(EntropyPoolTest, AddIntAddsLeastSignificantByteFirst) {
    EntropyPool pool;
    pool.setWriteCursor(1);
    pool.AddInt(0x04030201);
    EXPECT_EQ(pool.bytes()[1], 1);
    EXPECT_EQ(pool.bytes()[2], 2);
    EXPECT_EQ(pool.bytes()[3], 3);
    EXPECT_EQ(pool.bytes()[4], 4);
}

TEST_F(EntropyPoolTest, DigestsPerMixFollowTheHash) {
    struct Case {
        int prf;
        int hash;
        uint64_t digests;
    };
    const Case cases[] = {{PRF_RIPEMD160, PRF_RIPEMD160, 32},
                          {PRF_SHA512, PRF_SHA512, 10},
                          {PRF_WHIRLPOOL, PRF_WHIRLPOOL, 10},
                          {PRF_SHA1, PRF_RIPEMD160, 32}};  // SHA-1 is deprecated for mixing
    for (const Case& c : cases) {
        EntropyPool pool;
        pool.SetHash(c.prf);
        EXPECT_EQ(pool.Hash(), c.hash) << "prf " << c.prf;
        pool.Mix();
        EXPECT_EQ(pool.digestCount(), c.digests) << "prf " << c.prf;
    }
}

// Each slice is XORed with the digest of the pool as the previous slices left it; checked
// with another library's SHA-512.
TEST_F(EntropyPoolTest, EachDigestCoversThePoolAsAlreadyChanged) {
    EntropyPool pool;
    pool.SetHash(PRF_SHA512);
    pool.setWriteCursor(1);
    std::array<uint8_t, 15> seed{};
    for (size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<uint8_t>(i * 37 + 1);
    }
    pool.AddBytes(seed.data(), seed.size());
    std::vector<uint8_t> expected = Snapshot(pool);
    for (size_t p = 0; p < POOL_SIZE; p += 64) {
        uint8_t digest[64];
        unsigned int length = 0;
        ASSERT_EQ(
            EVP_Digest(expected.data(), expected.size(), digest, &length, EVP_sha512(), nullptr),
            1);
        for (size_t i = 0; i < 64; ++i) {
            expected[p + i] ^= digest[i];
        }
    }
    pool.Mix();
    EXPECT_EQ(Snapshot(pool), expected);
}

TEST_F(EntropyPoolTest, ExtractXorsTheReadBytesWithTheInvertedPoolAfterThePoll) {
    EntropyPool pool;
    pool.setWriteCursor(1);
    std::vector<uint8_t> seed(100);
    for (size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    pool.AddBytes(seed.data(), seed.size());
    const std::vector<uint8_t> before = Snapshot(pool);

    bool polled = false;
    std::vector<uint8_t> output(64);
    pool.Extract(output.data(), output.size(), [&] { polled = true; });
    EXPECT_TRUE(polled);
    for (size_t i = 0; i < output.size(); ++i) {
        EXPECT_EQ(output[i], before[i] ^ static_cast<uint8_t>(~before[64 + i])) << i;
    }
    EXPECT_EQ(pool.readCursor(), 128u);
}

TEST_F(EntropyPoolTest, ExtractWrapsTheReadCursor) {
    EntropyPool pool;
    std::vector<uint8_t> output(POOL_SIZE);
    pool.Extract(output.data(), 600, [] {});
    EXPECT_EQ(pool.readCursor(), (2 * 600) % POOL_SIZE);
}

}  // namespace
}  // namespace quvo
