/*
 * Runs FillReservedHeaderArea on a scratch file and checks which byte ranges it fills and that the
 * caller's context still encrypts as before. The fixture builds a context through
 * BuildVolumeHeader but does not write the header to the file, so the image starts as zeros and a
 * nonzero byte must come from the call under test. SampleCiphertext, taken before and after a
 * call, shows whether the keys changed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "VolumeTestSupport.h"
#include "crypto/VolumeCipher.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

// Not zero, so a fill that ignored the offset would land in the wrong range.
constexpr uint64_t kHeaderOffset = 4096;
constexpr uint64_t kDataSize = 1 << 20;
// The part of a header group behind its header: 131072 - 512 = 130560 bytes.
constexpr size_t kReserved = HEADER_GROUP_SIZE - VOLUME_HEADER_SIZE;
constexpr uint64_t kPrimaryReserved = kHeaderOffset + VOLUME_HEADER_SIZE;
// 4096 + 131072 + 1048576 + 512 = 1184256.
constexpr uint64_t kBackupReserved =
    kHeaderOffset + HEADER_GROUP_SIZE + kDataSize + VOLUME_HEADER_SIZE;

// A zero-filled scratch image big enough for one volume at kHeaderOffset.
class ReservedHeaderAreaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(PoolStart(), 0);
        // mkstemp replaces the X characters in place, so this must be a writable array, and m_path
        // is copied only afterwards.
        char path[] = "/tmp/quvo-reserved-XXXXXX";
        m_fd = mkstemp(path);
        ASSERT_GE(m_fd, 0);
        m_path = path;
        ASSERT_EQ(ftruncate(m_fd, static_cast<off_t>(kBackupReserved + kReserved + 4096)), 0);

        uint8_t header[VOLUME_HEADER_SIZE];
        VolumeHeaderFields fields;
        fields.prf = PRF_RIPEMD160;
        fields.volumeSizeField = kDataSize;
        fields.encryptedAreaStart = kHeaderOffset + HEADER_GROUP_SIZE;
        fields.encryptedAreaLength = kDataSize;
        BuiltVolumeHeader built = BuildVolumeHeader(header, test::MakePassword("reserved"), fields);
        ASSERT_EQ(built.status, VS_OK);
        m_context = std::move(built.context);
    }
    void TearDown() override {
        m_context.reset();
        close(m_fd);
        unlink(m_path.c_str());
        PoolStop(true);
    }

    std::vector<uint8_t> Read(uint64_t offset, size_t size) {
        std::vector<uint8_t> data(size);
        EXPECT_EQ(pread(m_fd, data.data(), size, static_cast<off_t>(offset)),
                  static_cast<ssize_t>(size));
        return data;
    }
    // Encrypts a fixed block under a fixed unit number, so a changed result means changed keys.
    // This tests the keys as the cipher uses them and not just their stored bytes.
    std::vector<uint8_t> SampleCiphertext() {
        std::vector<uint8_t> unit(DATA_UNIT_SIZE, 0x5A);
        EncryptUnits(unit.data(), 300, 1, *m_context);
        return unit;
    }

    int m_fd = -1;
    std::string m_path;
    ContextPtr m_context;
};

// An empty vector counts as all zero, so the size has to be assured by the caller, as Read does.
bool AllZero(const std::vector<uint8_t>& data) {
    for (uint8_t byte : data) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

TEST_F(ReservedHeaderAreaTest, FillsBothGroupsWithDifferentDataAndRestoresTheMasterKeys) {
    const std::vector<uint8_t> before = SampleCiphertext();
    ASSERT_EQ(FillReservedHeaderArea(m_fd, *m_context, kDataSize, false, false, kHeaderOffset),
              VS_OK);
    const std::vector<uint8_t> primary = Read(kPrimaryReserved, kReserved);
    const std::vector<uint8_t> backup = Read(kBackupReserved, kReserved);
    EXPECT_FALSE(AllZero(primary));
    EXPECT_FALSE(AllZero(backup));
    EXPECT_NE(primary, backup);  // each group gets its own throwaway key
    EXPECT_TRUE(AllZero(Read(kHeaderOffset, VOLUME_HEADER_SIZE)));  // the header is not touched
    EXPECT_TRUE(AllZero(Read(kPrimaryReserved + kReserved, 512)));  // nor the data area
    EXPECT_EQ(SampleCiphertext(), before);
}

TEST_F(ReservedHeaderAreaTest, OneGroupOnlyWhenAsked) {
    // The first flag limits the fill to the primary group and the second to the backup; with both
    // false, both groups are filled.
    ASSERT_EQ(FillReservedHeaderArea(m_fd, *m_context, kDataSize, true, false, kHeaderOffset),
              VS_OK);
    EXPECT_FALSE(AllZero(Read(kPrimaryReserved, kReserved)));
    EXPECT_TRUE(AllZero(Read(kBackupReserved, kReserved)));

    // Cutting the file to nothing and growing it again turns the first fill back into zeros.
    // Without this the primary check below would see old data.
    ASSERT_EQ(ftruncate(m_fd, 0), 0);
    ASSERT_EQ(ftruncate(m_fd, static_cast<off_t>(kBackupReserved + kReserved)), 0);
    ASSERT_EQ(FillReservedHeaderArea(m_fd, *m_context, kDataSize, false, true, kHeaderOffset),
              VS_OK);
    EXPECT_TRUE(AllZero(Read(kPrimaryReserved, kReserved)));
    EXPECT_FALSE(AllZero(Read(kBackupReserved, kReserved)));
}

TEST_F(ReservedHeaderAreaTest, WriteFailureIsASystemErrorAndKeepsTheMasterKeys) {
    const std::vector<uint8_t> before = SampleCiphertext();
    const int readOnly = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    errno = 0;
    // The descriptor is read-only, so writing fails with EBADF. That errno must outlast the
    // cleanup that puts the master keys back, since it is read after the return.
    EXPECT_EQ(FillReservedHeaderArea(readOnly, *m_context, kDataSize, false, false, kHeaderOffset),
              VS_SYSTEM_ERROR);
    EXPECT_EQ(errno, EBADF);
    close(readOnly);
    EXPECT_EQ(SampleCiphertext(), before);
}

}  // namespace
}  // namespace quvo
