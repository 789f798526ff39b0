// Reading and decrypting, encrypting and writing, piece by piece: what reaches the storage and
// how it gets there.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "crypto/VolumeCipher.h"
#include "crypto_test_support.h"
#include "service/UnitTransfers.h"

namespace quvo::test {
namespace {

constexpr size_t kUnit = DATA_UNIT_SIZE;

// Storage in memory that starts at data unit `firstUnit` and keeps a record of its transfers.
struct MemoryDevice {
    Bytes bytes;
    uint64_t firstUnit = 0;
    std::thread::id caller = std::this_thread::get_id();
    uint64_t failingUnit = UINT64_MAX;  // a transfer that covers this unit fails with EIO
    struct Transfer {
        uint64_t unit;
        size_t length;
        bool onCaller;
    };
    std::vector<Transfer> transfers{};

    // Records the transfer; the offset into `bytes`, or -1 when the transfer fails.
    long Take(uint64_t unit, size_t length) {
        transfers.push_back({unit, length, std::this_thread::get_id() == caller});
        if ((failingUnit >= unit && failingUnit < unit + (length + kUnit - 1) / kUnit) ||
            (unit - firstUnit) * kUnit + length > bytes.size()) {
            return -1;
        }
        return static_cast<long>((unit - firstUnit) * kUnit);
    }
};

int WriteToMemory(void* argument, uint8_t* data, uint64_t unit, size_t length) {
    auto& device = *static_cast<MemoryDevice*>(argument);
    const long offset = device.Take(unit, length);
    if (offset < 0) {
        return EIO;
    }
    std::memcpy(device.bytes.data() + offset, data, length);
    return 0;
}

int ReadFromMemory(void* argument, uint8_t* data, uint64_t unit, size_t length) {
    auto& device = *static_cast<MemoryDevice*>(argument);
    const long offset = device.Take(unit, length);
    if (offset < 0) {
        return EIO;
    }
    std::memcpy(data, device.bytes.data() + offset, length);
    return 0;
}

// Every transfer on the calling thread, in order, each piece once, covering the whole range.
void ExpectOrderedTransfers(const MemoryDevice& device, uint64_t firstUnit, size_t length) {
    uint64_t next = firstUnit;
    size_t covered = 0;
    for (const MemoryDevice::Transfer& transfer : device.transfers) {
        EXPECT_TRUE(transfer.onCaller);
        EXPECT_EQ(transfer.unit, next);
        next += transfer.length / kUnit;
        covered += transfer.length;
    }
    EXPECT_EQ(covered, length);
}

struct Case {
    int algorithm;
    uint64_t units;
    uint64_t firstUnit;
};

// One piece on the calling thread; the size from which the work is shared; a megabyte and a
// bit, whose last piece is short; a cascade over several pieces.
const Case kCases[] = {
    {1, 8, 0},
    {1, 256, 5},
    {1, 2048 + 3, 1u << 20},
    {7, 700, 63},
};

// Encrypting and writing stores what EncryptUnits gives, from the caller's bytes or in place;
// reading and decrypting gives the plaintext back.
TEST(UnitTransfers, BothDirectionsMatchTheWholeBufferCallsInOrder) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "algorithm " << c.algorithm << ", " << c.units << " units");
        ContextPtr context = MakeXtsContext(c.algorithm, RandomBytes(192, 300 + c.algorithm));
        ASSERT_NE(context, nullptr);
        const size_t length = c.units * kUnit;
        const Bytes plain = RandomBytes(length, 310 + static_cast<uint32_t>(c.units));
        Bytes expected = plain;
        EncryptUnits(expected.data(), c.firstUnit, c.units, *context);

        // From the caller's bytes, which stay as they were.
        MemoryDevice device{Bytes(length), c.firstUnit};
        Bytes buffer(length);
        EXPECT_EQ(EncryptAndWriteUnits(plain.data(), buffer.data(), c.firstUnit, c.units, *context,
                                       WriteToMemory, &device),
                  0);
        EXPECT_TRUE(device.bytes == expected);
        ExpectOrderedTransfers(device, c.firstUnit, length);

        // In place.
        MemoryDevice inPlace{Bytes(length), c.firstUnit};
        buffer = plain;
        EXPECT_EQ(EncryptAndWriteUnits(nullptr, buffer.data(), c.firstUnit, c.units, *context,
                                       WriteToMemory, &inPlace),
                  0);
        EXPECT_TRUE(inPlace.bytes == expected);
        ExpectOrderedTransfers(inPlace, c.firstUnit, length);

        // Back.
        device.transfers.clear();
        Bytes back(length);
        EXPECT_EQ(ReadAndDecryptUnits(back.data(), c.firstUnit, c.units, *context, ReadFromMemory,
                                      &device),
                  0);
        EXPECT_TRUE(back == plain);
        ExpectOrderedTransfers(device, c.firstUnit, length);
    }
}

// A failing transfer is reported, and nothing is transferred after it.
TEST(UnitTransfers, TheFirstFailureEndsTheTransfers) {
    ContextPtr context = MakeXtsContext(1, RandomBytes(192, 500));
    ASSERT_NE(context, nullptr);
    const uint64_t units = 2048;
    const size_t length = units * kUnit;
    const auto lastCovers = [](const MemoryDevice& device, uint64_t unit) {
        const MemoryDevice::Transfer& last = device.transfers.back();
        return last.unit <= unit && unit < last.unit + last.length / kUnit;
    };
    for (const uint64_t failing : {uint64_t{0}, uint64_t{700}}) {
        SCOPED_TRACE(failing);
        const Bytes plain = RandomBytes(length, 510);
        Bytes buffer(length);

        MemoryDevice written{Bytes(length), 0};
        written.failingUnit = failing;
        EXPECT_EQ(EncryptAndWriteUnits(plain.data(), buffer.data(), 0, units, *context,
                                       WriteToMemory, &written),
                  EIO);
        ASSERT_FALSE(written.transfers.empty());
        EXPECT_TRUE(lastCovers(written, failing));

        MemoryDevice read{plain, 0};
        read.failingUnit = failing;
        EXPECT_EQ(ReadAndDecryptUnits(buffer.data(), 0, units, *context, ReadFromMemory, &read),
                  EIO);
        ASSERT_FALSE(read.transfers.empty());
        EXPECT_TRUE(lastCovers(read, failing));
    }
}

}  // namespace
}  // namespace quvo::test
