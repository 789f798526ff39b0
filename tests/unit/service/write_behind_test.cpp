#include "service/WriteBehind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "crypto/SliceWorker.h"

namespace quvo::test {
namespace {

constexpr uint8_t kSealMask = 0xA5;

// A device in memory that logs its writes. The first write can be held until the test lets it
// go, so that later ones have to wait behind it. Sealing is a byte mask here; the offsets in
// `refused` cannot be sealed, and the sealing of the write at `holdSealAt` can be held too.
class FakeDevice {
  public:
    FakeDevice() : bytes(64 * 1024) {}

    static int Transfer(void* self, const uint8_t* data, size_t length, uint64_t offset) {
        auto& device = *static_cast<FakeDevice*>(self);
        std::unique_lock<std::mutex> guard(device.lock);
        if (device.holdFirst && device.writes.empty()) {
            device.held = true;
            device.changed.notify_all();
            // Bounded, so that a fault shows as a failed check rather than a hung test.
            device.changed.wait_for(guard, std::chrono::seconds(5),
                                    [&device] { return !device.holdFirst; });
            device.held = false;
        }
        if (offset == device.failAt) {
            return EIO;
        }
        std::memcpy(device.bytes.data() + offset, data, length);
        device.writes.emplace_back(offset, length);
        device.changed.notify_all();
        return 0;
    }

    static int Seal(void* self, uint8_t* data, size_t length, uint64_t offset) {
        auto& device = *static_cast<FakeDevice*>(self);
        {
            std::unique_lock<std::mutex> guard(device.lock);
            for (const uint64_t refused : device.refused) {
                if (refused == offset) {
                    return ENOMEM;
                }
            }
            if (offset == device.holdSealAt) {
                device.sealHeld = true;
                device.changed.notify_all();
                device.changed.wait_for(guard, std::chrono::seconds(5),
                                        [&device] { return device.holdSealAt == kNoOffset; });
            }
        }
        for (size_t i = 0; i < length; ++i) {
            data[i] ^= kSealMask;
        }
        return 0;
    }

    void WaitUntilHeld() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(5), [this] { return held; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        holdFirst = false;
        changed.notify_all();
    }
    bool WaitUntilSealHeld() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [this] { return sealHeld; });
    }
    void ReleaseSeal() {
        std::lock_guard<std::mutex> guard(lock);
        holdSealAt = kNoOffset;
        changed.notify_all();
    }
    bool WaitForWrites(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5),
                                [&] { return writes.size() >= count; });
    }
    size_t Writes() {
        std::lock_guard<std::mutex> guard(lock);
        return writes.size();
    }
    std::vector<uint8_t> Bytes(uint64_t offset, size_t length) {
        std::lock_guard<std::mutex> guard(lock);
        return {bytes.begin() + static_cast<long>(offset),
                bytes.begin() + static_cast<long>(offset + length)};
    }

    std::mutex lock;
    std::condition_variable changed;
    static constexpr uint64_t kNoOffset = UINT64_MAX;
    bool holdFirst = false;
    bool held = false;
    uint64_t holdSealAt = kNoOffset;
    uint64_t failAt = kNoOffset;  // a write there fails
    bool sealHeld = false;
    std::vector<uint64_t> refused;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint64_t, size_t>> writes;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return bytes;
}

std::vector<uint8_t> Sealed(std::vector<uint8_t> bytes) {
    for (uint8_t& byte : bytes) {
        byte ^= kSealMask;
    }
    return bytes;
}

// Puts `bytes` into a buffer of the caller's, as a request thread does before posting.
IoBuffer Filled(const std::vector<uint8_t>& bytes) {
    IoBuffer buffer;
    std::memcpy(buffer.Reserve(bytes.size()), bytes.data(), bytes.size());
    return buffer;
}

// Posts `first` at offset 0 and, once it is held on its way to the device, `second` at
// `offset`, to wait behind it. Both still to be sealed.
void PostBehindAHeldWrite(WriteBehind& behind, FakeDevice& device,
                          const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                          uint64_t offset) {
    IoBuffer buffer = Filled(first);
    ASSERT_EQ(behind.PostPlain(buffer, first.size(), 0), 0);
    device.WaitUntilHeld();
    buffer = Filled(second);
    ASSERT_EQ(behind.PostPlain(buffer, second.size(), offset), 0);
}

// Reads [offset, offset + length) on a thread of its own, once the writes behind that touch it
// are done.
std::future<std::vector<uint8_t>> ReadWhenWritten(WriteBehind& behind, FakeDevice& device,
                                                  uint64_t offset, size_t length) {
    return std::async(std::launch::async, [&behind, &device, offset, length] {
        behind.WaitFor(offset, length);
        return device.Bytes(offset, length);
    });
}

