// Volume encryption in XTS data units through every cipher cascade.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/SliceWorker.h"
#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "crypto_test_support.h"
#include "volume_xts_oracle.h"

namespace quvo::test {
namespace {

constexpr size_t kUnit = DATA_UNIT_SIZE;

Bytes KeyMaterialFor(int algorithm, uint32_t seed) {
    return RandomBytes(2 * AlgorithmKeySize(algorithm), seed);
}

// IEEE Std 1619-2007 Appendix B, vectors 10 to 14 (XTS-AES-256, one 512-byte data unit), from
// libcrypto++-utils' xts.txt.
TEST(VolumeCipherVectors, Ieee1619XtsAes256) {
    int checked = 0;
    for (const VectorFields& vector : ReadVectorFile("xts.txt", "AES/XTS")) {
        const Bytes key = DecodeField(vector.at("Key"));
        const Bytes iv = DecodeField(vector.at("IV"));
        Bytes data = DecodeField(vector.at("Plaintext"));
        const Bytes expected = DecodeField(vector.at("Ciphertext"));
        if (vector.at("Source").find("P1619") == std::string::npos || key.size() != 64 ||
            data.size() != kUnit) {
            continue;
        }
        SCOPED_TRACE(vector.at("Comment"));
        ASSERT_TRUE(std::all_of(iv.begin() + 8, iv.end(), [](uint8_t b) { return b == 0; }));
        uint64_t unit = 0;
        for (int i = 7; i >= 0; --i) {
            unit = unit << 8 | iv[static_cast<size_t>(i)];
        }
        ContextPtr context = MakeXtsContext(1, key);
        ASSERT_NE(context, nullptr);
        const Bytes plain = data;
        EncryptUnits(data.data(), unit, 1, *context);
        EXPECT_EQ(data, expected);
        DecryptUnits(data.data(), unit, 1, *context);
        EXPECT_EQ(data, plain);
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

class VolumeCipherAlgorithm : public testing::TestWithParam<int> {};

// Unit numbers beyond 32 bits show that all 8 tweak bytes are used, little-endian.
TEST_P(VolumeCipherAlgorithm, EncryptUnitsMatchesComposedOracleAndDecryptUndoesIt) {
    const int algorithm = GetParam();
    const Bytes keys = KeyMaterialFor(algorithm, 100 + algorithm);
    ContextPtr context = MakeXtsContext(algorithm, keys);
    ASSERT_NE(context, nullptr);
    const Bytes plain = RandomBytes(4 * kUnit, 200 + algorithm);
    const uint64_t firstUnit = 0x0123456789ABCDEFull;

    Bytes expected = plain;
    OracleEncrypt(algorithm, keys, expected.data(), expected.size(), firstUnit);
    Bytes data = plain;
    EncryptUnits(data.data(), firstUnit, 4, *context);
    EXPECT_EQ(data, expected);
    DecryptUnits(data.data(), firstUnit, 4, *context);
    EXPECT_EQ(data, plain);
}

// A header's 448 encrypted bytes are the first 28 blocks of unit 0, not a unit of their own.
TEST_P(VolumeCipherAlgorithm, AreaOf448BytesIsTheStartOfUnitZero) {
    const int algorithm = GetParam();
    const Bytes keys = KeyMaterialFor(algorithm, 300 + algorithm);
    ContextPtr context = MakeXtsContext(algorithm, keys);
    ASSERT_NE(context, nullptr);
    const Bytes plain = RandomBytes(kUnit, 400 + algorithm);

    Bytes wholeUnit = plain;
    EncryptUnits(wholeUnit.data(), 0, 1, *context);
    Bytes area(plain.begin(), plain.begin() + 448);
    Bytes expected = area;
    OracleEncrypt(algorithm, keys, expected.data(), expected.size(), 0);
    EncryptArea(area.data(), area.size(), *context);
    EXPECT_EQ(area, expected);
    EXPECT_EQ(area, Bytes(wholeUnit.begin(), wholeUnit.begin() + 448));
    DecryptArea(area.data(), area.size(), *context);
    EXPECT_EQ(area, Bytes(plain.begin(), plain.begin() + 448));
}

// The tweak carries from unit 0xFFFFFFFF into 0x100000000.
TEST_P(VolumeCipherAlgorithm, TwoUnitsEqualTwoSingleUnitCalls) {
    const int algorithm = GetParam();
    ContextPtr context = MakeXtsContext(algorithm, KeyMaterialFor(algorithm, 500 + algorithm));
    ASSERT_NE(context, nullptr);
    const uint64_t n = 0xFFFFFFFFull;
    Bytes both = RandomBytes(2 * kUnit, 600 + algorithm);
    Bytes first(both.begin(), both.begin() + kUnit);
    Bytes second(both.begin() + kUnit, both.end());

    EncryptUnits(both.data(), n, 2, *context);
    EncryptUnits(first.data(), n, 1, *context);
    EncryptUnits(second.data(), n + 1, 1, *context);
    EXPECT_EQ(Bytes(both.begin(), both.begin() + kUnit), first);
    EXPECT_EQ(Bytes(both.begin() + kUnit, both.end()), second);
}

// A final unit of 10 blocks is encrypted like the start of a whole unit, without stealing.
TEST_P(VolumeCipherAlgorithm, FinalPartialUnitMatchesOracle) {
    const int algorithm = GetParam();
    const Bytes keys = KeyMaterialFor(algorithm, 700 + algorithm);
    ContextPtr context = MakeXtsContext(algorithm, keys);
    ASSERT_NE(context, nullptr);
    const Bytes plain = RandomBytes(kUnit + 160, 800 + algorithm);

    Bytes expected = plain;
    OracleEncrypt(algorithm, keys, expected.data(), expected.size(), 0);
    Bytes data = plain;
    EncryptArea(data.data(), data.size(), *context);
    EXPECT_EQ(data, expected);
    DecryptArea(data.data(), data.size(), *context);
    EXPECT_EQ(data, plain);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, VolumeCipherAlgorithm,
                         testing::Range(FIRST_ALGORITHM, LAST_ALGORITHM + 1),
                         [](const testing::TestParamInfo<int>& param) {
                             return "Algorithm" + std::to_string(param.param);
                         });

// Undoing the layers of a cascade one by one: only last-first restores the plaintext.
TEST(VolumeCipherCascade, DecryptsOnlyWhenLayersAreUndoneLastFirst) {
    for (int algorithm : {4, 5, 6, 7, 8}) {
        SCOPED_TRACE(algorithm);
        ContextPtr context = MakeXtsContext(algorithm, KeyMaterialFor(algorithm, 900 + algorithm));
        ASSERT_NE(context, nullptr);
        int ciphers[MAX_CIPHERS_PER_ALGORITHM];
        const int count = AlgorithmCiphers(algorithm, ciphers);
        ASSERT_GE(count, 2);
        const Bytes plain = RandomBytes(2 * kUnit, 1000 + algorithm);
        Bytes encrypted = plain;
        EncryptUnits(encrypted.data(), 77, 2, *context);

        Bytes wrongOrder = encrypted;
        for (int i = 0; i < count; ++i) {
            XtsDecrypt(wrongOrder.data(), wrongOrder.size(), 77, *context->schedules[i]);
        }
        EXPECT_NE(wrongOrder, plain);

        Bytes rightOrder = encrypted;
        for (int i = count - 1; i >= 0; --i) {
            XtsDecrypt(rightOrder.data(), rightOrder.size(), 77, *context->schedules[i]);
        }
        EXPECT_EQ(rightOrder, plain);
    }
}

// From 128 KiB on the work is split between two threads; the result must not show it. An odd unit
// count and a buffer with a final partial unit put the cut off-centre.
TEST(VolumeCipherLargeBuffer, SplitWorkEqualsOneThreadLayerByLayer) {
    struct Case {
        int algorithm;
        size_t length;
        uint64_t firstUnit;
    };
    const Case cases[] = {
        {1, 2048 * kUnit + 3 * kUnit, 256},
        {7, 2048 * kUnit + 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        ContextPtr context = MakeXtsContext(c.algorithm, KeyMaterialFor(c.algorithm, 1100));
        ASSERT_NE(context, nullptr);
        int ciphers[MAX_CIPHERS_PER_ALGORITHM];
        const int count = AlgorithmCiphers(c.algorithm, ciphers);
        const Bytes plain = RandomBytes(c.length, 1200 + c.algorithm);

        Bytes layered = plain;
        for (int i = 0; i < count; ++i) {
            XtsEncrypt(layered.data(), layered.size(), c.firstUnit, *context->schedules[i]);
        }
        Bytes split = plain;
        if (c.length % kUnit == 0) {
            EncryptUnits(split.data(), c.firstUnit, c.length / kUnit, *context);
        } else {
            EncryptArea(split.data(), split.size(), *context);
        }
        EXPECT_TRUE(split == layered);
        if (c.length % kUnit == 0) {
            DecryptUnits(split.data(), c.firstUnit, c.length / kUnit, *context);
        } else {
            DecryptArea(split.data(), split.size(), *context);
        }
        EXPECT_TRUE(split == plain);
    }
}

// Each lane's handles give what the whole-buffer calls give, from a source or in place, and
// undo it: a caller that shares out its own slices may put any slice on any lane.
TEST(VolumeCipherLanes, EachLaneMatchesTheWholeBufferCalls) {
    struct Case {
        int algorithm;
        int lane;
    };
    std::vector<Case> cases;
    for (const int algorithm : {1, 7}) {
        for (int lane = 0; lane < SLICE_LANES; ++lane) {
            cases.push_back({algorithm, lane});
        }
    }
    const uint64_t firstUnit = 0x1000000005ull;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << ", lane " << c.lane);
        ContextPtr context = MakeXtsContext(c.algorithm, KeyMaterialFor(c.algorithm, 1300));
        ASSERT_NE(context, nullptr);
        const Bytes plain = RandomBytes(3 * kUnit, 1400 + c.algorithm);
        Bytes expected = plain;
        EncryptUnits(expected.data(), firstUnit, 3, *context);

        Bytes copied(plain.size());
        EncryptUnitsOnLane(plain.data(), copied.data(), copied.size(), firstUnit, *context, c.lane);
        EXPECT_EQ(copied, expected);

        Bytes inPlace = plain;
        EncryptUnitsOnLane(inPlace.data(), inPlace.data(), inPlace.size(), firstUnit, *context,
                           c.lane);
        EXPECT_EQ(inPlace, expected);

        DecryptUnitsOnLane(inPlace.data(), inPlace.size(), firstUnit, *context, c.lane);
        EXPECT_EQ(inPlace, plain);
    }
}

}  // namespace
}  // namespace quvo::test