bool StillWaiting(std::future<std::vector<uint8_t>>& reader) {
    return reader.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

// While one long write is held on its way to the device, a second is taken at once and
// sealed, a short one queues behind both, and all arrive in the order they came: the second
// overlaps the first and the short one lies inside the second. A read of what waits behind
// waits for it; a read elsewhere does not wait at all.
TEST(WriteBehindTest, ALongWriteWaitsBehindTheOneInProgressInOrder) {
    FakeDevice device;
    device.holdFirst = true;
    WriteBehind behind(FakeDevice::Transfer, FakeDevice::Seal, &device);
    const std::vector<uint8_t> first = Pattern(8192, 1);
    const std::vector<uint8_t> second = Pattern(8192, 2);
    const std::vector<uint8_t> record = Pattern(512, 3);  // already encrypted: never sealed

    ASSERT_NO_FATAL_FAILURE(PostBehindAHeldWrite(behind, device, first, second, 4096));
    EXPECT_TRUE(behind.Queue(record.data(), record.size(), 8192));
    EXPECT_EQ(device.Writes(), 0u) << "the second write waited for the first";

    behind.WaitFor(32768, 4096);
    EXPECT_EQ(device.Writes(), 0u) << "a read elsewhere waited";
    auto reader = ReadWhenWritten(behind, device, 10240, 512);  // the second's alone
    EXPECT_TRUE(StillWaiting(reader)) << "a read passed the write waiting behind";
    device.Release();
    const std::vector<uint8_t> sealedSecond = Sealed(second);
    EXPECT_EQ(reader.get(),
              std::vector<uint8_t>(sealedSecond.begin() + 6144, sealedSecond.begin() + 6656));
    ASSERT_EQ(behind.Settle(), 0);

    const std::vector<std::pair<uint64_t, size_t>> order = {{0, 8192}, {4096, 8192}, {8192, 512}};
    EXPECT_EQ(device.writes, order);
    std::vector<uint8_t> expected = Sealed(first);
    expected.resize(12288);
    std::memcpy(expected.data() + 4096, sealedSecond.data(), sealedSecond.size());
    std::memcpy(expected.data() + 8192, record.data(), record.size());
    EXPECT_EQ(device.Bytes(0, expected.size()), expected);
}

// The write waiting behind is still being sealed when the one before it has reached the device
// and the helper moves on to it: a read of its sectors waits for it all the same, and sees it.
TEST(WriteBehindTest, AReadWaitsForTheWriteBehindWhileItIsStillBeingSealed) {
    if (HelperCount() < 2) {
        GTEST_SKIP() << "with one helper the waiting write is sealed on its way to the device";
    }
    FakeDevice device;
    device.holdFirst = true;
    device.holdSealAt = 16384;
    WriteBehind behind(FakeDevice::Transfer, FakeDevice::Seal, &device);
    const std::vector<uint8_t> first = Pattern(4096, 5);
    const std::vector<uint8_t> second = Pattern(4096, 6);

    ASSERT_NO_FATAL_FAILURE(PostBehindAHeldWrite(behind, device, first, second, 16384));
    // Sealed by the other helper while the first is still held.
    ASSERT_TRUE(device.WaitUntilSealHeld());
    device.Release();
    ASSERT_TRUE(device.WaitForWrites(1));

    auto reader = ReadWhenWritten(behind, device, 16384 + 512, 512);
    EXPECT_TRUE(StillWaiting(reader)) << "a read passed the write being sealed behind";
    device.ReleaseSeal();
    const std::vector<uint8_t> sealedSecond = Sealed(second);
    EXPECT_EQ(reader.get(),
              std::vector<uint8_t>(sealedSecond.begin() + 512, sealedSecond.begin() + 1024));
    EXPECT_EQ(behind.Settle(), 0);
}

// A write that cannot be sealed never reaches the device in the clear; its failure goes to the
// next Post, which then writes nothing, and is reported once.
TEST(WriteBehindTest, AWriteThatCannotBeSealedIsNotWrittenAndFailsTheNextPost) {
    FakeDevice device;
    device.holdFirst = true;
    device.refused = {16384};
    WriteBehind behind(FakeDevice::Transfer, FakeDevice::Seal, &device);
    const std::vector<uint8_t> data = Pattern(4096, 4);

    ASSERT_NO_FATAL_FAILURE(PostBehindAHeldWrite(behind, device, data, data, 16384));
    device.Release();
    behind.Wait();

    IoBuffer buffer = Filled(data);
    EXPECT_EQ(behind.PostPlain(buffer, data.size(), 32768), ENOMEM);
    EXPECT_EQ(behind.Settle(), 0) << "one failure reported twice";
    const std::vector<std::pair<uint64_t, size_t>> order = {{0, 4096}};
    EXPECT_EQ(device.writes, order);
    EXPECT_EQ(device.Bytes(16384, 4096), std::vector<uint8_t>(4096, 0));
}

// A long write fails on the device: what was queued behind it, a file system's records that
// would claim its data, is not sent.
TEST(WriteBehindTest, NothingQueuedBehindAFailedWriteIsSent) {
    FakeDevice device;
    device.holdFirst = true;
    device.failAt = 0;
    WriteBehind behind(FakeDevice::Transfer, FakeDevice::Seal, &device);
    const std::vector<uint8_t> data = Pattern(4096, 5);
    IoBuffer buffer = Filled(data);
    ASSERT_EQ(behind.Post(buffer, data.size(), 0), 0);
    device.WaitUntilHeld();
    const std::vector<uint8_t> record(512, 0x42);
    ASSERT_TRUE(behind.Queue(record.data(), record.size(), 8192));
    device.Release();
    behind.Wait();
    EXPECT_EQ(behind.Settle(), EIO);
    EXPECT_TRUE(device.writes.empty()) << "a write queued behind the failed one was sent";
}

}  // namespace
}  // namespace quvo::test
